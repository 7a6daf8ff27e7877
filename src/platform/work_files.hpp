// The work files the program has made in its folder and not yet put in place or removed,
// held where the thread that ends the program on SIGTERM or SIGHUP, and the handler of a
// fatal signal, can remove them. It knows names only; what is in the files is their
// writers'.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

class WorkFiles {
  public:
    static constexpr std::size_t SLOTS = 8;
    static constexpr std::size_t NAME_BYTES = 256;

    // Takes its own descriptor of the folder the names are relative to.
    explicit WorkFiles(int directoryFd);
    ~WorkFiles();
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;

    // Held while a work file is made, renamed or removed, so that the ending thread never
    // comes between the step on disk and the change here.
    [[nodiscard]] std::unique_lock<std::mutex> guard() { return std::unique_lock(mutex_); }

    // The caller holds guard(). False when every slot is taken or the name is too long.
    bool add(const std::string& name);
    void forget(const std::string& name);
    [[nodiscard]] bool holds(const std::string& name) const;

    // Removes every file still held and keeps the guard from then on, so that nothing new
    // is made while the program ends.
    void removeAllForEnd();
    // The same from a fatal signal's handler, with async-signal-safe calls and no guard:
    // the thread that faulted may hold it. A name being added or forgotten at that moment
    // is removed or not; either way no other file is.
    void removeAllFromSignal() noexcept;

  private:
    struct Slot {
        std::atomic<bool> used{false};  // set once the name is whole, read by a handler
        std::array<char, NAME_BYTES> name{};
    };
    int directoryFd_ = -1;
    std::mutex mutex_;
    std::array<Slot, SLOTS> slots_{};
};

// A process id written in decimal in a work file's name; empty for anything else.
std::optional<pid_t> processIdFrom(std::string_view digits);

// The process that made a work file of FileSystem::replaceWith (".data1a.cd.work4711-0",
// ".narudzba.ta4.work4711-2"), read from its name; empty for any other name.
std::optional<pid_t> replacementWorkFileOwner(std::string_view name);

// True only when no process of that id runs on this machine: a live one, or one this
// process may not signal, is taken for the work file's owner.
bool processIsGone(pid_t pid);

}  // namespace runtime
