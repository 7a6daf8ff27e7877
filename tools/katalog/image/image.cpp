#include "katalog/image/image.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "katalog/base/exit_status.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/text_output.hpp"
#include "katalog/demo/demo.hpp"
#include "katalog/image/image_write.hpp"
#include "katalog/image/isofs.hpp"
#include "katalog/order/order_report.hpp"

namespace katalog {

namespace {

constexpr int SIGNAL_EXIT_BASE = 128;

// An image among the masters could replace one of them, or be read as one next time.
bool insideFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code failure;
    const auto within = std::filesystem::weakly_canonical(file, failure).parent_path();
    const auto top = std::filesystem::weakly_canonical(folder, failure);
    if (failure) {
        return false;
    }
    const auto [mismatch, _] = std::mismatch(top.begin(), top.end(), within.begin(), within.end());
    return mismatch == top.end();
}

// The catalogue's own files in its folder: the categories and the welcome text, and the
// two work files of a sort running there (the browser's names; katalog does not link the
// sort).
std::vector<std::string> catalogueFileNames() {
    std::vector<std::string> names(DEMO_FILES.begin(), DEMO_FILES.end());
    names.emplace_back("sort.cd");
    names.emplace_back("temp.cd");
    return names;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code failure;
    return std::filesystem::equivalent(a, b, failure) && !failure;
}

// Why the image may not be written at `args.output`: it would replace the order it is made
// from or a file of the catalogue that order is read with. Where the output is there
// already its device and inode tell, whatever path names it; where it is not, its name in
// the catalogue's folder.
std::optional<std::string> outputOverInput(const ImageArguments& args) {
    const std::filesystem::path output(args.output);
    const std::string shown = "the image " + args.output + " would be written over ";
    if (sameFile(output, args.tagPath)) {
        return shown + "the order it is made from";
    }
    const std::filesystem::path folder(args.directory);
    std::filesystem::path outputFolder = output.parent_path();
    if (outputFolder.empty()) {
        outputFolder = ".";
    }
    const bool inCatalogueFolder = sameFile(outputFolder, folder);
    for (const std::string& name : catalogueFileNames()) {
        if (sameFile(output, folder / name) || (inCatalogueFolder && output.filename() == name)) {
            return shown + name + " of the catalogue in " + args.directory;
        }
    }
    return std::nullopt;
}

// An output that cannot be an image file, told before anything is read: a folder would be
// found only when the written image is renamed over it.
std::optional<std::string> unusableOutput(const std::string& output) {
    if (output.empty()) {
        return std::nullopt;
    }
    std::error_code failure;
    if (output.back() == '/' || std::filesystem::is_directory(output, failure)) {
        return "the image " + output + " names a folder: give the image file's name";
    }
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, failure)) {
        return "the folder " + folder.string() + " for the image " + output + " is not there";
    }
    return std::nullopt;
}

void printFindings(const std::vector<Diagnostic>& findings, std::ostream& err) {
    for (const Diagnostic& finding : findings) {
        err << formatDiagnostic(finding) << "\n";
    }
}

int nothingWritten(const std::string& shown, std::ostream& err) {
    err << shown << ": nothing written\n";
    return EXIT_INPUT_PROBLEM;
}

Diagnostic orderError(const ImageArguments& args, std::string message) {
    return {Severity::Error, args.tagPath, 0, 0, "", std::move(message)};
}

// Where the masters and the image are to be: told with the order's and the catalogue's
// findings, before a master is read.
void checkPlaces(const ImageArguments& args, std::vector<Diagnostic>& findings) {
    std::error_code failure;
    if (!std::filesystem::is_directory(args.mastersFolder, failure)) {
        findings.push_back(
            orderError(args, "the masters folder " + args.mastersFolder + " is not there"));
    }
    if (args.output.empty()) {
        return;
    }
    if (insideFolder(args.output, args.mastersFolder)) {
        findings.push_back(orderError(args, "the image " + args.output +
                                                " would be written among the masters in " +
                                                args.mastersFolder));
    }
    if (const auto clash = outputOverInput(args)) {
        findings.push_back(orderError(args, *clash));
    }
}

struct ImageInputs {
    std::optional<order::TagBlock> block;
    std::optional<CategoryRecords> categories;
    std::vector<Diagnostic> findings;

    [[nodiscard]] bool usable() const { return block && categories && !hasError(findings); }
};

ImageInputs readInputs(const ImageArguments& args) {
    ImageInputs inputs;
    DiagnosticList read;
    runtime::FileSystem here(".");
    inputs.block = readTagFile(here, args.tagPath, read);
    runtime::FileSystem catalogueFiles(args.directory);
    inputs.categories = readCategories(catalogueFiles, read);
    inputs.findings = read.shown();
    checkPlaces(args, inputs.findings);
    return inputs;
}

// The bar's line ends before a message takes the terminal.
void endProgressLine(std::ostream* progress) {
    if (progress != nullptr) {
        *progress << "\n";
    }
}

ImageRun reportWritten(const ImageArguments& args, const ImagePlan& plan,
                       const WriteResult& written, std::ostream& out, std::ostream& err,
                       std::ostream* progress) {
    if (written.stoppedBy != 0) {
        endProgressLine(progress);
        err << args.output << ": stopped by signal " << written.stoppedBy << "; nothing written\n";
        return {SIGNAL_EXIT_BASE + written.stoppedBy, ImageEnd::Stopped};
    }
    if (written.verified && !written.verified->problems.empty()) {
        // Read back before it was put in place: the bad image never stands at the name.
        for (const std::string& problem : written.verified->problems) {
            err << args.output << ": error: " << problem << "\n";
        }
        err << args.output
            << ": verify failed: " << counted(written.verified->problems.size(), "problem")
            << "; nothing written\n";
        return {EXIT_INPUT_PROBLEM, ImageEnd::NotWritten};
    }
    out << "wrote " << args.output << ": " << counted(plan.titles.size(), "title") << ", "
        << kilobytes(written.bytes) << " kB, volume " << plan.volumeId << "\n";
    if (written.verified) {
        out << "verified " << args.output << ": " << counted(written.verified->files, "file")
            << ", " << counted(written.verified->bytes, "byte") << ", each equal to its source\n";
    }
    return {EXIT_DONE, ImageEnd::Written};
}

ImageRun writePlannedImage(const ImageArguments& args, const ImagePlan& plan, std::ostream& out,
                           std::ostream& err, std::ostream* progress,
                           const std::function<void(std::uint64_t)>& afterChunk) {
    std::unique_ptr<ProgressBar> bar;
    if (progress != nullptr) {
        bar = std::make_unique<ProgressBar>(*progress);
    }
    WriteOptions options;
    options.progress = bar.get();
    options.verify = args.verify;
    options.afterChunk = afterChunk;
    WriteResult written;
    try {
        written = writeImage(plan, args.output, options);
    } catch (const FileError& e) {
        endProgressLine(progress);
        err << e.what() << "\n";
        return {nothingWritten(args.output, err), ImageEnd::NotWritten};
    }
    return reportWritten(args, plan, written, out, err, progress);
}

}  // namespace

ImageRun makeImage(const ImageArguments& args, std::ostream& out, std::ostream& err,
                   std::ostream* progress, const std::function<void(std::uint64_t)>& afterChunk) {
    if (const auto problem = unusableOutput(args.output)) {
        err << args.tagPath << ": error: " << *problem << "\n";
        return {nothingWritten(args.tagPath, err), ImageEnd::NotWritten};
    }
    // A link to a file of the catalogue is told as such with the order's other findings.
    if (const auto kind = irregularOutput(args.output); kind && !outputOverInput(args)) {
        err << args.tagPath << ": error: the image " << args.output << " "
            << irregularOutputWords(*kind) << "\n";
        return {nothingWritten(args.tagPath, err), ImageEnd::NotWritten};
    }
    const ImageInputs inputs = readInputs(args);
    if (!inputs.usable()) {
        printFindings(inputs.findings, err);
        return {nothingWritten(args.tagPath, err), ImageEnd::Refused};
    }
    const isofs::Library library;
    const OrderReport report = buildOrderReport(*inputs.block, *inputs.categories);
    auto masters = findMasters(args.mastersFolder);
    const ImagePlan plan =
        planImage(report, {args.tagPath, args.mastersFolder, args.capacityKb}, masters);
    printFindings(plan.diagnostics, err);
    if (hasError(plan.diagnostics)) {
        return {nothingWritten(args.tagPath, err), ImageEnd::Refused};
    }
    if (args.dryRun) {
        out << formatPlan(plan, args.output);
        return {EXIT_DONE, ImageEnd::Written};
    }
    return writePlannedImage(args, plan, out, err, progress, afterChunk);
}

int runImage(const ImageArguments& args, std::ostream& out, std::ostream& err,
             std::ostream* progress) {
    return makeImage(args, out, err, progress).status;
}

}  // namespace katalog
