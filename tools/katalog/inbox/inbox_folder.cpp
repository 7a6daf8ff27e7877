/*
 * Reads the state of each order from the folder it lies in and moves finished orders on.
 * findOrders gathers the inbox, made/ and failed/ into one sorted list, reading the note beside
 * each done order. moveOrder works the other way: it makes the state folder if needed, writes the
 * note, renames the order and flushes both folders, and that sequence is what keeps a crash
 * harmless. inboxProblem checks beforehand that the folders are real ones, since makeStateFolder
 * accepts whatever already bears the name.
 */
#include "katalog/inbox/inbox_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>

#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"

namespace katalog::inbox {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;

// Folds only A to Z, so the locale plays no part. The length test must come first, or the start of
// the compared tail would lie before the text; for "IVANA.TA4" the tail starts at 9 - 4 = 5 and is
// ".TA4".
bool endsWithCaseless(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<long>(ending.size()),
                      [](char a, char b) {
                          const auto lower = [](char ch) {
                              return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a')
                                                            : ch;
                          };
                          return lower(a) == lower(b);
                      });
}

// Meant for the done states: New would also give failed/.
std::string_view folderOf(OrderState state) {
    return state == OrderState::Made ? MADE_FOLDER : FAILED_FOLDER;
}

// Nanoseconds since the epoch: 12 s and 5 ns become 12'000'000'005. lstat takes a link's own time
// rather than its target's, and an entry that cannot be examined gets 0 and so sorts as very old.
std::int64_t modifiedNs(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * NS_PER_SECOND + st.st_mtim.tv_nsec;
}

// A note is a few lines the program wrote itself; a longer file is not read whole.
std::string readNote(const fs::path& path) {
    constexpr std::size_t MAX_NOTE = 64 * 1024;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (!in) {
        return text;
    }
    text.resize(MAX_NOTE);
    in.read(text.data(), static_cast<std::streamsize>(MAX_NOTE));
    // A file shorter than the limit ends the read early, and gcount tells how many bytes are real;
    // the rest of the buffer is only filler.
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Takes off the newline moveOrder adds, so the note comes back as it was given.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

void addOrdersOf(const fs::path& folder, OrderState state, std::vector<InboxOrder>& orders) {
    std::error_code failure;
    // With the error code, a folder that cannot be opened gives an empty range: made/ and failed/
    // need not exist before the first order is done.
    for (const auto& entry : fs::directory_iterator(folder, failure)) {
        const std::string name = entry.path().filename().string();
        std::error_code kind;
        // Only directories are passed over. A link to a file, a dangling link or a FIFO with an
        // order's name is still listed, and notAnOrderFile can tell why it is not to be read.
        if (!isOrderName(name) || entry.is_directory(kind)) {
            continue;
        }
        InboxOrder order;
        order.name = name;
        order.state = state;
        order.path = entry.path();
        order.arrivedNs = modifiedNs(entry.path());
        if (state != OrderState::New) {
            order.note = readNote(folder / noteName(name, state));
        }
        orders.push_back(std::move(order));
    }
}

// What stands at `path` when it is not a folder of its own.
std::optional<std::string> notAFolder(const fs::path& path, bool mayBeMissing) {
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(path, failure);
    // Tested before `failure`, because a missing path may set the error code as well and would
    // then be reported as unreadable.
    if (status.type() == fs::file_type::not_found) {
        return mayBeMissing ? std::nullopt : std::optional<std::string>("is not there");
    }
    if (failure) {
        return "cannot be read: " + failure.message();
    }
    if (status.type() == fs::file_type::symlink) {
        return "is a link, not a folder of its own";
    }
    if (status.type() != fs::file_type::directory) {
        return "is not a folder";
    }
    return std::nullopt;
}

void syncFolder(runtime::FileSystem& folder) {
    folder.syncDirectory();
}

// An order the shop moved back from failed/ to try again leaves its old reason there; once
// it is made, the reason tells of nothing.
void forgetOldReason(const fs::path& inbox, const std::string& name) {
    std::error_code failure;
    fs::remove(inbox / FAILED_FOLDER / noteName(name, OrderState::Failed), failure);
}

}  // namespace

std::string stateName(OrderState state) {
    switch (state) {
        case OrderState::New:
            return "new";
        case OrderState::Made:
            return "made";
        case OrderState::Failed:
            return "failed";
    }
    // Reached only by a value outside the three enumerators.
    return "new";
}

bool isOrderName(std::string_view name) {
    return !name.empty() && name.front() != '.' && endsWithCaseless(name, ".ta4");
}

std::optional<std::string> notAnOrderFile(const fs::path& path) {
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(path, failure);
    switch (status.type()) {
        case fs::file_type::regular:
            return std::nullopt;
        case fs::file_type::symlink:
            return "the order is a link, not a file of its own";
        case fs::file_type::fifo:
            return "the order is a FIFO, not a file";
        case fs::file_type::block:
        case fs::file_type::character:
            return "the order is a device, not a file";
        case fs::file_type::socket:
            return "the order is a socket, not a file";
        case fs::file_type::not_found:
            return "the order is gone";
        // Covers directories, and also a status that could not be read at all.
        default:
            return "the order is not a file";
    }
}

std::string noteName(std::string_view orderName, OrderState state) {
    // Cuts by length, so the ending's case does not matter: "IVANA.TA4" gives "IVANA". The name
    // must have passed isOrderName.
    const std::string stem(orderName.substr(0, orderName.size() - std::string_view(".ta4").size()));
    return stem + std::string(state == OrderState::Made ? IMAGE_NOTE : REASON_NOTE);
}

std::optional<std::string> inboxProblem(const fs::path& inbox) {
    // The inbox itself may be a link to the shop's folder; what is under it may not.
    std::error_code failure;
    if (!fs::exists(inbox, failure)) {
        return "the inbox " + inbox.string() + " is not there";
    }
    if (!fs::is_directory(inbox, failure)) {
        return "the inbox " + inbox.string() + " is not a folder";
    }
    for (const OrderState state : {OrderState::Made, OrderState::Failed}) {
        const fs::path folder = inbox / folderOf(state);
        // Missing is fine here, as makeStateFolder creates the folder when the first order needs
        // it.
        if (const auto problem = notAFolder(folder, true)) {
            return folder.string() + " " + *problem + ": the done orders are kept there";
        }
    }
    return std::nullopt;
}

std::vector<InboxOrder> findOrders(const fs::path& inbox) {
    std::vector<InboxOrder> orders;
    addOrdersOf(inbox, OrderState::New, orders);
    addOrdersOf(inbox / MADE_FOLDER, OrderState::Made, orders);
    addOrdersOf(inbox / FAILED_FOLDER, OrderState::Failed, orders);
    std::sort(orders.begin(), orders.end(), [](const InboxOrder& a, const InboxOrder& b) {
        // The state breaks the last tie, since one name can lie in several folders with the same
        // time; New comes before Made, and Made before Failed.
        return std::tie(a.arrivedNs, a.name, a.state) < std::tie(b.arrivedNs, b.name, b.state);
    });
    return orders;
}

void makeStateFolder(const fs::path& inbox, OrderState state) {
    const fs::path folder = inbox / folderOf(state);
    if (::mkdir(folder.c_str(), 0755) == 0) {
        // Flushes the inbox so that the new folder's own entry survives a power loss.
        runtime::FileSystem top(inbox.string());
        syncFolder(top);
        return;
    }
    if (errno != EEXIST) {
        // Saved at once, because building the message string may change errno.
        const int error = errno;
        runtime::ioStop(runtime::ioErrorCode(error, true), "mkdir " + folder.string(), error);
    }
}

MoveResult moveOrder(const fs::path& inbox, const std::string& name, OrderState state,
                     const std::string& note) {
    // Has to come first: `done` below is opened on this folder.
    makeStateFolder(inbox, state);
    runtime::FileSystem top(inbox.string());
    if (!top.status(name).exists) {
        return MoveResult::Gone;
    }
    const std::string folder(folderOf(state));
    runtime::FileSystem done((inbox / folder).string());
    // Checked before the note is written, so that the note of a done order with this name is not
    // overwritten.
    if (done.status(name).exists) {
        return MoveResult::NameTaken;
    }
    // A note left by a run killed before its rename is written over: it belongs to no order.
    const std::string text = note + "\n";
    done.replaceWith(noteName(name, state), text.data(), text.size());
    // Another process may take the name after the check above; the rename itself decides.
    if (!top.renameNoReplace(name, folder + "/" + name)) {
        return MoveResult::NameTaken;
    }
    // The destination goes first: with only the inbox flushed, a power loss could keep the removal
    // and lose the new entry.
    syncFolder(done);
    syncFolder(top);
    if (state == OrderState::Made) {
        forgetOldReason(inbox, name);
    }
    return MoveResult::Moved;
}

}  // namespace katalog::inbox
