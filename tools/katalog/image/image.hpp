// The `katalog image` command: from a customer's tag file and the master CDs to the disc
// image the shop burns, or with --dry-run only the checks and the plan.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "katalog/image/image_plan.hpp"

namespace katalog {

struct ImageArguments {
    std::string tagPath;
    std::string mastersFolder;
    std::string directory = ".";
    std::string output;
    std::int64_t capacityKb = DEFAULT_IMAGE_CAPACITY_KB;
    bool dryRun = false;
    bool verify = false;
};

// `progress` is where the progress bar goes (a terminal), or null for none. A run ended by
// a stop signal returns 128 + the signal.
int runImage(const ImageArguments& args, std::ostream& out, std::ostream& err,
             std::ostream* progress);

}  // namespace katalog
