// The four sort keys, their display names, the key text built from a record, the order
// of two key texts, and the X command that steps the key of the category on screen.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "catalogue/cd_record.hpp"
#include "runtime/text.hpp"

namespace sort {

enum class SortKey : std::uint8_t { Name = 1, Code = 2, CdNumber = 3, Update = 4 };

inline constexpr int SORT_KEY_COUNT = 4;

struct SortState {
    std::array<std::uint8_t, 4> sortBy{};         // [1..3], a SortKey each
    std::array<runtime::Text<15>, 5> sortName{};  // [1..4]
};

// Names and keys as start-up sets them: every category sorted by name.
void initSortKeys(SortState& sort);

// The key of a category as the sort reads it.
[[nodiscard]] inline SortKey categoryKey(const SortState& sort, int category) {
    return static_cast<SortKey>(sort.sortBy[static_cast<std::size_t>(category)]);
}

using KeyText = runtime::Text<255>;
// Keys 1 to 3 take the field exactly as stored; key 4 is the update number in decimal,
// padded in front with spaces to 4 characters (so 0..9999 order by value).
KeyText sortKeyText(const catalogue::CdRecord& record, SortKey key);
// Byte-wise, unsigned, a proper prefix first: is `a` greater than `b`?
bool keyGreater(const KeyText& a, const KeyText& b);

// The same key text without copying it, for the sort's many comparisons: keys 1 to 3 view
// the record's own field, key 4 is written into `digits`. Valid while both live.
struct UpdateDigits {
    std::array<char, 8> chars{};
};
std::string_view keyView(const catalogue::CdRecord& record, SortKey key, UpdateDigits& digits);
bool keyGreater(std::string_view a, std::string_view b);
// Is the key text of `a` greater than that of `b`? The sort's one question.
bool recordGreater(const catalogue::CdRecord& a, const catalogue::CdRecord& b, SortKey key);

// X: the key of the category steps 1, 2, 3, 4, 1...
void nextSortKey(SortState& sort, int category);

}  // namespace sort
