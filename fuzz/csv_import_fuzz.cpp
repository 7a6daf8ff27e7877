// katalog import on arbitrary bytes as the CSV file, the first byte choosing the options
// (transliteration, cutting, a separator, an ignored column, windows-1250, --allow-empty, a
// category file already there). An import that fails leaves the folder as it was; one that
// succeeds writes whole records, and their export, which holds no control byte, imports
// again to the same bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "katalog/cli.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = fuzz_support::fs;

// The result of one in-process run, which runTool fills completely; -1 stands only until the
// status arrives.
struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Calls the tool's entry point directly instead of starting a process. The argv pointers borrow
// the characters of `args`, which the caller keeps alive until this returns.
Run runTool(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"katalog"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    Run run;
    run.status = katalog::runKatalog(static_cast<int>(argv.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Newline is the one control byte let through, so a tab or carriage return ends the run too. The
// cast matters where char is signed: byte 0x81 would otherwise be negative and count as below 32.
// Bytes from 128 up pass, as accented letters need them.
void noControlBytes(const std::string& text, const char* where) {
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte < 32 && ch != '\n') || byte == 127) {
            fuzz_support::broken(std::string("a control byte in ") + where);
        }
    }
}

// Sorted, because directory iteration promises no order and the lists from before and after a run
// are compared element by element.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_support::Sandbox sandbox;  // NOLINT: one directory for the process
    const fs::path dir = sandbox.work();
    sandbox.clear();
    // Empty input gives a choice of zero: an empty CSV file, no extra options and no category file
    // beforehand.
    fuzz_support::ByteReader bytes({data, size});
    const std::uint8_t choice = bytes.next();
    const auto rest = bytes.rest();
    testing_support::writeBytes(dir / "in.csv",
                                std::vector<std::uint8_t>(rest.begin(), rest.end()));
    // With the top bit set the import meets an existing file of three records, so a failure must
    // also keep its old bytes.
    if ((choice & 0x80U) != 0) {
        testing_support::writeCategory(dir, 2, testing_support::numberedRecords(3));
    }
    const fs::path target = dir / "data2a.cd";
    const std::vector<std::uint8_t> before =
        fs::exists(target) ? testing_support::readBytes(target) : std::vector<std::uint8_t>{};
    // Taken after in.csv and the optional category file are written, so only what the import
    // itself adds or removes shows as a difference.
    const std::vector<std::string> namesBefore = namesIn(dir);

    std::vector<std::string> args = {
        "import", (dir / "in.csv").string(), "--category", "2", "--dir", dir.string()};
    if ((choice & 0x01U) != 0) {
        args.emplace_back("--translit");
    }
    if ((choice & 0x02U) != 0) {
        args.emplace_back("--truncate");
    }
    // Bits 2 and 3 form the index: choice 0x08 gives 2 and ";", 0x0C gives 3 and "tab". Index 0 is
    // the empty string, which adds no option and leaves the separator to the tool.
    constexpr std::array<const char*, 4> SEPARATORS = {"", ",", ";", "tab"};
    if (const char* separator = SEPARATORS[(choice >> 2U) & 3U]; *separator != '\0') {
        args.insert(args.end(), {"--separator", separator});
    }
    if ((choice & 0x10U) != 0) {
        args.insert(args.end(), {"--ignore-column", "cijena"});
    }
    if ((choice & 0x20U) != 0) {
        args.insert(args.end(), {"--from-encoding", "windows-1250"});
    }
    if ((choice & 0x40U) != 0) {
        args.emplace_back("--allow-empty");
    }
    const Run imported = runTool(args);
    noControlBytes(imported.err, "the diagnostics");
    // Bad input may be refused, but only with EXIT_INPUT_PROBLEM; any other status counts as a
    // broken invariant.
    if (imported.status != katalog::EXIT_DONE) {
        if (imported.status != katalog::EXIT_INPUT_PROBLEM) {
            fuzz_support::broken("import ended with status " + std::to_string(imported.status));
        }
        // The names catch files made or removed, a stray temporary file included; the byte
        // comparison catches an existing category rewritten under the same name.
        if (namesIn(dir) != namesBefore ||
            (fs::exists(target) && testing_support::readBytes(target) != before)) {
            fuzz_support::broken("a failed import changed the folder");
        }
        sandbox.checkOuter();
        return 0;
    }
    const std::vector<std::uint8_t> written = testing_support::readBytes(target);
    // A file of zero bytes passes here, since zero is a multiple of the record size.
    if (written.size() % catalogue::RECORD_SIZE != 0) {
        fuzz_support::broken("import wrote a partial record");
    }
    const Run exported = runTool({"export", target.string()});
    if (exported.status != katalog::EXIT_DONE) {
        fuzz_support::broken("the export of an import failed: " + exported.err);
    }
    noControlBytes(exported.out, "the export");
    // The second import gets its own folder, so it starts without a category file and cannot be
    // compared with the first result by accident.
    fs::create_directories(dir / "back");
    testing_support::writeBytes(dir / "back.csv", exported.out);
    // None of the optional flags are repeated: the export has to import with the defaults,
    // whatever options produced the first file.
    const Run again = runTool({"import", (dir / "back.csv").string(), "--category", "2", "--dir",
                               (dir / "back").string()});
    if (again.status != katalog::EXIT_DONE) {
        fuzz_support::broken("an exported category does not import: " + again.err);
    }
    if (testing_support::readBytes(dir / "back" / "data2a.cd") != written) {
        fuzz_support::broken("export then import changed the category bytes");
    }
    sandbox.checkOuter();
    return 0;
}
