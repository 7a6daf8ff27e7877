/*
 * Reads one tag file and the category files, joins them into a report and prints that report or
 * its pick list. CLI11 fills an OrderArguments through addOrderOptions, and runOrder then works
 * from that same object. The result goes to the output stream and the findings to the error
 * stream, and the exit status depends on whether one of the findings is an error.
 */
#include "katalog/order/order_command.hpp"

#include <memory>
#include <ostream>
#include <string>

#include "katalog/base/code_page.hpp"
#include "katalog/base/diagnostic.hpp"
#include "katalog/base/exit_status.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/order/order_report.hpp"
#include "platform/file_system.hpp"

namespace katalog {

namespace {

struct OrderArguments {
    std::string tagPath;
    std::string directory = ".";
    std::string format = "text";
    bool pickList = false;
    bool force = false;
};

// A name other than csv or json gives Text; the IsMember check on --format keeps unknown names
// from getting this far.
ReportFormat reportFormat(const std::string& name) {
    if (name == "csv") {
        return ReportFormat::Csv;
    }
    return name == "json" ? ReportFormat::Json : ReportFormat::Text;
}

int runOrder(const OrderArguments& args, std::ostream& out, std::ostream& err) {
    DiagnosticList diagnostics;
    // The tag path is taken from the current folder, not from --dir, which applies to the category
    // files alone.
    const auto block = withFileErrorsInWords(".", [&] {
        runtime::FileSystem here(".");
        return readTagFile(here, args.tagPath, diagnostics, args.force);
    });
    const auto categories = withFileErrorsInWords(args.directory, [&] {
        runtime::FileSystem catalogueFiles(args.directory);
        return readCategories(catalogueFiles, diagnostics);
    });
    // Tested only after both reads, so one run reports the trouble with the tag file and with the
    // catalogue together.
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
    // Added once the report is out: an order with unanswered marks or a wrong checksum is still
    // printed in full, and only the exit status tells of the failure.
    diagnostics.add(orderFindings(report, args.tagPath));
    printDiagnostics(diagnostics, err);
    return diagnostics.hasError() ? EXIT_INPUT_PROBLEM : EXIT_DONE;
}

void addOrderOptions(CLI::App& order, OrderArguments& args) {
    order.add_option("FILE.ta4", args.tagPath, "Tag file")->required();
    order.add_option("--dir", args.directory, "Directory of the category files")
        ->capture_default_str();
    order.add_option("--format", args.format, "text, csv or json")
        ->check(CLI::IsMember({"text", "csv", "json"}))
        ->capture_default_str();
    order.add_flag("--picklist", args.pickList,
                   "The titles grouped by master CD, in CD-number order");
    order.add_flag("--force", args.force,
                   "Show a file that is no order anyway, as capital L loads it");
}

}  // namespace

Command orderCommand() {
    // Shared by both lambdas, which outlive this call: the first lets the parser fill the
    // arguments, the second reads them when the command runs.
    auto args = std::make_shared<OrderArguments>();
    return {"order", "Show a customer's tag file resolved against the category files.",
            [args](CLI::App& command) { addOrderOptions(command, *args); },
            [args](std::ostream& out, std::ostream& err) { return runOrder(*args, out, err); }};
}

}  // namespace katalog
