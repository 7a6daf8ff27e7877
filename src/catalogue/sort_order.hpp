// The order Z puts a category in, with no file and no screen: the four sort keys, the key
// text built from a record, the order of two key texts, the exchange sort of one chunk, and
// a whole category sorted in memory exactly as Z leaves its file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "text/text.hpp"

namespace catalogue {

enum class SortKey : std::uint8_t { Name = 1, Code = 2, CdNumber = 3, Update = 4 };

inline constexpr int SORT_KEY_COUNT = 4;

using KeyText = runtime::Text<255>;
// Keys 1 to 3 take the field exactly as stored; key 4 is the update number in decimal,
// padded in front with spaces to 4 characters (so 0..9999 order by value).
KeyText sortKeyText(const CdRecord& record, SortKey key);
// Byte-wise, unsigned, a proper prefix first: is `a` greater than `b`?
bool keyGreater(const KeyText& a, const KeyText& b);

// The same key text without copying it, for the sort's many comparisons: keys 1 to 3 view
// the record's own field, key 4 is written into `digits`. Valid while both live.
struct UpdateDigits {
    std::array<char, 8> chars{};
};
std::string_view keyView(const CdRecord& record, SortKey key, UpdateDigits& digits);
bool keyGreater(std::string_view a, std::string_view b);
// Is the key text of `a` greater than that of `b`? The sort's one question.
bool recordGreater(const CdRecord& a, const CdRecord& b, SortKey key);

// Z sorts a category in chunks of this many records, each in memory, then merges them.
inline constexpr int SORT_CHUNK_RECORDS = 100;

// Exchange sort of the filled part of a chunk: every pair (i, j > i) is compared by key and
// swapped only when the first is strictly greater, so a chunk in order stays as it is and
// equal keys may change places (B x, B y, A gives A, y, x).
void sortChunk(std::span<CdRecord> chunk, SortKey key);

// The places of `records` in the order Z writes them: each chunk of SORT_CHUNK_RECORDS
// exchange-sorted, then the chunks merged with the record of the earlier chunk first on
// equal keys. Only one chunk is copied at a time, so a category served from memory is
// ordered without a second copy of it.
[[nodiscard]] std::vector<std::uint32_t> sortedOrder(std::span<const CdRecord> records,
                                                     SortKey key);

// The records themselves put in that order.
void sortRecords(std::span<CdRecord> records, SortKey key);

}  // namespace catalogue
