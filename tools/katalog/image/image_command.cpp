/*
 * Declares the options of the `image` command and hands the parsed arguments to runImage. One
 * ImageArguments object serves both callbacks: the first binds the options to its fields, the
 * second reads them, so options must be added and parsed before the run.
 */
#include "katalog/image/image_command.hpp"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <ostream>

#include "katalog/image/image.hpp"

namespace katalog {

namespace {

void addImageOptions(CLI::App& image, ImageArguments& args) {
    image.add_option("FILE.ta4", args.tagPath, "Tag file")->required();
    image
        .add_option("--masters", args.mastersFolder,
                    "Folder of the master CDs: folders or .iso files named by CD number")
        ->required();
    image.add_option("--dir", args.directory, "Directory of the category files")
        ->capture_default_str();
    image.add_option("-o,--output", args.output, "The image to write")->required();
    // The validator gets the raw text, before it becomes a number. An empty string from
    // capacityProblem accepts it, and other text is the error to show.
    image.add_option("--capacity", args.capacityKb, "Capacity of the disc in kB")
        ->check(CLI::Validator(capacityProblem, ""))
        ->capture_default_str();
    image.add_flag("--dry-run", args.dryRun,
                   "Only the checks and the plan, with the xorriso commands; writes nothing");
    image.add_flag("--verify", args.verify,
                   "Read the image back and compare every file with its source");
}

}  // namespace

Command imageCommand() {
    // Shared by the two lambdas, which keep alive the fields the options write into after this
    // function has returned.
    auto args = std::make_shared<ImageArguments>();
    return {"image", "Make the ISO image of a customer's order from the master CDs.",
            [args](CLI::App& command) { addImageOptions(command, *args); },
            [args](std::ostream& out, std::ostream& err) {
                // The bar only on a terminal, and only on the program's own stderr.
                const bool bar = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
                return runImage(*args, out, err, bar ? &err : nullptr);
            }};
}

}  // namespace katalog
