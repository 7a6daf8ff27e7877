/*
 * Carries out file operations relative to one directory descriptor held for the object's lifetime.
 * The counted operations go through step() before or around their system call, and a failure,
 * injected or real, leaves through fail() as an IoStop. status() stands outside this: it is not
 * counted and reports through its result. replaceWith() builds on the others, and the order of its
 * steps is what keeps the target whole.
 */
#include "runtime/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "runtime/io_stop.hpp"

namespace runtime {

// When this throws, the destructor does not run, and there is no descriptor to release. The open
// here is not counted by step().
FileSystem::FileSystem(const std::string& directory) : directory_(directory) {
    dirFd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        // Saved first, because building the message string below may change errno.
        const int error = errno;
        ioStop(ioErrorCode(error, false), "open directory " + directory, error);
    }
}

FileSystem::~FileSystem() {
    if (dirFd_ >= 0) {
        ::close(dirFd_);
    }
}

// The count goes up before the comparison, so failAt = 1 hits the first operation. Only the call
// whose number equals failAt fails; later ones go ahead. A plan error of 0 injects nothing, since
// callers read 0 as leave to proceed.
int FileSystem::step() {
    ++operations_;
    if (delay_.count() > 0) {
        std::this_thread::sleep_for(delay_);
    }
    if (plan_.failAt && *plan_.failAt == operations_) {
        return plan_.error;
    }
    return 0;
}

void FileSystem::fail(int error, bool writing, const std::string& what, const std::string& name) {
    ioStop(ioErrorCode(error, writing), what + " " + name, error);
}

int FileSystem::open(const std::string& name, int flags, mode_t mode) {
    if (const int injected = step()) {
        fail(injected, false, "open", name);
    }
    const int fd = ::openat(dirFd_, name.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) {
        fail(errno, false, "open", name);
    }
    return fd;
}

// Returns fewer bytes than asked only at the end of the file: 100 bytes wanted at offset 60 of a
// 100-byte file give 40, and an offset at or past the end gives 0. The caller must compare the
// result with the size it needs.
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

// Returns only when all bytes are written; a partial pwrite continues from where it stopped. A
// failure midway leaves the earlier part in the file.
void FileSystem::writeAt(int fd, const void* buffer, std::size_t size, std::int64_t offset,
                         const std::string& name) {
    if (const int injected = step()) {
        fail(injected, true, "write", name);
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(fd, static_cast<const char*>(buffer) + done, size - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, true, "write", name);
        }
        // No errno goes with a write of nothing, so it has its own code; going round again could
        // loop without end.
        if (n == 0) {
            ioStop(IO_WRITE_SHORT, "write " + name);
        }
        done += static_cast<std::size_t>(n);
    }
}

void FileSystem::truncate(int fd, std::int64_t size, const std::string& name) {
    if (const int injected = step()) {
        fail(injected, true, "truncate", name);
    }
    if (::ftruncate(fd, size) != 0) {
        fail(errno, true, "truncate", name);
    }
}

void FileSystem::sync(int fd, const std::string& name) {
    if (const int injected = step()) {
        fail(injected, true, "sync", name);
    }
    if (::fsync(fd) != 0) {
        fail(errno, true, "sync", name);
    }
}

void FileSystem::setMode(int fd, mode_t mode, const std::string& name) {
    if (const int injected = step()) {
        fail(injected, false, "chmod", name);
    }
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

// The descriptor is really closed even when a fault is injected, so a planned failure leaks
// nothing. After this call, thrown or not, the caller must not use or close fd again.
void FileSystem::close(int fd, const std::string& name) {
    const int injected = step();
    const int rc = ::close(fd);
    if (injected) {
        fail(injected, false, "close", name);
    }
    // On Linux an interrupted close has already released the descriptor, and a retry could close
    // one that another open has since received.
    if (rc != 0 && errno != EINTR) {
        fail(errno, false, "close", name);
    }
}

void FileSystem::erase(const std::string& name) {
    if (const int injected = step()) {
        fail(injected, false, "erase", name);
    }
    if (::unlinkat(dirFd_, name.c_str(), 0) != 0) {
        fail(errno, false, "erase", name);
    }
}

void FileSystem::rename(const std::string& from, const std::string& to) {
    if (const int injected = step()) {
        fail(injected, false, "rename", from);
    }
    if (::renameat(dirFd_, from.c_str(), dirFd_, to.c_str()) != 0) {
        fail(errno, false, "rename", from);
    }
}

// Both names must exist. The three errno values tested are taken as no support for swapping and
// give false; others throw.
bool FileSystem::exchange(const std::string& a, const std::string& b) {
    if (const int injected = step()) {
        fail(injected, false, "rename", a);
    }
    if (::renameat2(dirFd_, a.c_str(), dirFd_, b.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            return false;
        }
        fail(errno, false, "rename", a);
    }
    return true;
}

void FileSystem::syncDirectory() {
    if (const int injected = step()) {
        fail(injected, true, "sync", directory_);
    }
    if (::fsync(dirFd_) != 0) {
        fail(errno, true, "sync", directory_);
    }
}

FileStatus FileSystem::status(const std::string& name) const {
    struct stat st {};
    FileStatus result;
    // Any error here, not just a missing name, gives the default result with exists false.
    if (::fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return result;
    }
    result.exists = true;
    result.symlink = S_ISLNK(st.st_mode);
    // For a link, type, mode and size come from what it points to. A dangling link keeps its own
    // data, so it exists but is not regular.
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

// On success this counts seven operations: open, write, chmod, sync, close, rename, directory
// sync. A fault at the sixth leaves the old target and removes the work file; one at the seventh
// throws although the target already has the new content.
void FileSystem::replaceWith(const std::string& target, const void* data, std::size_t size) {
    const FileStatus old = status(target);
    const mode_t mode = (old.exists && old.regular) ? old.mode : 0644;
    std::string work;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        work = "." + target + ".work" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (status(work).exists) {
            continue;
        }
        // O_EXCL refuses a file that appeared since the check above. Mode 0600 keeps the data from
        // other users until setMode gives the final bits, which fchmod applies without the umask.
        fd = open(work, O_WRONLY | O_CREAT | O_EXCL, 0600);
    }
    try {
        writeAt(fd, data, size, 0, work);
        setMode(fd, mode, work);
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on incomplete content.
        sync(fd, work);
        const int closing = fd;
        // Cleared before the close, so that the handler does not close the same descriptor twice
        // if close() throws.
        fd = -1;
        close(closing, work);
        rename(work, target);
        // The work name is gone once renamed, so a failing directory sync has nothing to remove.
        work.clear();
        syncDirectory();
    } catch (const IoStop&) {
        // Cleanup calls the system directly: it is not counted, cannot meet the fault plan and
        // cannot replace the exception in flight.
        if (fd >= 0) {
            ::close(fd);
        }
        if (!work.empty()) {
            ::unlinkat(dirFd_, work.c_str(), 0);
        }
        throw;
    }
}

}  // namespace runtime
