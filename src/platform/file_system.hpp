// The one place through which every file operation of the program passes. It works in one
// directory (the program's current directory, or a test's), turns a failed call into an
// IoStop with the program's error code and the call's location, counts the calls, and can
// be told to fail the n-th one (the fault plan) or to slow every call down (kill tests).
// Files it creates are made fresh (never through a name that stood there) and are held as
// work files until they are put in place or removed; the folder's lock is taken here.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/work_files.hpp"

namespace runtime {

inline constexpr std::chrono::seconds STALE_WORK_FILE_AGE{600};

struct FaultPlan {
    std::optional<std::uint64_t> failAt;  // 1-based number of the call that fails
    int error = 5;                        // errno the failing call reports (EIO)
};

// Which file a name or a descriptor stands for.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The folder's exclusive lock, held while the object lives. An advisory flock on the
// folder itself, which every program working there opens alike; the kernel lets it go
// when the holder dies, so a killed program never leaves the folder locked.
class FolderLock {
  public:
    FolderLock() = default;
    explicit FolderLock(int fd) : fd_(fd) {}
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
    [[nodiscard]] bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

struct OpenedForUpdate {
    int fd = -1;
    bool readOnly = false;  // writing was refused, so the file is open for reading only
};

// A file's identity with its size and last change: a file rewritten in place keeps its
// identity but not its stamp.
struct FileStamp {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

struct FileStatus {
    bool exists = false;
    bool regular = false;
    bool symlink = false;
    mode_t mode = 0;
    std::int64_t size = 0;
};

// What stands at a name when it is not a regular file, in words ("a FIFO", "a character
// device", "a directory", "a symbolic link"); empty for a regular file.
std::string kindOfFile(mode_t mode);

class FileSystem {
  public:
    // Opens the directory every name is taken relative to.
    explicit FileSystem(const std::string& directory = ".");
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Each of these is one counted operation; a failure throws IoStop.
    // A name the program holds as its own work file is opened without following a link.
    // A file opened for reading only is opened without waiting (a FIFO with no writer, a
    // device) and must be a regular file or a directory: anything else is refused at once.
    int open(const std::string& name, int flags, mode_t mode = 0644);
    // For reading and writing, or for reading only where writing is refused (EACCES,
    // EPERM, EROFS); a regular file only, opened without waiting as open() does.
    OpenedForUpdate openForUpdate(const std::string& name);
    // Removes whatever stands at the name (the name, never what a link points to) and
    // creates the file with O_CREAT | O_EXCL | O_NOFOLLOW; it is held as a work file.
    int createFresh(const std::string& name, int flags, mode_t mode = 0644);
    std::size_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset,
                       const std::string& name);
    void writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset,
                 const std::string& name);
    void sync(int fd, const std::string& name);
    void setMode(int fd, mode_t mode, const std::string& name);
    std::int64_t sizeOf(int fd, const std::string& name);
    void close(int fd, const std::string& name);
    void erase(const std::string& name);
    // A work file renamed stays a work file under its new name.
    void rename(const std::string& from, const std::string& to);
    // Renames a work file into place: from then on it is no work file. A device, FIFO,
    // socket or directory at `to` is refused and left as it is.
    void publish(const std::string& from, const std::string& to);
    void syncDirectory();

    // Looks at a name without following a symbolic link at it; never fails.
    [[nodiscard]] FileStatus status(const std::string& name) const;
    // The file a descriptor is open on, and the one a name stands for now (following a
    // link, as opening it would); empty where there is none. Never fail.
    [[nodiscard]] std::optional<FileIdentity> identityOf(int fd) const;
    [[nodiscard]] std::optional<FileIdentity> identityOf(const std::string& name) const;

    // The folder's lock: at once or not at all (empty when another program holds it), or
    // waiting for as long as it takes.
    FolderLock tryLockFolder();
    FolderLock lockFolder();

    // Removes the work files a killed program left in the folder: each regular file whose
    // name `ownerOf` reads a process id from, when that process is gone and the file has
    // not changed for STALE_WORK_FILE_AGE (a program of another machine sharing the folder
    // has ids of its own, but a live one keeps its file changing or finishes in moments).
    // Never fails; the names removed, in name order.
    std::vector<std::string> removeStaleWorkFiles(
        const std::function<std::optional<pid_t>(std::string_view)>& ownerOf);
    // Removes the work files of one process the caller knows is gone (a child it reaped),
    // whatever their age. Never fails; the names removed, in name order.
    std::vector<std::string> removeWorkFilesOf(
        pid_t gone, const std::function<std::optional<pid_t>(std::string_view)>& ownerOf);
    // Removes a file the program made itself and has not put in place; a name that is no
    // work file of this program is left alone. Never fails (cleaning up after a failure).
    void removeWorkFile(const std::string& name) noexcept;
    [[nodiscard]] bool isWorkFile(const std::string& name) const;
    // Shared with whoever must remove the work files when the program is ended.
    [[nodiscard]] std::shared_ptr<WorkFiles> workFiles() const { return work_; }

    // The one way a new file takes its name, for every file the programs write whole: a
    // flushed and closed work file renamed to `target`, the rename flushed with the folder.
    // A failure up to the rename leaves `target` as it was. A failed flush of the folder
    // after it throws like any failure but leaves the new file in place (the old one is gone
    // by then): nothing is removed that the next run may need, as a sorted category.
    void putInPlace(const std::string& work, const std::string& target);
    // The same for a name that must never be written over: false, with nothing done, when
    // `target` is taken.
    [[nodiscard]] bool putInPlaceUnlessTaken(const std::string& work, const std::string& target);

    // Writes `data` to `target` so that the name holds either its old content or the
    // whole new one at every instant: a fresh work file, flushed, with the old file's
    // permission bits, put in place (putInPlace). The work file is removed on failure.
    void replaceWith(const std::string& target, const void* data, std::size_t size);

    // For a reader that serves the folder while others change it, and a writer that must never
    // write over a name: the stamp of a name or a descriptor (never fails), and a rename
    // that refuses a name already taken (false then; any other failure throws IoStop).
    [[nodiscard]] std::optional<FileStamp> stampOf(const std::string& name) const;
    [[nodiscard]] std::optional<FileStamp> stampOf(int fd) const;
    [[nodiscard]] bool renameNoReplace(const std::string& from, const std::string& to);

    void setFaultPlan(FaultPlan plan) { plan_ = plan; }
    // Runs `action` just before call `call` (1-based) reaches the system, as another program
    // removing or cutting short a file under this one at that moment.
    void meddleAt(std::uint64_t call, std::function<void()> action) {
        meddleAt_ = call;
        meddle_ = std::move(action);
    }
    // From now on every call that would change the folder or open a file for writing fails
    // with this errno (EACCES, EROFS), as on a read-only folder or medium.
    void refuseWriting(int error) { refuseWriting_ = error; }
    void setDelayPerOperation(std::chrono::microseconds delay) { delay_ = delay; }
    // From now on the calls that open, create, write, flush, close or rename a file are
    // noted in `log` ("sync .order.ta4.work12-0", "rename sort.cd data1a.cd") as they
    // reach the system, so tests can check their order; nullptr stops it.
    void logOperationsTo(std::vector<std::string>* log) { log_ = log; }
    [[nodiscard]] std::uint64_t operationCount() const { return operations_; }
    [[nodiscard]] const std::string& directory() const { return directory_; }

  private:
    // Counts one operation; returns the errno the fault plan injects, or 0.
    int step();
    // step(), and the refused-writing errno for a call that would write.
    int writingStep();
    FolderLock lock(bool wait);
    // The work files `ownerOf` names a process for (never this one's) that `isLeftOver`
    // picks, removed.
    std::vector<std::string> removeWorkFilesWhere(
        const std::function<std::optional<pid_t>(std::string_view)>& ownerOf,
        const std::function<bool(pid_t, const struct stat&)>& isLeftOver);
    void note(const char* what, const std::string& name);
    [[noreturn]] void fail(int error, bool writing, const std::string& what,
                           const std::string& name);
    // The descriptor when it is open on a regular file (or a directory where that is
    // allowed), with waiting switched back on; otherwise it is closed and the open refused.
    int keepIfRegular(int fd, const std::string& name, bool directoryAllowed);
    // Why opening `name` failed with `error`, where the kind of file says more than errno.
    [[noreturn]] void failOpen(int error, const std::string& name);

    std::string directory_;
    int dirFd_ = -1;
    FaultPlan plan_;
    std::uint64_t meddleAt_ = 0;
    std::function<void()> meddle_;
    std::optional<int> refuseWriting_;
    std::chrono::microseconds delay_{0};
    std::uint64_t operations_ = 0;
    std::shared_ptr<WorkFiles> work_;
    std::vector<std::string>* log_ = nullptr;
};

// A new file for `target` in the folder, written under a work name beside it: made fresh,
// written from the start on, flushed, then renamed over the target and the rename flushed
// with the folder. Whatever ends it before then (a failure, an exception, a stop) removes
// the work file; so does whoever ends the program through the folder's workFiles().
class PendingFile {
  public:
    PendingFile(FileSystem& folder, std::string workName, std::string target, mode_t mode = 0644);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void append(const void* data, std::size_t size);
    // Gives the work file these permission bits.
    void setMode(mode_t mode);
    // Every byte on the disk; the file stays the work file, to be read back before it is
    // put in place.
    void flush();
    // FileSystem::putInPlace: a failure up to the rename leaves the target as it was, a
    // failed flush of the folder after it leaves the new file in place. The work file goes
    // either way.
    void putInPlace();
    // Removes the work file now; never fails.
    void abandon() noexcept;

    [[nodiscard]] const std::string& workName() const { return work_; }
    [[nodiscard]] std::uint64_t size() const { return size_; }

  private:
    FileSystem& folder_;
    std::string work_;
    std::string target_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool flushed_ = false;
    bool done_ = false;
};

}  // namespace runtime
