#include "katalog/cli.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/category_files.hpp"
#include "katalog/check.hpp"
#include "katalog/cp437.hpp"
#include "katalog/csv_import.hpp"
#include "katalog/demo.hpp"
#include "katalog/export.hpp"
#include "katalog/image.hpp"
#include "katalog/order_report.hpp"
#include "katalog/record_store.hpp"
#include "katalog/text_output.hpp"
#include "runtime/file_system.hpp"
#include "runtime/io_stop.hpp"
#include "version.hpp"

namespace katalog {

namespace {

// The CSV file is read in pieces of this size, so memory does not grow with it.
constexpr std::size_t IMPORT_PIECE_BYTES = 1 << 18;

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
    std::string format = "csv";
};

struct OrderArguments {
    std::string tagPath;
    std::string directory = ".";
    std::string format = "text";
    bool pickList = false;
};

struct DemoArguments {
    std::string directory;
    bool force = false;
};

int runDemo(const DemoArguments& args, std::ostream& out, std::ostream& err) {
    std::error_code failure;
    std::filesystem::create_directories(args.directory, failure);
    if (failure) {
        err << withoutControlBytes(args.directory) << ": error: " << failure.message() << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    return withFileErrorsInWords(args.directory, [&] {
        runtime::FileSystem files(args.directory);
        std::string present;
        for (const std::string_view name : DEMO_FILES) {
            if (files.status(std::string(name)).exists) {
                present += (present.empty() ? "" : ", ") + std::string(name);
            }
        }
        if (!present.empty() && !args.force) {
            err << withoutControlBytes(args.directory) << ": error: already holds " << present
                << " (--force writes the demo over them)\n";
            return EXIT_INPUT_PROBLEM;
        }
        writeDemo(files);
        out << "wrote data1a.cd (" << DEMO_GAMES << "), data2a.cd (" << DEMO_PROGRAMS
            << "), data3a.cd (" << DEMO_CD_TITLES << ") and poruka.dat in "
            << withoutControlBytes(args.directory) << "\n";
        return EXIT_DONE;
    });
}

ImportResult readCsv(const ImportArguments& args) {
    CsvImport import(args.csvPath, args.options);
    withFileErrorsInWords(".", [&] {
        runtime::FileSystem here(".");
        readInPieces(here, args.csvPath, IMPORT_PIECE_BYTES,
                     [&import](std::string_view piece) { return import.feed(piece); });
    });
    return import.finish();
}

int runImport(ImportArguments args, std::ostream& out, std::ostream& err) {
    if (!args.separator.empty()) {
        args.options.separator = args.separator == "tab" ? '\t' : args.separator.front();
    }
    ImportResult result = readCsv(args);
    const std::string target = catalogue::categoryFileName(args.category);
    const std::string shownPath = withoutControlBytes(
        args.directory == "." ? target : (std::filesystem::path(args.directory) / target).string());
    return withFileErrorsInWords(args.directory, [&] {
        runtime::FileSystem files(args.directory);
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
        printDiagnostics(result.diagnostics, err);
        if (result.diagnostics.hasError()) {
            err << withoutControlBytes(args.csvPath) << ": nothing written to " << shownPath
                << "\n";
            return EXIT_INPUT_PROBLEM;
        }
        // A browser sorting in that folder finishes first, and sees the new file when it checks.
        const runtime::FolderLock lock = files.lockFolder();
        writeRecordsInPlace(files, target, result.records);
        out << "wrote " << counted(result.records.size(), "record") << " to " << shownPath << "\n";
        return EXIT_DONE;
    });
}

int runExport(const ExportArguments& args, std::ostream& out, std::ostream& err) {
    const CategoryContent content = withFileErrorsInWords(".", [&] {
        runtime::FileSystem here(".");
        return readCategoryContent(here, args.recordPath);
    });
    if (!content.trailing.empty()) {
        DiagnosticList warning;
        warning.add({Severity::Warning, args.recordPath, 0, 0, "",
                     counted(content.trailing.size(), "byte") + " of a partial record at the end " +
                         (content.trailing.size() == 1 ? "is" : "are") + " not exported"});
        printDiagnostics(warning, err);
    }
    Cp437Converter converter;
    out << exportRecords(content.records,
                         args.format == "json" ? RecordFormat::Json : RecordFormat::Csv, converter);
    return EXIT_DONE;
}

int runCheck(const std::string& directory, std::ostream& out) {
    const DiagnosticList findings = withFileErrorsInWords(directory, [&] {
        runtime::FileSystem files(directory);
        return checkCatalogue(files);
    });
    printDiagnostics(findings, out);
    return findings.hasError() ? EXIT_INPUT_PROBLEM : EXIT_DONE;
}

// The --separator choices; CLI11 shows the text for anything else.
std::string separatorProblem(std::string& value) {
    if (value == "," || value == ";" || value == "tab") {
        return {};
    }
    return "the separator is ',', ';' or tab";
}

ReportFormat reportFormat(const std::string& name) {
    if (name == "csv") {
        return ReportFormat::Csv;
    }
    return name == "json" ? ReportFormat::Json : ReportFormat::Text;
}

int runOrder(const OrderArguments& args, std::ostream& out, std::ostream& err) {
    DiagnosticList diagnostics;
    const auto block = withFileErrorsInWords(".", [&] {
        runtime::FileSystem here(".");
        return readTagFile(here, args.tagPath, diagnostics);
    });
    const auto categories = withFileErrorsInWords(args.directory, [&] {
        runtime::FileSystem catalogueFiles(args.directory);
        return readCategories(catalogueFiles, diagnostics);
    });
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
    diagnostics.add(unansweredMarks(report, args.tagPath));
    if (!report.valid) {
        diagnostics.add({Severity::Error, args.tagPath, 0, 0, "",
                         "the telephone checksum does not match: the file is not valid"});
    }
    printDiagnostics(diagnostics, err);
    return diagnostics.hasError() ? EXIT_INPUT_PROBLEM : EXIT_DONE;
}

// The first word of a command line that named no command, when it is not an option:
// "katalog: bogus is not a katalog command (import, export, ...)".
std::optional<std::string> unknownCommand(CLI::App& app) {
    if (!app.get_subcommands().empty()) {
        return std::nullopt;
    }
    const std::vector<std::string> extras = app.remaining();
    if (extras.empty() || extras.front().starts_with("-")) {
        return std::nullopt;
    }
    std::string commands;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        commands += (commands.empty() ? "" : ", ") + command->get_name();
    }
    return "katalog: " + withoutControlBytes(extras.front()) + " is not a katalog command (" +
           commands + ")";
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
    import->add_option("FILE.csv", importArgs.csvPath, "CSV file, UTF-8 unless --from-encoding")
        ->required();
    import->add_option("--category", importArgs.category, "Category 1, 2 or 3")
        ->required()
        ->check(CLI::Range(1, 3));
    import->add_option("--dir", importArgs.directory, "Directory of the category files")
        ->capture_default_str();
    import->add_flag("--translit", importArgs.options.transliterate,
                     "Write the nearest code page 437 form of a character it lacks (a warning)");
    import->add_flag("--truncate", importArgs.options.truncate,
                     "Cut a text longer than its field (a warning)");
    import
        ->add_option("--separator", importArgs.separator,
                     "',', ';' or tab between fields (found from the header line if not given)")
        ->type_name("SEPARATOR")
        ->check(CLI::Validator(separatorProblem, ""));
    import
        ->add_option("--ignore-column", importArgs.options.ignoredColumns,
                     "A header column to pass over (may be given more than once)")
        ->allow_extra_args(false);
    import->add_option("--from-encoding", importArgs.options.fromEncoding,
                       "Read the file in this encoding (windows-1250, iso-8859-2, or any other "
                       "that iconv knows)");
    import->add_flag("--allow-empty", importArgs.allowEmpty,
                     "Write a category with no records over one that has some");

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
        ->check(CLI::Validator(capacityProblem, ""))
        ->capture_default_str();
    image->add_flag("--dry-run", imageArgs.dryRun,
                    "Only the checks and the plan, with the xorriso commands; writes nothing");
    image->add_flag("--verify", imageArgs.verify,
                    "Read the image back and compare every file with its source");

    DemoArguments demoArgs;
    CLI::App* demo =
        app.add_subcommand("demo", "Write a sample catalogue and welcome text into DIR.");
    demo->add_option("DIR", demoArgs.directory, "Directory to write into (made if missing)")
        ->required();
    demo->add_flag("--force", demoArgs.force, "Write over catalogue files already in DIR");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 tells of the missing command before the word it could not place; that word
        // is what went wrong.
        if (const auto unknown = unknownCommand(app)) {
            err << *unknown << "\nRun with --help for more information.\n";
            return EXIT_USAGE;
        }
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
            return runDemo(demoArgs, out, err);
        }
    } catch (const FileProblem& e) {
        err << withoutControlBytes(e.what()) << "\n";
        return EXIT_INPUT_PROBLEM;
    } catch (const runtime::IoStop& e) {
        err << withoutControlBytes(describeFileError(e, ".")) << "\n";
        return EXIT_INPUT_PROBLEM;
    } catch (const std::exception& e) {
        err << "katalog: error: " << withoutControlBytes(e.what()) << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    return EXIT_USAGE;
}

}  // namespace katalog
