// What a save writes and what a load takes, decided once for every front end: whether a
// save asks the questions, the block it writes from the order and the answers, the verdict
// on a file read back, and the order a load leaves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "order/questions.hpp"
#include "order/tag_block.hpp"

namespace order {

// A save asks the four questions unless the customer's data were saved with this order
// (`saved` 1); A clears `saved` first so that it always asks.
[[nodiscard]] inline bool saveAsks(const TagBlock& tag) {
    return tag.saved != 1;
}

// The block a save writes: the order as it stands, with the answers as typed and `saved` 1
// when the save asked, then the telephone's checksum and the file name cut at its first ".".
// A loaded order is no exception: what was asked is what is written, under the name typed.
[[nodiscard]] TagBlock savedBlock(const TagBlock& tag, const std::optional<Answers>& answers);

enum class LoadVerdict : std::uint8_t {
    Valid,     // a whole block whose telephone checksum holds: the load takes it
    NotValid,  // a whole block whose checksum does not hold: taken only when forced
    Short,     // less than a block: never taken
};

// The verdict on a file that held `blockBytes` of a block; `block` unscrambled.
[[nodiscard]] LoadVerdict loadVerdict(std::size_t blockBytes, const TagBlock& block);

// Whether a text reads as a save writes it: no length past its field and no control byte.
template <std::size_t N>
[[nodiscard]] bool isTagText(const runtime::Text<N>& text) {
    constexpr char FIRST_PRINTABLE = 0x20;
    constexpr char DELETE = 0x7F;
    return text.length <= N && std::ranges::none_of(text.view(), [](char ch) {
               return (ch >= 0 && ch < FIRST_PRINTABLE) || ch == DELETE;
           });
}

// Whether all four texts of a block read as a save writes them. `block` unscrambled.
[[nodiscard]] bool holdsTagTexts(const TagBlock& block);

// The order after a load of `block` whose marked records hold `usedKb`: the file's order,
// counted as unchanged since.
void takeLoadedOrder(OrderState& order, const TagBlock& block, std::int64_t usedKb);
// The order after a forced load (capital L on a block that is not valid): the file's block,
// the marks counted as unchanged; the total shown stays the one before, and the order does
// not count as loaded.
void takeForcedOrder(OrderState& order, const TagBlock& block);

}  // namespace order
