/*
 * Binds a target folder and a force flag to one shared argument object, then writes the sample
 * catalogue into that folder. A run first makes the folder, then looks at every demo file name in
 * it, and only after these checks removes stale work files and writes. Refusals go to the error
 * stream with a status for an input problem.
 */
#include "katalog/demo/demo_command.hpp"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "katalog/base/diagnostic.hpp"
#include "katalog/base/exit_status.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/demo/demo.hpp"
#include "platform/file_system.hpp"
#include "platform/work_files.hpp"

namespace katalog {

namespace {

struct DemoArguments {
    std::string directory;
    bool force = false;
};

int runDemo(const DemoArguments& args, std::ostream& out, std::ostream& err) {
    std::error_code failure;
    // A folder that is there already is no failure here, so repeated runs pass this step.
    std::filesystem::create_directories(args.directory, failure);
    if (failure) {
        err << withoutControlBytes(args.directory) << ": error: " << failure.message() << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    return withFileErrorsInWords(args.directory, [&] {
        runtime::FileSystem files(args.directory);
        std::string present;
        // All names are looked at before the refusal below, so its message lists each one present,
        // as in "data1a.cd, poruka.dat". An irregular output ends the run at once, and --force
        // does not change that.
        for (const std::string_view name : DEMO_FILES) {
            const std::filesystem::path path = std::filesystem::path(args.directory) / name;
            if (const auto kind = irregularOutput(path.string())) {
                err << withoutControlBytes(path.string())
                    << ": error: " << irregularOutputWords(*kind) << "\n";
                return EXIT_INPUT_PROBLEM;
            }
            if (files.status(std::string(name)).exists) {
                present += (present.empty() ? "" : ", ") + std::string(name);
            }
        }
        if (!present.empty() && !args.force) {
            err << withoutControlBytes(args.directory) << ": error: already holds " << present
                << " (--force writes the demo over them)\n";
            return EXIT_INPUT_PROBLEM;
        }
        // This stands after the refusals, so a refused run leaves the folder's files as they were.
        files.removeStaleWorkFiles(runtime::replacementWorkFileOwner);
        writeDemo(files);
        out << "wrote data1a.cd (" << DEMO_GAMES << "), data2a.cd (" << DEMO_PROGRAMS
            << "), data3a.cd (" << DEMO_CD_TITLES << ") and poruka.dat in "
            << withoutControlBytes(args.directory) << "\n";
        return EXIT_DONE;
    });
}

}  // namespace

Command demoCommand() {
    // Both lambdas hold a copy of this pointer, so the arguments outlive this function: parsing
    // fills them and the run reads them later.
    auto args = std::make_shared<DemoArguments>();
    return {
        "demo", "Write a sample catalogue and welcome text into DIR.",
        [args](CLI::App& command) {
            command.add_option("DIR", args->directory, "Directory to write into (made if missing)")
                ->required();
            command.add_flag("--force", args->force, "Write over catalogue files already in DIR");
        },
        [args](std::ostream& out, std::ostream& err) { return runDemo(*args, out, err); }};
}

}  // namespace katalog
