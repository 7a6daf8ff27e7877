/*
 * Carries the two commands between spreadsheets and category files: one reads a CSV file whole and
 * then replaces a category file, the other prints a category file's records. Each command keeps
 * its arguments in one shared object, which the option parser writes and the run lambda reads
 * afterwards. An import gathers its records and findings before it touches the target, so an error
 * among them leaves the old file as it was. Findings and refusals go to `err`, records and the
 * closing line to `out`.
 */
#include "katalog/csv/csv_commands.hpp"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "catalogue/category_files.hpp"
#include "katalog/base/category_probe.hpp"
#include "katalog/base/code_page.hpp"
#include "katalog/base/diagnostic.hpp"
#include "katalog/base/exit_status.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/base/text_output.hpp"
#include "katalog/csv/csv_import.hpp"
#include "katalog/csv/export.hpp"
#include "platform/file_system.hpp"
#include "platform/work_files.hpp"

namespace katalog {

namespace {

// The CSV file is read in pieces of this size, so memory does not grow with it.
constexpr std::size_t IMPORT_PIECE_BYTES = 1 << 18;

// `separator` keeps the word as typed, which may be "tab"; runImport turns it into the single
// character of `options.separator`. Left empty, it leaves that option unset and the header line
// decides.
struct ImportArguments {
    std::string csvPath;
    int category = 0;
    std::string directory = ".";
    std::string separator;
    bool allowEmpty = false;
    ImportOptions options;
};

struct ExportArguments {
    std::string recordPath;
    int category = 0;  // 0: the file is named instead
    std::string directory = ".";
    std::string format = "csv";
};

// The CSV path is taken from the current directory, not from --dir, so its file errors are worded
// against "." here, apart from those of the target. The answer of `feed` is passed back to the
// piece reader, and `finish` is called even when reading ended early, since it hands over the
// findings.
ImportResult readCsv(const ImportArguments& args) {
    CsvImport import(args.csvPath, args.options);
    withFileErrorsInWords(".", [&] {
        runtime::FileSystem here(".");
        readInPieces(here, args.csvPath, IMPORT_PIECE_BYTES,
                     [&import](std::string_view piece) { return import.feed(piece); });
    });
    return import.finish();
}

// Takes its arguments by value because it completes `options.separator` in its own copy.
int runImport(ImportArguments args, std::ostream& out, std::ostream& err) {
    if (!args.separator.empty()) {
        // The option's validator has let through ',', ';' and "tab" alone, so the first character
        // is the separator itself in the two cases that are not "tab".
        args.options.separator = args.separator == "tab" ? '\t' : args.separator.front();
    }
    const std::string target = catalogue::categoryFileName(args.category);
    // For messages alone: control bytes are taken out of it, so the file steps below use `target`
    // and the directory instead.
    const std::string shownPath = withoutControlBytes(
        args.directory == "." ? target : (std::filesystem::path(args.directory) / target).string());
    // Asked before the CSV is read, so that a target that cannot be replaced is refused without
    // going through a long file first.
    if (const auto kind =
            irregularOutput((std::filesystem::path(args.directory) / target).string())) {
        err << shownPath << ": error: " << irregularOutputWords(*kind) << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    ImportResult result = readCsv(args);
    return withFileErrorsInWords(args.directory, [&] {
        runtime::FileSystem files(args.directory);
        // An import without records would empty the category, so it is refused when the old file
        // has content and --allow-empty was not given. A missing or zero-length target has nothing
        // to lose and passes. The finding is added before the diagnostics are printed, so that it
        // appears among them and the error test below sees it.
        if (!result.diagnostics.hasError() && result.records.empty() && !args.allowEmpty) {
            const runtime::FileStatus old = files.status(target);
            if (old.exists && old.size > 0) {
                result.diagnostics.add({Severity::Error, args.csvPath, 0, 0, "",
                                        "no records, and " + target + " holds " +
                                            std::to_string(old.size / static_cast<std::int64_t>(
                                                                          catalogue::RECORD_SIZE)) +
                                            ": --allow-empty empties it"});
            }
        }
        // Warnings are printed here as well, and the import goes on after them.
        printDiagnostics(result.diagnostics, err);
        if (result.diagnostics.hasError()) {
            err << withoutControlBytes(args.csvPath) << ": nothing written to " << shownPath
                << "\n";
            return EXIT_INPUT_PROBLEM;
        }
        // A browser sorting in that folder finishes first, and sees the new file when it checks.
        const runtime::FolderLock lock = files.lockFolder();
        // This and the write happen while `lock` is held; it is released when the lambda returns.
        // Cleaning up or writing outside the lock could meet another program at work in the
        // folder.
        files.removeStaleWorkFiles(runtime::replacementWorkFileOwner);
        writeRecordsInPlace(files, target, result.records);
        out << "wrote " << counted(result.records.size(), "record") << " to " << shownPath << "\n";
        return EXIT_DONE;
    });
}

// A named file is opened relative to the current directory, a category within --dir. Both then go
// through the same steps with a directory and a name.
int runExport(const ExportArguments& args, std::ostream& out, std::ostream& err) {
    const bool byCategory = args.category != 0;
    const std::string directory = byCategory ? args.directory : ".";
    const std::string name =
        byCategory ? catalogue::categoryFileName(args.category) : args.recordPath;
    const std::string shownPath =
        directory == "." ? name : (std::filesystem::path(directory) / name).string();
    return withFileErrorsInWords(directory, [&] {
        runtime::FileSystem files(directory);
        // The file is looked at before anything is printed, so a refusal does not leave half an
        // export on `out`.
        if (const auto refusal = notACategoryFile(files, name, shownPath)) {
            DiagnosticList refused;
            refused.add(*refusal);
            printDiagnostics(refused, err);
            return EXIT_INPUT_PROBLEM;
        }
        exportCategoryFile(files, name,
                           args.format == "json" ? RecordFormat::Json : RecordFormat::Csv, out);
        return EXIT_DONE;
    });
}

// The --separator choices; CLI11 shows the text for anything else.
std::string separatorProblem(std::string& value) {
    // To CLI11 an empty string from a validator means the value is accepted, and other text is the
    // error shown. The parameter is a plain reference because validators may rewrite the value;
    // this one leaves it alone.
    if (value == "," || value == ";" || value == "tab") {
        return {};
    }
    return "the separator is ',', ';' or tab";
}

// The --thousands choices.
std::string thousandsProblem(std::string& value) {
    // Each accepted value is one character long, which is why the option's callback can take
    // `front()` without a test: validators run before it.
    if (value == "." || value == "," || value == " ") {
        return {};
    }
    return "the thousands separator is '.', ',' or ' '";
}

// The options are bound to the members of `args` by reference, so `args` has to stay at the same
// address until parsing is over.
void addImportOptions(CLI::App& import, ImportArguments& args) {
    import.add_option("FILE.csv", args.csvPath, "CSV file, UTF-8 or UTF-16 unless --from-encoding")
        ->required();
    import.add_option("--category", args.category, "Category 1, 2 or 3")
        ->required()
        ->check(CLI::Range(1, 3));
    import.add_option("--dir", args.directory, "Directory of the category files")
        ->capture_default_str();
    import.add_flag("--translit", args.options.transliterate,
                    "Write the nearest code page 437 form of a character it lacks (a warning)");
    import.add_flag("--truncate", args.options.truncate,
                    "Cut a text longer than its field (a warning)");
    import
        .add_option("--separator", args.separator,
                    "',', ';' or tab between fields (found from the header line if not given)")
        ->type_name("SEPARATOR")
        ->check(CLI::Validator(separatorProblem, ""));
    import
        .add_option("--ignore-column", args.options.ignoredColumns,
                    "A header column to pass over (may be given more than once)")
        ->allow_extra_args(false);
    import.add_option("--from-encoding", args.options.fromEncoding,
                      "Read the file in this encoding (windows-1250, iso-8859-2, or any other "
                      "that iconv knows)");
    import
        .add_option_function<std::string>(
            "--thousands",
            [&args](const std::string& separator) { args.options.thousands = separator.front();
},
            "Read numbers with this between their thousands: '.' (4.500), ',' (4,500) or ' ' "
            "(4 500, a no-break space too)")
        ->type_name("SEPARATOR")
        ->check(CLI::Validator(thousandsProblem, ""));
import.add_flag("--allow-empty", args.allowEmpty,
                "Write a category with no records over one that has some");
import.footer(
    "Croatian headings name the columns too (in any case, with or without "
    "č, ć, š, ž, đ): " +
    headingAliasesText() + ".");
}  // namespace

// FILE.cd and --category exclude each other, and --dir is refused without --category, as a named
// file already carries its own path.
void addExportOptions(CLI::App& exporting, ExportArguments& args) {
    CLI::Option* file = exporting.add_option("FILE.cd", args.recordPath, "Category file");
    CLI::Option* category =
        exporting
            .add_option("--category", args.category, "Category 1, 2 or 3, in place of FILE.cd")
            ->check(CLI::Range(1, 3))
            ->excludes(file);
    exporting.add_option("--dir", args.directory, "Directory of the category files")
        ->capture_default_str()
        ->needs(category);
    exporting.add_option("--format", args.format, "csv or json")
        ->check(CLI::IsMember({"csv", "json"}))
        ->capture_default_str();
    // CLI11 can state that two options exclude each other, but that one of them must be there is
    // tested here, once both have been parsed. The exception is a ParseError, so it ends as a
    // usage error like any other bad command line.
    exporting.callback([file, category] {
        if (file->count() == 0 && category->count() == 0) {
            throw CLI::RequiredError("FILE.cd or --category");
        }
    });
}

}  // namespace katalog

Command importCommand() {
    // Both lambdas hold the pointer, so the arguments live as long as the command does and the run
    // sees what parsing wrote.
    auto args = std::make_shared<ImportArguments>();
    return {"import",
            "Write data<N>a.cd from a CSV file whose header names the columns "
            "name, code, disks, size_kb, cd, directory, update.",
            [args](CLI::App& command) { addImportOptions(command, *args); },
            [args](std::ostream& out, std::ostream& err) { return runImport(*args, out, err); }};
}

Command exportCommand() {
    auto args = std::make_shared<ExportArguments>();
    return {"export", "Print the records of a category file as CSV or JSON lines.",
            [args](CLI::App& command) { addExportOptions(command, *args); },
            [args](std::ostream& out, std::ostream& err) { return runExport(*args, out, err); }};
}

}  // namespace katalog
