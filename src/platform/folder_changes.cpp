#include "platform/folder_changes.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace runtime {

FolderChanges::FolderChanges(const std::string& directory, std::chrono::milliseconds recheck)
    : recheck_(recheck) {
    notices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Every way a file in it can come, go or change; a change to the folder itself (its
    // removal, a mount over it) ends the watch, and with it the saving.
    constexpr std::uint32_t EVENTS = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                     IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;
    if (notices_ >= 0 && wake_ >= 0 &&
        ::inotify_add_watch(notices_, directory.c_str(), EVENTS) >= 0) {
        watching_ = true;
        watcher_ = std::thread([this] { watch(); });
    }
}

FolderChanges::~FolderChanges() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        watcher_.join();
    }
    if (notices_ >= 0) {
        ::close(notices_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

std::uint64_t FolderChanges::count() {
    if (!watching_) {
        return count_.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    return count_.load(std::memory_order_acquire);
}

void FolderChanges::watch() {
    std::array<pollfd, 2> waits{{{notices_, POLLIN, 0}, {wake_, POLLIN, 0}}};
    std::array<char, 4096> drained{};
    for (;;) {
        const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(recheck_.count()));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (waits[1].revents != 0) {
            return;
        }
        // Drained before the count moves: a notice after that moves it again.
        bool gone = false;
        ssize_t got = 0;
        while ((got = ::read(notices_, drained.data(), drained.size())) > 0) {
            for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
                inotify_event event{};
                std::memcpy(&event, drained.data() + at, sizeof event);
                gone = gone || (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
                at += sizeof event + event.len;
            }
        }
        // A notice, or the time to look again in any case.
        count_.fetch_add(1, std::memory_order_acq_rel);
        if (gone) {
            break;
        }
    }
    // No more notices: every look counts as a change from now on.
    watching_ = false;
}

}  // namespace runtime
