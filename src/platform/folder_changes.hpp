// What tells a reader of a folder that it may have changed, without asking for each file on
// every read: a count the kernel's notices of the folder move (inotify), and that also moves
// once every `recheck` whatever happened, since a folder shared over the network tells of no
// change made on another machine. A reader that saw the count at a value and found its files
// as it held them need not look again until the count moves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace runtime {

class FolderChanges {
  public:
    // Watches `directory` on a thread of its own; without notices (no inotify, or too many
    // watches) the count moves on every look, and nothing is saved.
    explicit FolderChanges(const std::string& directory,
                           std::chrono::milliseconds recheck = std::chrono::seconds(1));
    ~FolderChanges();
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // The count now, never 0. Read it before looking at the files: a change while they are
    // looked at then moves it past what the reader saw. A change is counted once its notice
    // is taken, moments after it is made.
    [[nodiscard]] std::uint64_t count();

  private:
    void watch();

    std::atomic<std::uint64_t> count_{1};  // 0 is no reader's count
    int notices_ = -1;                     // the inotify descriptor
    int wake_ = -1;                        // an eventfd that ends the watch
    std::atomic<bool> watching_{false};
    std::chrono::milliseconds recheck_;
    std::thread watcher_;
};

}  // namespace runtime
