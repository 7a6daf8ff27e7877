/*
 * Keeps the names of unfinished work files in fixed slots, so that they can be removed when the
 * program ends, even from a signal handler that may neither lock nor allocate. Writers add and
 * forget names under guard(); the two removal methods unlink what is left, relative to the
 * folder's descriptor. The free functions read the owner's process id out of a work file's name
 * and tell whether that process still runs.
 */
#include "platform/work_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace runtime {

WorkFiles::WorkFiles(int directoryFd) : directoryFd_(::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0)) {}

WorkFiles::~WorkFiles() {
    if (directoryFd_ >= 0) {
        ::close(directoryFd_);
    }
}

bool WorkFiles::add(const std::string& name) {
    if (holds(name)) {
        return true;
    }
    // 255 bytes at most, leaving room for the closing zero that unlinkat needs.
    if (name.size() >= NAME_BYTES) {
        return false;
    }
    for (Slot& slot : slots_) {
        if (!slot.used) {
            std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
            // Release order makes the name visible before the flag, so a handler that sees the
            // flag finds the whole name.
            slot.used.store(true, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void WorkFiles::forget(const std::string& name) {
    for (Slot& slot : slots_) {
        if (slot.used && name == slot.name.data()) {
            slot.used.store(false, std::memory_order_release);
        }
    }
}

bool WorkFiles::holds(const std::string& name) const {
    for (const Slot& slot : slots_) {
        if (slot.used && name == slot.name.data()) {
            return true;
        }
    }
    return false;
}

void WorkFiles::removeAllForEnd() {
    // Never unlocked, so later guard() calls block. The caller must not hold the guard itself.
    mutex_.lock();
    for (Slot& slot : slots_) {
        if (slot.used && directoryFd_ >= 0) {
            ::unlinkat(directoryFd_, slot.name.data(), 0);
        }
        slot.used = false;
    }
}

}  // namespace runtime

namespace runtime {

void WorkFiles::removeAllFromSignal() noexcept {
    if (directoryFd_ < 0) {
        return;
    }
    for (Slot& slot : slots_) {
        // The exchange claims the slot, so a second pass does not unlink the name again.
        if (slot.used.exchange(false, std::memory_order_acquire)) {
            ::unlinkat(directoryFd_, slot.name.data(), 0);
        }
    }
}

std::optional<pid_t> replacementWorkFileOwner(std::string_view name) {
    // In ".data1a.cd.work4711-0" the mark is at 10, the rest is "4711-0", and the id read is 4711.
    // A mark below 2 would leave no file name after the leading dot.
    const std::size_t mark = name.rfind(".work");
    if (name.size() < 2 || name.front() != '.' || mark == std::string_view::npos || mark < 2) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(mark + 5);
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) {
        return std::nullopt;
    }
    const std::string_view attempt = rest.substr(dash + 1);
    if (!std::all_of(attempt.begin(), attempt.end(),
                     [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return std::nullopt;
    }
    return processIdFrom(rest.substr(0, dash));
}

std::optional<pid_t> processIdFrom(std::string_view digits) {
    // Nine digits at most: every id the kernel hands out, and no overflow.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return std::nullopt;
    }
    pid_t value = 0;
    for (const char ch : digits) {
        value = value * 10 + (ch - '0');
    }
    return value > 0 ? std::optional<pid_t>(value) : std::nullopt;
}

bool processIsGone(pid_t pid) {
    // Signal 0 only tests for the process. Ids of 0 and below address groups, so they are refused
    // first.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace runtime
