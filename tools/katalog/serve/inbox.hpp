// The shop's inbox for orders sent from the web page: each order a fresh tag file under a
// name made from the customer's base name (a number added when it is taken), written whole
// to a work file and renamed into place without ever replacing a file, within a cap on the
// files and bytes the folder holds, counted from the folder itself at every order (so an
// inbox the shop has emptied takes orders again, and servers sharing it keep one count).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace katalog::serve {

struct InboxLimits {
    std::size_t maxFiles = 1000;
    std::int64_t maxBytes = 64LL * 1024 * 1024;
};

enum class InboxResult : std::uint8_t { Stored, Full, Failed };

struct InboxReceipt {
    InboxResult result = InboxResult::Failed;
    std::string name;   // the name the shop has the order under
    std::string error;  // why it failed, for the shop's log (never for the customer)
};

// "ivana" stays "ivana"; anything but letters, digits, "-" and "_" becomes "_", so the name
// can never leave the folder or hide (a leading "."), and a leading "-" becomes "_" so the
// name never reads as an option; an empty name becomes "narudzba".
[[nodiscard]] std::string inboxBaseName(std::string_view customerBase);

// What the inbox holds towards its limits: the orders, and the work files of servers still
// writing one.
struct InboxHoldings {
    std::size_t files = 0;
    std::int64_t bytes = 0;
};

class Inbox {
  public:
    using FailureLog = std::function<void(std::string_view)>;

    // Removes the work files of servers that are gone (killed while writing an order).
    Inbox(std::unique_ptr<runtime::FileSystem> files, InboxLimits limits);
    ~Inbox();
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    InboxReceipt store(std::string_view customerBase, std::string_view bytes);
    [[nodiscard]] InboxHoldings holdings();
    // Where a failed store is told, with its error.
    void setFailureLog(FailureLog log) { failureLog_ = std::move(log); }

  private:
    InboxReceipt storeLocked(std::string_view customerBase, std::string_view bytes);

    std::mutex mutex_;
    std::unique_ptr<runtime::FileSystem> files_;
    InboxLimits limits_;
    int folderFd_ = -1;  // locked while an order is counted and stored, against other servers
    std::uint64_t serial_ = 0;
    FailureLog failureLog_;
};

}  // namespace katalog::serve
