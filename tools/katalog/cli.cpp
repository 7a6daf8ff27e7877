#include "katalog/cli.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>

#include "catalogue/category_files.hpp"
#include "katalog/check.hpp"
#include "katalog/cp437.hpp"
#include "katalog/csv_import.hpp"
#include "katalog/demo.hpp"
#include "katalog/export.hpp"
#include "katalog/image.hpp"
#include "katalog/order_report.hpp"
#include "katalog/record_store.hpp"
#include "runtime/file_system.hpp"
#include "runtime/io_stop.hpp"
#include "version.hpp"

namespace katalog {

namespace {

struct ImportArguments {
    std::string csvPath;
    int category = 0;
    std::string directory = ".";
    ImportOptions options;
};

struct ExportArguments {
    std::string recordPath;
    std::string format = "csv";
};

struct OrderArguments {
    std::string tagPath;
    std::string directory = ".";
    std::string format = "text";
    bool pickList = false;
};

void printDiagnostics(const std::vector<Diagnostic>& diagnostics, std::ostream& err) {
    for (const Diagnostic& diagnostic : diagnostics) {
        err << formatDiagnostic(diagnostic) << "\n";
    }
}

std::string bytesAsText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string ioErrorText(int code) {
    switch (code) {
        case runtime::IO_FILE_NOT_FOUND:
            return "no such file";
        case runtime::IO_PATH_NOT_FOUND:
            return "no such directory";
        case runtime::IO_ACCESS_DENIED:
            return "access denied";
        case runtime::IO_READ_SHORT:
            return "the file ends early";
        case runtime::IO_WRITE_SHORT:
            return "the write failed";
        default:
            return "file error";
    }
}

int runDemo(const std::string& directory, std::ostream& out, std::ostream& err) {
    std::error_code failure;
    std::filesystem::create_directories(directory, failure);
    if (failure) {
        err << directory << ": error: " << failure.message() << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    runtime::FileSystem files(directory);
    writeDemo(files);
    out << "wrote data1a.cd (" << DEMO_GAMES << "), data2a.cd (" << DEMO_PROGRAMS
        << "), data3a.cd (" << DEMO_CD_TITLES << ") and poruka.dat in " << directory << "\n";
    return EXIT_DONE;
}

int runImport(const ImportArguments& args, std::ostream& out, std::ostream& err) {
    runtime::FileSystem here(".");
    const std::string csvText = bytesAsText(readFileBytes(here, args.csvPath));
    const ImportResult result = importCsv(csvText, args.csvPath, args.options);
    printDiagnostics(result.diagnostics, err);
    const std::string target = catalogue::categoryFileName(args.category);
    if (hasError(result.diagnostics)) {
        err << args.csvPath << ": nothing written to " << target << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    runtime::FileSystem files(args.directory);
    writeRecordsInPlace(files, target, result.records);
    out << "wrote " << result.records.size() << " records to "
        << (std::filesystem::path(args.directory) / target).string() << "\n";
    return EXIT_DONE;
}

int runExport(const ExportArguments& args, std::ostream& out, std::ostream& err) {
    runtime::FileSystem here(".");
    const CategoryContent content = readCategoryContent(here, args.recordPath);
    if (!content.trailing.empty()) {
        printDiagnostics({{Severity::Warning, args.recordPath, 0, 0, "",
                           std::to_string(content.trailing.size()) +
                               " bytes of a partial record at the end are not exported"}},
                         err);
    }
    Cp437Converter converter;
    out << exportRecords(content.records,
                         args.format == "json" ? RecordFormat::Json : RecordFormat::Csv, converter);
    return EXIT_DONE;
}

int runCheck(const std::string& directory, std::ostream& out) {
    runtime::FileSystem files(directory);
    const std::vector<Diagnostic> findings = checkCatalogue(files);
    printDiagnostics(findings, out);
    return hasError(findings) ? EXIT_INPUT_PROBLEM : EXIT_DONE;
}

ReportFormat reportFormat(const std::string& name) {
    if (name == "csv") {
        return ReportFormat::Csv;
    }
    return name == "json" ? ReportFormat::Json : ReportFormat::Text;
}

int runOrder(const OrderArguments& args, std::ostream& out, std::ostream& err) {
    std::vector<Diagnostic> diagnostics;
    runtime::FileSystem here(".");
    const auto block = readTagFile(here, args.tagPath, diagnostics);
    runtime::FileSystem catalogueFiles(args.directory);
    const auto categories = readCategories(catalogueFiles, diagnostics);
    if (!block || !categories) {
        printDiagnostics(diagnostics, err);
        return EXIT_INPUT_PROBLEM;
    }
    const OrderReport report = buildOrderReport(*block, *categories);
    Cp437Converter converter;
    const ReportFormat format = reportFormat(args.format);
    out << (args.pickList
                ? formatPickList(report, buildPickList(report), args.tagPath, format, converter)
                : formatOrderReport(report, args.tagPath, format, converter));
    for (const MissingMark& mark : report.missing) {
        diagnostics.push_back({Severity::Warning, args.tagPath, 0, 0, "",
                               "update " + std::to_string(mark.update) + " is marked in " +
                                   categoryName(mark.category) + " but no record has it"});
    }
    if (!report.valid) {
        diagnostics.push_back({Severity::Error, args.tagPath, 0, 0, "",
                               "the telephone checksum does not match: the file is not valid"});
    }
    printDiagnostics(diagnostics, err);
    return report.valid ? EXIT_DONE : EXIT_INPUT_PROBLEM;
}

}  // namespace

int runKatalog(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"The shop's tool for the catalogue files and the customers' orders.", "katalog"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "katalog " + std::string(korvandelis::VERSION));

    ImportArguments importArgs;
    CLI::App* import = app.add_subcommand(
        "import", "Write data<N>a.cd from a CSV file whose header names the columns " +
                      std::string("name, code, disks, size_kb, cd, directory, update."));
    import->add_option("FILE.csv", importArgs.csvPath, "CSV file, UTF-8")->required();
    import->add_option("--category", importArgs.category, "Category 1, 2 or 3")
        ->required()
        ->check(CLI::Range(1, 3));
    import->add_option("--dir", importArgs.directory, "Directory of the category files")
        ->capture_default_str();
    import->add_flag("--translit", importArgs.options.transliterate,
                     "Write the nearest code page 437 form of a character it lacks (a warning)");
    import->add_flag("--truncate", importArgs.options.truncate,
                     "Cut a text longer than its field (a warning)");

    ExportArguments exportArgs;
    CLI::App* exporting =
        app.add_subcommand("export", "Print the records of a category file as CSV or JSON lines.");
    exporting->add_option("FILE.cd", exportArgs.recordPath, "Category file")->required();
    exporting->add_option("--format", exportArgs.format, "csv or json")
        ->check(CLI::IsMember({"csv", "json"}))
        ->capture_default_str();

    std::string checkDirectory = ".";
    CLI::App* check =
        app.add_subcommand("check", "Check the three category files in DIR; one line per finding.");
    check->add_option("DIR", checkDirectory, "Directory of the category files")
        ->capture_default_str();

    OrderArguments orderArgs;
    CLI::App* orderCommand = app.add_subcommand(
        "order", "Show a customer's tag file resolved against the category files.");
    orderCommand->add_option("FILE.ta4", orderArgs.tagPath, "Tag file")->required();
    orderCommand->add_option("--dir", orderArgs.directory, "Directory of the category files")
        ->capture_default_str();
    orderCommand->add_option("--format", orderArgs.format, "text, csv or json")
        ->check(CLI::IsMember({"text", "csv", "json"}))
        ->capture_default_str();
    orderCommand->add_flag("--picklist", orderArgs.pickList,
                           "The titles grouped by master CD, in CD-number order");

    ImageArguments imageArgs;
    CLI::App* image = app.add_subcommand(
        "image", "Make the ISO image of a customer's order from the master CDs.");
    image->add_option("FILE.ta4", imageArgs.tagPath, "Tag file")->required();
    image
        ->add_option("--masters", imageArgs.mastersFolder,
                     "Folder of the master CDs: folders or .iso files named by CD number")
        ->required();
    image->add_option("--dir", imageArgs.directory, "Directory of the category files")
        ->capture_default_str();
    image->add_option("-o,--output", imageArgs.output, "The image to write")->required();
    image->add_option("--capacity", imageArgs.capacityKb, "Capacity of the disc in kB")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    image->add_flag("--dry-run", imageArgs.dryRun,
                    "Only the checks and the plan, with the xorriso commands; writes nothing");
    image->add_flag("--verify", imageArgs.verify,
                    "Read the image back and compare every file with its source");

    std::string demoDirectory;
    CLI::App* demo =
        app.add_subcommand("demo", "Write a sample catalogue and welcome text into DIR.");
    demo->add_option("DIR", demoDirectory, "Directory to write into (made if missing)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e, out, err);
        return status == 0 ? EXIT_DONE : EXIT_USAGE;
    }

    try {
        if (import->parsed()) {
            return runImport(importArgs, out, err);
        }
        if (exporting->parsed()) {
            return runExport(exportArgs, out, err);
        }
        if (check->parsed()) {
            return runCheck(checkDirectory, out);
        }
        if (orderCommand->parsed()) {
            return runOrder(orderArgs, out, err);
        }
        if (image->parsed()) {
            // The bar only on a terminal, and only on the program's own stderr.
            const bool bar = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
            return runImage(imageArgs, out, err, bar ? &err : nullptr);
        }
        if (demo->parsed()) {
            return runDemo(demoDirectory, out, err);
        }
    } catch (const runtime::IoStop& e) {
        err << e.location() << ": error: " << ioErrorText(e.code()) << " (error " << e.code()
            << ")\n";
        return EXIT_INPUT_PROBLEM;
    } catch (const std::exception& e) {
        err << "katalog: error: " << e.what() << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    return EXIT_USAGE;
}

}  // namespace katalog
