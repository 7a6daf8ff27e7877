#include "katalog/serve/inbox.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "runtime/io_stop.hpp"

namespace katalog::serve {

namespace {

constexpr int MAX_NUMBER = 9999;

bool plainByte(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '_';
}

}  // namespace

std::string inboxBaseName(std::string_view customerBase) {
    std::string name;
    for (const char ch : customerBase) {
        name += plainByte(ch) ? ch : '_';
    }
    return name.empty() ? std::string("narudzba") : name;
}

Inbox::Inbox(std::unique_ptr<runtime::FileSystem> files, InboxLimits limits)
    : files_(std::move(files)), limits_(limits) {
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(files_->directory(), failure)) {
        std::error_code statFailure;
        if (entry.is_regular_file(statFailure) && entry.path().extension() == ".ta4") {
            ++filesHeld_;
            bytesHeld_ += static_cast<std::int64_t>(entry.file_size(statFailure));
        }
    }
}

InboxReceipt Inbox::store(std::string_view customerBase, std::string_view bytes) {
    const std::lock_guard guard(mutex_);
    if (filesHeld_ >= limits_.maxFiles ||
        bytesHeld_ + static_cast<std::int64_t>(bytes.size()) > limits_.maxBytes) {
        return {InboxResult::Full, {}};
    }
    const std::string base = inboxBaseName(customerBase);
    const std::string work =
        ".incoming-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_) + ".part";
    int fd = -1;
    try {
        fd = files_->open(work, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        files_->writeAt(fd, bytes.data(), bytes.size(), 0, work);
        files_->sync(fd, work);
        const int written = fd;
        fd = -1;
        files_->close(written, work);
        for (int number = 1; number <= MAX_NUMBER; ++number) {
            const std::string name =
                base + (number == 1 ? std::string() : "-" + std::to_string(number)) + ".ta4";
            if (files_->putInPlaceUnlessTaken(work, name)) {
                ++filesHeld_;
                bytesHeld_ += static_cast<std::int64_t>(bytes.size());
                return {InboxResult::Stored, name};
            }
        }
    } catch (const runtime::IoStop&) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    try {
        files_->erase(work);
    } catch (const runtime::IoStop&) {
        // Never made, or already gone.
    }
    return {InboxResult::Failed, {}};
}

}  // namespace katalog::serve
