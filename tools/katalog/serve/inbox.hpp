// The shop's inbox for orders sent from the web page: each order a fresh tag file under a
// name made from the customer's base name (a number added when it is taken), written whole
// to a work file and renamed into place without ever replacing a file, within a cap on the
// files and bytes the inbox may hold.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/file_system.hpp"

namespace katalog::serve {

struct InboxLimits {
    std::size_t maxFiles = 1000;
    std::int64_t maxBytes = 64LL * 1024 * 1024;
};

enum class InboxResult : std::uint8_t { Stored, Full, Failed };

struct InboxReceipt {
    InboxResult result = InboxResult::Failed;
    std::string name;  // the name the shop has the order under
};

// "ivana" stays "ivana"; anything but letters, digits, "-" and "_" becomes "_", so the name
// can never leave the folder or hide (a leading "."); an empty name becomes "narudzba".
[[nodiscard]] std::string inboxBaseName(std::string_view customerBase);

class Inbox {
  public:
    // Counts what the folder holds already towards the limits.
    Inbox(std::unique_ptr<runtime::FileSystem> files, InboxLimits limits);

    InboxReceipt store(std::string_view customerBase, std::string_view bytes);

  private:
    std::mutex mutex_;
    std::unique_ptr<runtime::FileSystem> files_;
    InboxLimits limits_;
    std::size_t filesHeld_ = 0;
    std::int64_t bytesHeld_ = 0;
    std::uint64_t serial_ = 0;
};

}  // namespace katalog::serve
