// Putting a planned image on disk: the tree assembled through libisofs, the image streamed
// into a work file beside the target, flushed and renamed into place, a progress bar while
// it runs; a stop signal or a failure leaves neither image nor work file. And the read-back
// that compares every file of a written image with its source.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "katalog/image/image_plan.hpp"

namespace katalog {

// The bar on one terminal line: percent, bytes, rate, time left.
std::string formatProgress(std::uint64_t done, std::uint64_t total, double seconds);

// Draws the bar at most ten times a second, and once more at the end.
class ProgressBar {
  public:
    explicit ProgressBar(std::ostream& terminal);
    void update(std::uint64_t done, std::uint64_t total);
    void finish(std::uint64_t done, std::uint64_t total);

  private:
    void draw(std::uint64_t done, std::uint64_t total);
    std::ostream& terminal_;
    std::chrono::steady_clock::time_point started_;
    std::optional<std::chrono::steady_clock::time_point> drawn_;
};

// The work file for `output`, in the same directory so that the rename stays on one disk.
std::filesystem::path workFileFor(const std::filesystem::path& output);

struct WriteResult {
    std::uint64_t bytes = 0;
    int stoppedBy = 0;  // the signal that stopped the writing, 0 when the image is in place
};

// Throws on any failure, after removing the work file.
WriteResult writeImage(const ImagePlan& plan, const std::filesystem::path& output,
                       ProgressBar* progress);

struct VerifyResult {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> problems;
};

VerifyResult verifyImage(const ImagePlan& plan, const std::filesystem::path& image);

}  // namespace katalog
