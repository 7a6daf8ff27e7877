// The four sort keys, their display names, the key text built from a record, the order
// of two key texts, and the X command that steps the key of the category on screen.
#pragma once

#include <array>
#include <cstdint>

#include "catalogue/cd_record.hpp"
#include "runtime/text.hpp"

namespace browser {
struct Program;
}

namespace sort {

enum class SortKey : std::uint8_t { Name = 1, Code = 2, CdNumber = 3, Update = 4 };

struct SortState {
    std::array<std::uint8_t, 4> sortBy{};         // [1..3], a SortKey each
    std::array<runtime::Text<15>, 5> sortName{};  // [1..4]
};

// Names and keys as start-up sets them: every category sorted by name.
void initSortKeys(SortState& sort);

using KeyText = runtime::Text<255>;
KeyText sortKeyText(const catalogue::CdRecord& record, SortKey key);
// Byte-wise, unsigned, a proper prefix first: is `a` greater than `b`?
bool keyGreater(const KeyText& a, const KeyText& b);

void nextSortKey(browser::Program& program);

}  // namespace sort
