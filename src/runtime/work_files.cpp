/*
 * Keeps the names of unfinished work files in a fixed table, so that a signal handler can walk it
 * without allocating. A slot's flag decides whether its name counts: add() fills the name before
 * setting it, and both removal methods unlink the flagged names relative to the duplicated
 * descriptor.
 */
#include "runtime/work_files.hpp"

#include <fcntl.h>
#include <unistd.h>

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
    // The terminating zero needs a byte too, so 255 characters is the longest name that fits.
    if (name.size() >= NAME_BYTES) {
        return false;
    }
    for (Slot& slot : slots_) {
        if (!slot.used) {
            std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
            // Set last, with release order, so that a handler that sees the flag also sees the
            // whole name.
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
        // Clears the flag before the unlink, so a repeated call skips this name.
        if (slot.used.exchange(false, std::memory_order_acquire)) {
            ::unlinkat(directoryFd_, slot.name.data(), 0);
        }
    }
}

}  // namespace runtime
