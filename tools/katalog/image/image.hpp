// The `katalog image` command: from a customer's tag file and the master CDs to the disc
// image the shop burns, or with --dry-run only the checks and the plan.
#pragma once

#include <cstdint>
#include <functional>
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

// How a run ended, for a caller that makes many images: the order refused (its own
// findings: it will not do better next time), the writing failed or was stopped (the order
// may well do next time), or the image in place.
enum class ImageEnd : std::uint8_t { Written, Refused, NotWritten, Stopped };

struct ImageRun {
    int status = 0;
    ImageEnd end = ImageEnd::Refused;
};

// `afterChunk` runs after each piece of the image is written, with the bytes written so
// far: where a caller making several images at once paces their writing.
ImageRun makeImage(const ImageArguments& args, std::ostream& out, std::ostream& err,
                   std::ostream* progress,
                   const std::function<void(std::uint64_t written)>& afterChunk = {});

// `progress` is where the progress bar goes (a terminal), or null for none. A run ended by
// a stop signal returns 128 + the signal.
int runImage(const ImageArguments& args, std::ostream& out, std::ostream& err,
             std::ostream* progress);

}  // namespace katalog
