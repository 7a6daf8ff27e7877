/*
 * Does file work relative to one directory descriptor, opened once, so that names keep meaning the
 * same folder even if its path is renamed. Operations such as open, read and rename first pass
 * through step() or writingStep(), which count them and can inject a failure; errors leave as
 * IoStop. Names of unfinished files are registered in the shared WorkFiles, whose guard is held
 * while a name and the disk change together. A replacement goes through PendingFile: create,
 * append, sync, close, rename, sync the folder. A failure before the rename removes the work file
 * and leaves the target as it was.
 */
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/io_stop.hpp"

namespace runtime {

FileSystem::FileSystem(const std::string& directory) : directory_(directory) {
    dirFd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        // Copied at once, since building the message may change errno.
        const int error = errno;
        ioStop(ioErrorCode(error, false), "open directory " + directory, error);
    }
    work_ = std::make_shared<WorkFiles>(dirFd_);
}

// The source is left with -1, so only one object ever closes the descriptor.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // The lock held until now is given up first; closing its descriptor is what releases it.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

namespace {

bool writes(int flags) {
    // O_CREAT and O_TRUNC count as well, because they change the folder or the file whatever the
    // access mode.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

bool refusesWriting(int error) {
    // These errors refuse writing but may still leave the file readable, which is why
    // openForUpdate tries again on them alone.
    return error == EACCES || error == EPERM || error == EROFS;
}

bool readsOnly(int flags) {
    return (flags & O_ACCMODE) == O_RDONLY && !writes(flags);
}

// Neither waits on open nor can be read as a file: a FIFO, a device, a socket.
bool blocksOrStreams(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode) || S_ISSOCK(mode);
}

std::string notRegularDetail(mode_t mode) {
    return "is " + kindOfFile(mode) + ", not a regular file";
}

}  // namespace

std::string kindOfFile(mode_t mode) {
    if (S_ISREG(mode)) {
        return "";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    // A mode shows a link only when the status was taken without following it.
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "not a file";
}

FileSystem::~FileSystem() {
    if (dirFd_ >= 0) {
        ::close(dirFd_);
    }
}

// Counts the operation, from 1, and returns the error number to act on, or 0. The meddle_ hook
// runs before the failure test and before the caller's system call, so with meddleAt_ at 3 it can
// change the folder just ahead of the third operation.
int FileSystem::step() {
    ++operations_;
    if (delay_.count() > 0) {
        std::this_thread::sleep_for(delay_);
    }
    if (meddle_ && meddleAt_ == operations_) {
        meddle_();
    }
    if (plan_.failAt && *plan_.failAt == operations_) {
        return plan_.error;
    }
    return 0;
}

// Callers log before their system call, so an entry means the operation was tried, not that it
// succeeded.
void FileSystem::note(const char* what, const std::string& name) {
    if (log_ != nullptr) {
        log_->push_back(what + (" " + name));
    }
}

void FileSystem::fail(int error, bool writing, const std::string& what, const std::string& name) {
    ioStop(ioErrorCode(error, writing), what + " " + name, error);
}

// Takes over `fd`: it is either returned ready for use or closed before the error is thrown, so
// the caller has nothing to clean up. The kind is read from the open descriptor, not the name, so
// the file checked is the file used.
int FileSystem::keepIfRegular(int fd, const std::string& name, bool directoryAllowed) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error, false, "open", name);
    }
    if (!S_ISREG(st.st_mode) && !(directoryAllowed && S_ISDIR(st.st_mode))) {
        ::close(fd);
        // A directory has an errno that fits; the other kinds opened without an error, so 0 is
        // passed and the detail text says what was found.
        ioStop(IO_ACCESS_DENIED, "open " + name, S_ISDIR(st.st_mode) ? EISDIR : 0,
               notRegularDetail(st.st_mode));
    }
    // O_NONBLOCK served the open, where it keeps a FIFO without a writer from hanging the program;
    // later reads go without it.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) {
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

void FileSystem::failOpen(int error, const std::string& name) {
    // A socket cannot be opened at all (ENXIO), which says nothing of why.
    struct stat st {};
    if (error == ENXIO && ::fstatat(dirFd_, name.c_str(), &st, 0) == 0 &&
        blocksOrStreams(st.st_mode)) {
        ioStop(IO_ACCESS_DENIED, "open " + name, error, notRegularDetail(st.st_mode));
    }
    fail(error, false, "open", name);
}

// An injected failure comes first; otherwise refuseWriting_, when set, answers in place of the
// system. The operation is counted either way.
int FileSystem::writingStep() {
    const int injected = step();
    if (injected == 0 && refuseWriting_) {
        return *refuseWriting_;
    }
    return injected;
}

int FileSystem::open(const std::string& name, int flags, mode_t mode) {
    if (const int injected = writes(flags) ? writingStep() : step()) {
        fail(injected, false, "open", name);
    }
    note("open", name);
    if (isWorkFile(name)) {
        // A symbolic link found at a work file's name makes the open fail instead of being
        // followed.
        flags |= O_NOFOLLOW;
    }
    const bool reading = readsOnly(flags);
    const int fd =
        ::openat(dirFd_, name.c_str(), flags | O_CLOEXEC | (reading ? O_NONBLOCK : 0), mode);
    if (fd < 0) {
        failOpen(errno, name);
    }
    // Only a read-only open has its kind checked, and a directory passes here, unlike in
    // openForUpdate.
    return reading ? keepIfRegular(fd, name, true) : fd;
}

// Tries to open for reading and writing, then for reading alone when writing is refused; the
// second member of the result is true for the read-only descriptor. EACCES takes that second path
// whether it was injected, set in refuseWriting_ or returned by openat, while ENOENT ends in an
// error at once.
OpenedForUpdate FileSystem::openForUpdate(const std::string& name) {
    const int injected = step();
    if (injected != 0 && !refusesWriting(injected)) {
        fail(injected, false, "open", name);
    }
    const int nofollow = isWorkFile(name) ? O_NOFOLLOW : 0;
    int error = injected;
    if (error == 0 && refuseWriting_) {
        error = *refuseWriting_;
    }
    if (error == 0) {
        const int fd = ::openat(dirFd_, name.c_str(), O_RDWR | nofollow | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            return {keepIfRegular(fd, name, false), false};
        }
        error = errno;
    }
    if (!refusesWriting(error)) {
        failOpen(error, name);
    }
    const int fd = ::openat(dirFd_, name.c_str(), O_RDONLY | nofollow | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        failOpen(errno, name);
    }
    return {keepIfRegular(fd, name, false), true};
}

// Registers the name, clears whatever lies there and creates the file, all under one guard. A
// failure after add() takes the name back, so a later clean-up does not delete a file this call
// did not make.
int FileSystem::createFresh(const std::string& name, int flags, mode_t mode) {
    if (const int injected = writingStep()) {
        fail(injected, false, "open", name);
    }
    note("create", name);
    // Held before anything is on disk: whoever ends the program removes the name even if
    // it comes between the create and the return.
    const std::unique_lock guard = work_->guard();
    if (!work_->add(name)) {
        fail(EMFILE, false, "open", name);
    }
    // ENOENT is welcome here: the name is free already.
    if (::unlinkat(dirFd_, name.c_str(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        work_->forget(name);
        fail(error, false, "open", name);
    }
    // O_EXCL refuses a name that has reappeared since the unlink, so the descriptor belongs to a
    // file created by this very call.
    const int fd =
        ::openat(dirFd_, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        work_->forget(name);
        fail(error, false, "open", name);
    }
    return fd;
}

// Reads until the buffer is full or the file ends, so a result below `size` means the end was
// reached. Asking for 100 bytes at offset 50 of a 120-byte file returns 70.
std::size_t FileSystem::readAt(int fd, void* buffer, std::size_t size, std::int64_t offset,
                               const std::string& name) {
    if (const int injected = step()) {
        fail(injected, false, "read", name);
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, static_cast<char*>(buffer) + done, size - done, offset + done);
        if (n < 0) {
            // An interrupted call moved no bytes, so the same piece is simply asked for again.
            if (errno == EINTR) {
                continue;
            }
            fail(errno, false, "read", name);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void FileSystem::writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset,
                         const std::string& name) {
    if (const int injected = writingStep()) {
        fail(injected, true, "write", name);
    }
    note("write", name);
    std::size_t done = 0;
    // pwrite may store less than asked. If 4096 of 10000 bytes go out, the next call sends the
    // other 5904 at offset + 4096. An error midway leaves the earlier bytes in the file.
    while (done < size) {
        const ssize_t n =
            ::pwrite(fd, static_cast<const char*>(buffer) + done, size - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, true, "write", name);
        }
        // A call that makes no progress sets no errno and could repeat forever, so it is reported
        // as a short write.
        if (n == 0) {
            ioStop(IO_WRITE_SHORT, "write " + name);
        }
        done += static_cast<std::size_t>(n);
    }
}

void FileSystem::sync(int fd, const std::string& name) {
    if (const int injected = step()) {
        fail(injected, true, "sync", name);
    }
    note("sync", name);
    if (::fsync(fd) != 0) {
        fail(errno, true, "sync", name);
    }
}

void FileSystem::setMode(int fd, mode_t mode, const std::string& name) {
    if (const int injected = writingStep()) {
        fail(injected, false, "chmod", name);
    }
    note("chmod", name);
    if (::fchmod(fd, mode) != 0) {
        fail(errno, false, "chmod", name);
    }
}

std::int64_t FileSystem::sizeOf(int fd, const std::string& name) {
    if (const int injected = step()) {
        fail(injected, false, "stat", name);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail(errno, false, "stat", name);
    }
    return st.st_size;
}

void FileSystem::close(int fd, const std::string& name) {
    const int injected = step();
    if (injected == 0) {
        note("close", name);
    }
    // Closed even when a failure is injected, so the descriptor does not leak; the injected error
    // is raised afterwards.
    const int rc = ::close(fd);
    if (injected) {
        fail(injected, false, "close", name);
    }
    // On Linux the descriptor is gone even after EINTR, so this counts as closed. Closing again
    // could hit a descriptor another thread has just been given.
    if (rc != 0 && errno != EINTR) {
        fail(errno, false, "close", name);
    }
}

void FileSystem::erase(const std::string& name) {
    if (const int injected = writingStep()) {
        fail(injected, false, "erase", name);
    }
    note("erase", name);
    // Held over both the unlink and the forget, so that nobody else under the guard finds the name
    // registered with its file gone.
    const std::unique_lock guard = work_->guard();
    if (::unlinkat(dirFd_, name.c_str(), 0) != 0) {
        fail(errno, false, "erase", name);
    }
    work_->forget(name);
}

// Carries a work file's registration along with the file: both names are held across renameat, and
// the outcome decides which one is dropped.
void FileSystem::rename(const std::string& from, const std::string& to) {
    if (const int injected = writingStep()) {
        fail(injected, false, "rename", from);
    }
    note("rename", from + " " + to);
    const std::unique_lock guard = work_->guard();
    const bool work = work_->holds(from);
    // The new name is held first: a work file is never left unheld under either name.
    if (work && !work_->add(to)) {
        fail(EMFILE, false, "rename", from);
    }
    if (::renameat(dirFd_, from.c_str(), dirFd_, to.c_str()) != 0) {
        const int error = errno;
        if (work) {
            work_->forget(to);
        }
        fail(error, false, "rename", from);
    }
    work_->forget(from);
}

// Unlike rename(), this does not register the new name: the file stops being a work file once it
// has its final name, and removeWorkFile() then finds nothing to delete.
void FileSystem::publish(const std::string& from, const std::string& to) {
    if (const int injected = writingStep()) {
        fail(injected, false, "rename", from);
    }
    note("rename", from + " " + to);
    const std::unique_lock guard = work_->guard();
    // A device or a FIFO at the name would be replaced by a regular file: /dev/null would
    // be gone, and a reader at the FIFO would see nothing.
    struct stat st {};
    // A symbolic link is judged as a link, not by its target. It passes this test and is itself
    // replaced, since renameat does not follow it either.
    if (::fstatat(dirFd_, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (blocksOrStreams(st.st_mode) || S_ISDIR(st.st_mode))) {
        ioStop(IO_ACCESS_DENIED, "rename " + to, S_ISDIR(st.st_mode) ? EISDIR : 0,
               notRegularDetail(st.st_mode));
    }
    if (::renameat(dirFd_, from.c_str(), dirFd_, to.c_str()) != 0) {
        fail(errno, false, "rename", from);
    }
    work_->forget(from);
}

// A rename changes the folder, not the file, so syncing the file alone does not make the new name
// durable.
void FileSystem::syncDirectory() {
    if (const int injected = step()) {
        fail(injected, true, "sync", directory_);
    }
    note("sync", ".");
    if (::fsync(dirFd_) != 0) {
        fail(errno, true, "sync", directory_);
    }
}

std::optional<FileIdentity> FileSystem::identityOf(int fd) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    // Device and inode together identify a file: one renamed over the old name brings its own
    // inode, while one rewritten in place keeps the same pair.
    return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<FileIdentity> FileSystem::identityOf(const std::string& name) const {
    struct stat st {};
    if (::fstatat(dirFd_, name.c_str(), &st, 0) != 0) {
        return std::nullopt;
    }
    return FileIdentity{st.st_dev, st.st_ino};
}

namespace {

FileStamp stampFrom(const struct stat& st) {
    constexpr std::int64_t NS_PER_SECOND = 1000000000;
    // Seconds and nanoseconds become one count, so 5 s and 20 ns give 5000000020, and two writes
    // within one second can still differ.
    return FileStamp{
        FileIdentity{st.st_dev, st.st_ino}, static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * NS_PER_SECOND + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> FileSystem::stampOf(const std::string& name) const {
    struct stat st {};
    if (::fstatat(dirFd_, name.c_str(), &st, 0) != 0) {
        return std::nullopt;
    }
    return stampFrom(st);
}

std::optional<FileStamp> FileSystem::stampOf(int fd) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return stampFrom(st);
}

bool FileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (const int injected = writingStep()) {
        fail(injected, false, "rename", from);
    }
    // The kernel tests the name and renames in one step, so a file appearing at the last moment is
    // not overwritten. EEXIST is an answer, not an error; other failures throw.
    if (::renameat2(dirFd_, from.c_str(), dirFd_, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            return false;
        }
        fail(error, false, "rename", from);
    }
    return true;
}

FolderLock FileSystem::lock(bool wait) {
    if (const int injected = step()) {
        fail(injected, false, "lock", directory_);
    }
    // flock belongs to the open file description, so each lock opens the folder anew. On dirFd_
    // itself, a second lock taken by this program would succeed at once instead of conflicting
    // with the first.
    const int fd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(errno, false, "lock", directory_);
    }
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        ::close(fd);
        if (error == EWOULDBLOCK && !wait) {
            // An empty lock tells the caller that the folder is held elsewhere.
            return {};
        }
        fail(error, false, "lock", directory_);
    }
    return FolderLock(fd);
}

FolderLock FileSystem::tryLockFolder() {
    return lock(false);
}

FolderLock FileSystem::lockFolder() {
    return lock(true);
}

// Gathers the regular files that ownerOf assigns to another process and isLeftOver accepts, then
// removes them and returns the names that really went. The unlinking waits until the listing is
// closed, so the folder is not changed while being read. A folder that cannot be listed gives an
// empty result, not an error.
std::vector<std::string> FileSystem::removeWorkFilesWhere(
    const std::function<std::optional<pid_t>(std::string_view)>& ownerOf,
    const std::function<bool(pid_t, const struct stat&)>& isLeftOver) {
    std::vector<std::string> removed;
    // closedir will close the descriptor given to fdopendir, so the listing needs one of its own
    // and not dirFd_.
    const int listing = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return removed;
    }
    DIR* folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return removed;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        const std::optional<pid_t> owner = ownerOf(name);
        struct stat st {};
        if (!owner || *owner == ::getpid() ||
            ::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            continue;
        }
        if (isLeftOver(*owner, st)) {
            stale.push_back(name);
        }
    }
    ::closedir(folder);
    // readdir promises no order; sorting makes the removals and the result predictable.
    std::sort(stale.begin(), stale.end());
    for (const std::string& name : stale) {
        note("remove", name);
        if (::unlinkat(dirFd_, name.c_str(), 0) == 0) {
            removed.push_back(name);
        }
    }
    return removed;
}

std::vector<std::string> FileSystem::removeStaleWorkFiles(
    const std::function<std::optional<pid_t>(std::string_view)>& ownerOf) {
    const auto now = std::chrono::system_clock::now();
    return removeWorkFilesWhere(ownerOf, [now](pid_t owner, const struct stat& st) {
        const auto changed = std::chrono::system_clock::from_time_t(st.st_mtime);
        // Both tests must hold: age alone would take a file from a slow process that is still
        // running.
        return now - changed >= STALE_WORK_FILE_AGE && processIsGone(owner);
    });
}

// Neither age nor process is checked, so the caller must know that `gone` has ended. Passing this
// process's own id removes nothing.
std::vector<std::string> FileSystem::removeWorkFilesOf(
    pid_t gone, const std::function<std::optional<pid_t>(std::string_view)>& ownerOf) {
    return removeWorkFilesWhere(ownerOf,
                                [gone](pid_t owner, const struct stat&) { return owner == gone; });
}

// Acts only on a name still registered. Errors are dropped, since this runs during clean-up, where
// nothing may be thrown.
void FileSystem::removeWorkFile(const std::string& name) noexcept {
    const std::unique_lock guard = work_->guard();
    if (work_->holds(name)) {
        ::unlinkat(dirFd_, name.c_str(), 0);
        work_->forget(name);
    }
}

bool FileSystem::isWorkFile(const std::string& name) const {
    const std::unique_lock guard = work_->guard();
    return work_->holds(name);
}

FileStatus FileSystem::status(const std::string& name) const {
    struct stat st {};
    FileStatus result;
    if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return result;
    }
    result.exists = true;
    result.symlink = S_ISLNK(st.st_mode);
    // A link is reported with its target's mode and size. One whose target cannot be reached still
    // exists but is not regular.
    if (result.symlink) {
        struct stat target {};
        if (::fstatat(dirFd_, name.c_str(), &target, 0) == 0) {
            st = target;
        }
    }
    result.regular = S_ISREG(st.st_mode);
    result.mode = st.st_mode & 07777;
    result.size = st.st_size;
    return result;
}

// If the folder's sync throws, the rename has already happened and the target holds the new
// content.
void FileSystem::putInPlace(const std::string& work, const std::string& target) {
    publish(work, target);
    syncDirectory();
}

bool FileSystem::putInPlaceUnlessTaken(const std::string& work, const std::string& target) {
    if (!renameNoReplace(work, target)) {
        return false;
    }
    syncDirectory();
    return true;
}

void FileSystem::replaceWith(const std::string& target, const void* data, std::size_t size) {
    const FileStatus old = status(target);
    // An existing regular file passes its permissions on; anything else gets 0644.
    const mode_t mode = (old.exists && old.regular) ? old.mode : 0644;
    std::string work;
    // Runs at least once, because `work` starts empty, and stops at the first free name: for
    // process 42 and target a.txt it tries .a.txt.work42-0, then .a.txt.work42-1.
    for (int attempt = 0; work.empty() || status(work).exists; ++attempt) {
        work = "." + target + ".work" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    }
    // Created with 0600 and given its final mode after the data, so other users cannot open it
    // half written.
    PendingFile pending(*this, work, target, 0600);
    pending.append(data, size);
    pending.setMode(mode);
    pending.putInPlace();
}

PendingFile::PendingFile(FileSystem& folder, std::string workName, std::string target, mode_t mode)
    : folder_(folder), work_(std::move(workName)), target_(std::move(target)) {
    fd_ = folder_.createFresh(work_, O_WRONLY, mode);
}

PendingFile::~PendingFile() {
    abandon();
}

void PendingFile::append(const void* data, std::size_t size) {
    try {
        folder_.writeAt(fd_, data, size, static_cast<std::int64_t>(size_), work_);
    } catch (const IoStop&) {
        // A failed write may have stored part of the data, so the whole work file is given up and
        // the object can take no more.
        abandon();
        throw;
    }
    size_ += size;
    // New data undo an earlier flush, so putInPlace() will sync again.
    flushed_ = false;
}

void PendingFile::setMode(mode_t mode) {
    try {
        folder_.setMode(fd_, mode, work_);
    } catch (const IoStop&) {
        abandon();
        throw;
    }
}

void PendingFile::flush() {
    try {
        folder_.sync(fd_, work_);
    } catch (const IoStop&) {
        abandon();
        throw;
    }
    flushed_ = true;
}

void PendingFile::putInPlace() {
    try {
        // The data must be on disk before the rename, or a crash could leave the target's name on
        // content that was never stored.
        if (!flushed_) {
            folder_.sync(fd_, work_);
        }
        // Cleared before the close, which releases the descriptor even when it throws; abandon()
        // would otherwise close the same number twice.
        const int closing = std::exchange(fd_, -1);
        folder_.close(closing, work_);
        // Once renamed it is no work file, so a failed flush of the folder leaves it.
        folder_.putInPlace(work_, target_);
    } catch (const IoStop&) {
        abandon();
        throw;
    }
    done_ = true;
}

// May run twice, on an error and again from the destructor: fd_ and done_ let each part happen
// once. After a successful putInPlace() it does nothing.
void PendingFile::abandon() noexcept {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    if (!done_) {
        folder_.removeWorkFile(work_);
        done_ = true;
    }
}

}  // namespace runtime
