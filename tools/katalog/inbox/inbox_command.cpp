/*
 * Turns the command line into either a listing of the inbox or a run that makes its orders.
 * inboxCommand hands back two callbacks sharing one InboxArguments: the first binds the options to
 * its fields, the second needs them filled and asks whether `make` was parsed. The listing takes
 * the inbox and catalogue folders from the same part that runMake gets. It goes to `out`, while
 * whatever prevents it goes to `err` with EXIT_INPUT_PROBLEM.
 */
#include "katalog/inbox/inbox_command.hpp"

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "katalog/base/code_page.hpp"
#include "katalog/base/diagnostic.hpp"
#include "katalog/base/exit_status.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/inbox/inbox_folder.hpp"
#include "katalog/inbox/inbox_list.hpp"
#include "katalog/inbox/inbox_make.hpp"
#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"

namespace katalog {

namespace {

constexpr unsigned MAX_JOBS = 64;

struct InboxArguments {
    inbox::MakeArguments make;
    std::string format = "text";
    // Null until addInboxOptions has run; then it points at a subcommand the CLI::App owns, so it
    // must not be deleted here or used once that app is gone.
    CLI::App* makeCommand = nullptr;
};

// Falls back to Text for a name other than csv and json; the IsMember check on --format refuses
// such words earlier, so a new format has to be added in both places.
ReportFormat listingFormat(const std::string& name) {
    if (name == "csv") {
        return ReportFormat::Csv;
    }
    return name == "json" ? ReportFormat::Json : ReportFormat::Text;
}

int runListing(const InboxArguments& args, std::ostream& out, std::ostream& err) {
    if (const auto problem = inbox::inboxProblem(args.make.inbox)) {
        err << "katalog inbox: " << withoutControlBytes(*problem) << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    DiagnosticList read;
    // Stays empty both when readCategories yields nothing and when an IoStop cuts it short, so the
    // two failures share one exit below.
    std::optional<CategoryRecords> categories;
    try {
        runtime::FileSystem catalogue(args.make.directory);
        categories = readCategories(catalogue, read);
    } catch (const runtime::IoStop& stop) {
        err << describeFileError(stop, args.make.directory) << "\n";
    }
    if (!categories) {
        printDiagnostics(read, err);
        err << "katalog inbox: the catalogue in " << args.make.directory
            << " cannot be read: the orders' titles are counted against it\n";
        return EXIT_INPUT_PROBLEM;
    }
    Cp437Converter converter;
    const std::vector<inbox::ListedOrder> listed =
        inbox::listOrders(inbox::findOrders(args.make.inbox), *categories, converter);
    out << inbox::formatListing(listed, listingFormat(args.format));
    return EXIT_DONE;
}

void addInboxOptions(CLI::App& command, InboxArguments& args) {
    command.add_option("--orders", args.make.inbox, "The inbox: the folder the orders arrive in")
        ->capture_default_str();
    command.add_option("--dir", args.make.directory, "Directory of the category files")
        ->capture_default_str();
    command.add_option("--format", args.format, "text, csv or json")
        ->check(CLI::IsMember({"text", "csv", "json"}))
        ->capture_default_str();
    CLI::App* make = command.add_subcommand(
        "make",
        "Make the image and pick list of every new order; each order then moves into made/ "
        "or failed/ under the inbox.");
    // Lets the parent's options follow the subcommand, as in `inbox make --orders X`; without it
    // --orders and --dir would have to stand before `make`.
    make->fallthrough();
    make->add_option("--masters", args.make.masters,
                     "Folder of the master CDs: folders or .iso files named by CD number")
        ->required();
    make->add_option("--out", args.make.out,
                     "Folder for the images and pick lists (NAME.iso, NAME.txt); made when missing")
        ->required();
    make->add_flag("--verify", args.make.verify,
                   "Read each image back and compare every file with its source");
    make->add_option("--jobs", args.make.jobs, "Orders made at once")
        ->check(CLI::Range(1U, MAX_JOBS))
        ->capture_default_str();
    args.makeCommand = make;
}

}  // namespace

Command inboxCommand() {
    // CLI11 keeps references to these fields, so both callbacks hold the pointer and the struct
    // outlives this function.
    auto args = std::make_shared<InboxArguments>();
    return {"inbox", "List the orders in the shop's inbox, or make their disc images (make).",
            [args](CLI::App& command) { addInboxOptions(command, *args); },
            [args](std::ostream& out, std::ostream& err) {
                if (args->makeCommand != nullptr && args->makeCommand->parsed()) {
                    return inbox::runMake(args->make, out, err);
                }
                return runListing(*args, out, err);
            }};
}

}  // namespace katalog
