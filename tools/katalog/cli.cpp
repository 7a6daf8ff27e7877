#include "katalog/cli.hpp"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <ostream>
#include <string>

#include "katalog/demo.hpp"
#include "runtime/file_system.hpp"
#include "runtime/io_stop.hpp"

namespace katalog {

namespace {

int runDemo(const std::string& directory, std::ostream& out, std::ostream& err) {
    std::error_code failure;
    std::filesystem::create_directories(directory, failure);
    if (failure) {
        err << "katalog demo: " << directory << ": " << failure.message() << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    runtime::FileSystem files(directory);
    writeDemo(files);
    out << "wrote data1a.cd (" << DEMO_GAMES << "), data2a.cd (" << DEMO_PROGRAMS
        << "), data3a.cd (" << DEMO_CD_TITLES << ") and poruka.dat in " << directory << "\n";
    return EXIT_DONE;
}

}  // namespace

int runKatalog(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"The shop's tool for the catalogue files and the customers' orders.", "katalog"};
    app.require_subcommand(1);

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
        if (demo->parsed()) {
            return runDemo(demoDirectory, out, err);
        }
    } catch (const runtime::IoStop& e) {
        err << "katalog: " << e.location() << ": error " << e.code() << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    return EXIT_USAGE;
}

}  // namespace katalog
