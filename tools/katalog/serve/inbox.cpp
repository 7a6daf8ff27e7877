/*
 * Stores each web order as a new file in a folder that several servers may share. store takes the
 * process's mutex and then the folder's flock, and storeLocked counts the folder, writes a hidden
 * work file, syncs and closes it, and gives it the first free name. The constructor clears work
 * files whose process is gone, using the pid in their names. The count comes from the folder each
 * time, so the one number kept in memory is the serial for work file names.
 */
#include "katalog/serve/inbox.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/io_stop.hpp"

namespace katalog::serve {

namespace {

// The bare name counts as number 1, so the added numbers run from -2 to -9999.
constexpr int MAX_NUMBER = 9999;
// inboxBaseName lets no dot through, so an order's name can't be mistaken for a work file's.
constexpr std::string_view WORK_PREFIX = ".incoming-";
constexpr std::string_view WORK_SUFFIX = ".part";

// Plain ASCII ranges, so the locale plays no part; a letter of two UTF-8 bytes becomes two
// underscores.
bool plainByte(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '_';
}

// The process a work file ".incoming-PID-N.part" belongs to; 0 for any other name.
pid_t workFileOwner(std::string_view name) {
    if (!name.starts_with(WORK_PREFIX) || !name.ends_with(WORK_SUFFIX)) {
        return 0;
    }
    const std::string_view rest = name.substr(WORK_PREFIX.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // For ".incoming-412-3.part" the pid is 412 and end points at the "-" after it. Reading *end
    // stays inside the name, as parsing stops at the dot of ".part" at the latest. Zero and
    // negative numbers are refused because kill takes them for process groups.
    if (error != std::errc() || end == rest.data() || *end != '-' || pid <= 0) {
        return 0;
    }
    return pid;
}

bool running(pid_t pid) {
    // Signal 0 delivers nothing and just tests for the process; EPERM means it exists but belongs
    // to another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The folder's lock, shared by every server on the inbox: the count and the store it
// allows are one step.
class FolderFlock {
  public:
    explicit FolderFlock(int fd) : fd_(fd) {
        // Waits for as long as another holder has the lock, and starts again when a signal
        // interrupts the wait.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderFlock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
        }
    }
    // A copy would release the lock while the first object still counts on it.
    FolderFlock(const FolderFlock&) = delete;
    FolderFlock& operator=(const FolderFlock&) = delete;

  private:
    int fd_;
};

}  // namespace

// For example "../a b" becomes "___a_b".
std::string inboxBaseName(std::string_view customerBase) {
    std::string name;
    for (const char ch : customerBase) {
        name += plainByte(ch) ? ch : '_';
    }
    if (!name.empty() && name.front() == '-') {
        name.front() = '_';
    }
    return name.empty() ? std::string("narudzba") : name;
}

Inbox::Inbox(std::unique_ptr<runtime::FileSystem> files, InboxLimits limits)
    : files_(std::move(files)), limits_(limits) {
    folderFd_ = ::open(files_->directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The sweep runs under the same lock as store, so it does not overlap another server's count.
    const FolderFlock lock(folderFd_);
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(files_->directory(), failure)) {
        const std::string name = entry.path().filename().string();
        const pid_t owner = workFileOwner(name);
        if (owner != 0 && !running(owner)) {
            // A file that can't be removed is left, and holdings goes on counting it.
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

Inbox::~Inbox() {
    if (folderFd_ >= 0) {
        ::close(folderFd_);
    }
}

// Takes no lock itself, because storeLocked calls it with mutex_ already held. Subfolders are not
// entered, so an order moved to made/ or failed/ no longer counts.
InboxHoldings Inbox::holdings() {
    InboxHoldings held;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(files_->directory(), failure)) {
        std::error_code statFailure;
        const std::string name = entry.path().filename().string();
        const bool counted = entry.path().extension() == ".ta4" || workFileOwner(name) != 0;
        if (counted && entry.is_regular_file(statFailure)) {
            ++held.files;
            held.bytes += static_cast<std::int64_t>(entry.file_size(statFailure));
        }
    }
    return held;
}

InboxReceipt Inbox::store(std::string_view customerBase, std::string_view bytes) {
    // Both locks are needed: threads of this Inbox share one descriptor, on which flock would not
    // hold them apart. The failure log is called with both held, so it must not call store.
    const std::lock_guard guard(mutex_);
    const FolderFlock lock(folderFd_);
    InboxReceipt receipt = storeLocked(customerBase, bytes);
    if (receipt.result == InboxResult::Failed && failureLog_) {
        failureLog_("inbox: an order for " + inboxBaseName(customerBase) +
                    ".ta4 was not stored: " + receipt.error);
    }
    return receipt;
}

InboxReceipt Inbox::storeLocked(std::string_view customerBase, std::string_view bytes) {
    const InboxHoldings held = holdings();
    // With maxFiles 1000 the order that finds 999 files is taken and the next is Full; reaching
    // maxBytes exactly is still allowed.
    if (held.files >= limits_.maxFiles ||
        held.bytes + static_cast<std::int64_t>(bytes.size()) > limits_.maxBytes) {
        return {InboxResult::Full, {}, {}};
    }
    const std::string base = inboxBaseName(customerBase);
    // The pid comes first because workFileOwner reads it from there.
    const std::string work = std::string(WORK_PREFIX) + std::to_string(::getpid()) + "-" +
                             std::to_string(++serial_) + std::string(WORK_SUFFIX);
    int fd = -1;
    // This message stands if the loop below runs out of names; an IoStop replaces it.
    std::string error =
        "every name up to " + base + "-" + std::to_string(MAX_NUMBER) + ".ta4 is taken";
    try {
        fd = files_->open(work, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        files_->writeAt(fd, bytes.data(), bytes.size(), 0, work);
        // The bytes are synced before the file gets its order name, so the shop does not find a
        // half-written order.
        files_->sync(fd, work);
        const int written = fd;
        // Cleared before the close, so that if close throws, the handler below does not close the
        // same descriptor again.
        fd = -1;
        files_->close(written, work);
        for (int number = 1; number <= MAX_NUMBER; ++number) {
            const std::string name =
                base + (number == 1 ? std::string() : "-" + std::to_string(number)) + ".ta4";
            // A reference once given stays the order's when the shop has made it.
            if (files_->status("made/" + name).exists || files_->status("failed/" + name).exists) {
                continue;
            }
            // False means the name is taken, and the next number is tried.
            if (files_->putInPlaceUnlessTaken(work, name)) {
                return {InboxResult::Stored, name, {}};
            }
        }
    } catch (const runtime::IoStop& stop) {
        error = stop.message();
        if (stop.systemError() != 0) {
            error += std::string(" (") + std::strerror(stop.systemError()) + ")";
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Reached on failure alone; a work file left behind would count towards the limits.
    try {
        files_->erase(work);
    } catch (const runtime::IoStop&) {
        // Never made, or already gone.
    }
    return {InboxResult::Failed, {}, error};
}

}  // namespace katalog::serve
