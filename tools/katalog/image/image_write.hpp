// Putting a planned image on disk: the tree assembled through libisofs, the image streamed
// into a work file beside the target (through the runtime's FileSystem), every source
// checked to be as planned, the work file read back when asked, then flushed and renamed
// into place; a progress bar while it runs. A stop signal or a failure leaves neither image
// nor work file. And the read-back that compares every file of an image with its source.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "katalog/image/image_plan.hpp"
#include "platform/file_system.hpp"

namespace katalog {

// The bar on one terminal line: percent, bytes, rate, time left.
std::string formatProgress(std::uint64_t done, std::uint64_t total, double seconds);

// Draws the bar at most ten times a second by `now`, and once more at the end.
class ProgressBar {
  public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressBar(std::ostream& terminal,
                         std::function<Clock::time_point()> now = Clock::now);
    void update(std::uint64_t done, std::uint64_t total);
    void finish(std::uint64_t done, std::uint64_t total);
    // Starts over for the next pass (the read-back after the writing).
    void restart();

  private:
    void draw(std::uint64_t done, std::uint64_t total);
    std::ostream& terminal_;
    std::function<Clock::time_point()> now_;
    Clock::time_point started_;
    std::optional<Clock::time_point> drawn_;
};

// The work file's name for `output`, in the same folder so that the rename stays on one
// disk: short whatever the output's name, so that a name as long as a file name may be
// still has its work file, and holding the process id, so that the leftover of a killed
// run is known for one and removed by the next run in that folder.
std::string workNameFor(const std::filesystem::path& output, pid_t pid = ::getpid());
// The process that made an image's work file, read from its name; empty for other names.
std::optional<pid_t> imageWorkFileOwner(std::string_view name);

struct VerifyResult {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> problems;
};

struct WriteOptions {
    ProgressBar* progress = nullptr;
    // Read the work file back, each file against its source, before it is put in place.
    bool verify = false;
    // Runs when the tree is assembled, before a byte is streamed: where a test changes a
    // source between the plan and the copy.
    std::function<void()> beforeStreaming;
    // Runs with the work file's path when it is whole, before it is read back.
    std::function<void(const std::filesystem::path&)> beforeReadBack;
    // Runs after each piece is appended to the work file, with the bytes written so far.
    std::function<void(std::uint64_t written)> afterChunk;
    // For the output's folder: which call fails, and where the calls are logged.
    runtime::FaultPlan faults;
    std::vector<std::string>* operationLog = nullptr;
};

struct WriteResult {
    std::uint64_t bytes = 0;
    int stoppedBy = 0;  // the signal that stopped the writing, 0 when it was not stopped
    bool placed = false;
    std::optional<VerifyResult> verified;  // with WriteOptions::verify
};

// Throws on any failure, after removing the work file; a failed read-back is no throw but
// a result with its problems, and nothing in place.
WriteResult writeImage(const ImagePlan& plan, const std::filesystem::path& output,
                       const WriteOptions& options);

// Bytes the file system holding `output` has free for it, or none where it cannot tell.
std::optional<std::uint64_t> freeSpaceFor(const std::filesystem::path& output);
// Why an image of `imageBytes` does not fit in `freeBytes`, or none.
std::optional<std::string> spaceShortage(std::uint64_t imageBytes, std::uint64_t freeBytes,
                                         const std::filesystem::path& output);

VerifyResult verifyImage(const ImagePlan& plan, const std::filesystem::path& image,
                         ProgressBar* progress = nullptr);

}  // namespace katalog
