#include "katalog/cli.hpp"

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "katalog/base/command.hpp"
#include "katalog/base/diagnostic.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/check/check_command.hpp"
#include "katalog/csv/csv_commands.hpp"
#include "katalog/demo/demo_command.hpp"
#include "katalog/image/image_command.hpp"
#include "katalog/inbox/inbox_command.hpp"
#include "katalog/order/order_command.hpp"
#include "katalog/serve/server.hpp"
#include "version.hpp"

namespace katalog {

namespace {

// In the order --help lists them.
std::vector<Command> commandTable() {
    std::vector<Command> commands;
    commands.push_back(importCommand());
    commands.push_back(exportCommand());
    commands.push_back(checkCommand());
    commands.push_back(orderCommand());
    commands.push_back(imageCommand());
    commands.push_back(inboxCommand());
    commands.push_back(demoCommand());
    commands.push_back(serve::serveCommand());
    return commands;
}

// The first word of a command line that named no command: "katalog: bogus is not a katalog
// command (import, export, ...)", or for an option "katalog: --versio is not a katalog option
// (--help, --version)".
std::optional<std::string> unknownCommand(CLI::App& app) {
    if (!app.get_subcommands().empty()) {
        return std::nullopt;
    }
    const std::vector<std::string> extras = app.remaining();
    if (extras.empty()) {
        return std::nullopt;
    }
    const std::string word = withoutControlBytes(extras.front());
    if (word.starts_with("-")) {
        return "katalog: " + word.substr(0, word.find('=')) +
               " is not a katalog option (--help, --version)";
    }
    std::string commands;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        commands += (commands.empty() ? "" : ", ") + command->get_name();
    }
    return "katalog: " + word + " is not a katalog command (" + commands + ")";
}

// A command tells its own failures; what reaches here is a file step it did not word (its
// path as given, as the command ran in the current directory) or a failure of another kind.
int runCaught(const Command& command, std::ostream& out, std::ostream& err) {
    try {
        return withFileErrorsInWords(".", [&] { return command.run(out, err); });
    } catch (const FileError& e) {
        err << withoutControlBytes(e.what()) << "\n";
    } catch (const std::exception& e) {
        err << "katalog: error: " << withoutControlBytes(e.what()) << "\n";
    }
    return EXIT_INPUT_PROBLEM;
}

}  // namespace

int runKatalog(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"The shop's tool for the catalogue files and the customers' orders.", "katalog"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "katalog " + std::string(korvandelis::VERSION));

    const std::vector<Command> commands = commandTable();
    std::vector<CLI::App*> subcommands;
    for (const Command& command : commands) {
        CLI::App* subcommand = app.add_subcommand(command.name, command.description);
        command.addOptions(*subcommand);
        subcommands.push_back(subcommand);
    }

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

    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (subcommands[i]->parsed()) {
            return runCaught(commands[i], out, err);
        }
    }
    return EXIT_USAGE;
}

}  // namespace katalog
