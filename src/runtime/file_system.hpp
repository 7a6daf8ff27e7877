// The one place through which every file operation of the program passes. It works in one
// directory (the program's current directory, or a test's), turns a failed call into an
// IoStop with the program's error code and the call's location, counts the calls, and can
// be told to fail the n-th one (the fault plan) or to slow every call down (kill tests).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace runtime {

struct FaultPlan {
    std::optional<std::uint64_t> failAt;  // 1-based number of the call that fails
    int error = 5;                        // errno the failing call reports (EIO)
};

struct FileStatus {
    bool exists = false;
    bool regular = false;
    bool symlink = false;
    mode_t mode = 0;
    std::int64_t size = 0;
};

class FileSystem {
  public:
    // Opens the directory every name is taken relative to.
    explicit FileSystem(const std::string& directory = ".");
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Each of these is one counted operation; a failure throws IoStop.
    int open(const std::string& name, int flags, mode_t mode = 0644);
    std::size_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset,
                       const std::string& name);
    void writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset,
                 const std::string& name);
    void truncate(int fd, std::int64_t size, const std::string& name);
    void sync(int fd, const std::string& name);
    void setMode(int fd, mode_t mode, const std::string& name);
    std::int64_t sizeOf(int fd, const std::string& name);
    void close(int fd, const std::string& name);
    void erase(const std::string& name);
    void rename(const std::string& from, const std::string& to);
    // Swaps the two names in one step. False, with nothing done, where the file system
    // cannot (the caller then erases and renames instead).
    bool exchange(const std::string& a, const std::string& b);
    void syncDirectory();

    // Looks at a name without following a symbolic link at it; never fails.
    [[nodiscard]] FileStatus status(const std::string& name) const;

    // Writes `data` to `target` so that the name holds either its old content or the
    // whole new one at every instant: a fresh work file, flushed, with the old file's
    // permission bits, renamed over the target. The work file is removed on failure.
    void replaceWith(const std::string& target, const void* data, std::size_t size);

    void setFaultPlan(FaultPlan plan) { plan_ = plan; }
    void setDelayPerOperation(std::chrono::microseconds delay) { delay_ = delay; }
    [[nodiscard]] std::uint64_t operationCount() const { return operations_; }
    [[nodiscard]] const std::string& directory() const { return directory_; }

  private:
    // Counts one operation; returns the errno the fault plan injects, or 0.
    int step();
    [[noreturn]] void fail(int error, bool writing, const std::string& what,
                           const std::string& name);

    std::string directory_;
    int dirFd_ = -1;
    FaultPlan plan_;
    std::chrono::microseconds delay_{0};
    std::uint64_t operations_ = 0;
};

}  // namespace runtime
