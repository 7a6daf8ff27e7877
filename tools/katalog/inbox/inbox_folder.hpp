// The shop's inbox as a folder: the orders waiting in it and the done ones in made/ and
// failed/, when each arrived, the note beside a done one (the image it became, or why it
// failed), and the one rename that moves an order on. Where an order lies is its state:
// nothing else records it, so no crash can leave an order in two states.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace katalog::inbox {

enum class OrderState : std::uint8_t { New, Made, Failed };

inline constexpr std::string_view MADE_FOLDER = "made";
inline constexpr std::string_view FAILED_FOLDER = "failed";
// Beside a done order: "ivana.image" holds the image's path, "ivana.reason" the failure.
inline constexpr std::string_view IMAGE_NOTE = ".image";
inline constexpr std::string_view REASON_NOTE = ".reason";

struct InboxOrder {
    std::string name;  // "ivana.ta4": the reference the customer was given
    OrderState state = OrderState::New;
    std::filesystem::path path;  // where it lies now
    std::int64_t arrivedNs = 0;  // its modification time: a rename keeps it
    std::string note;            // the image's path, or the reason in words
};

std::string stateName(OrderState state);

// "ivana.ta4" and "IVANA.TA4" are orders; a name beginning with "." is a work file.
bool isOrderName(std::string_view name);

// Why the order at `path` is not to be read: a link, or not a regular file (a FIFO would
// hold up its reader, a device could be read for ever).
std::optional<std::string> notAnOrderFile(const std::filesystem::path& path);

// The note's name beside a done order: "ivana.ta4" → "ivana.reason".
std::string noteName(std::string_view orderName, OrderState state);

// Why `inbox` cannot be used: not there, not a folder, or made/ or failed/ something other
// than a folder of its own (a link could send the done orders anywhere).
std::optional<std::string> inboxProblem(const std::filesystem::path& inbox);

// Every order of the inbox, oldest first (then by name); the notes read.
std::vector<InboxOrder> findOrders(const std::filesystem::path& inbox);

// The folder of done orders of `state`, made when it is not there yet.
void makeStateFolder(const std::filesystem::path& inbox, OrderState state);

enum class MoveResult : std::uint8_t { Moved, NameTaken, Gone };

// Moves the waiting order `name` into made/ or failed/: the note first, flushed, then the
// order by one rename that never replaces a done order of the same name, then both folders
// flushed. Killed at any point, the order lies either in the inbox or moved, never both.
MoveResult moveOrder(const std::filesystem::path& inbox, const std::string& name, OrderState state,
                     const std::string& note);

}  // namespace katalog::inbox
