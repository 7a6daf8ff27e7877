// Which cells of the grid changed between two presented frames, as runs along the rows: what
// the terminal presenter sends, and nothing about how it sends them. Pure; no terminal here.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "screen/screen.hpp"

namespace runtime {

// Cells `column` .. `column + length - 1` of screen row `row` (all 1-based), to be written.
struct CellRun {
    int row = 1;
    int column = 1;
    int length = 0;
    friend bool operator==(const CellRun&, const CellRun&) = default;
};

// What a gap of unchanged cells between two runs costs: the bytes each character takes on
// this terminal, and the bytes of the cheapest cursor move over a gap. A gap that costs no
// more to send again than to move over, in the colours the run before it left, is sent.
struct GapCost {
    std::array<std::uint8_t, 256> glyphBytes{};
    int moveBytes = 0;
};

// The cells of the first `rows` rows that differ between `before` and `after`, as runs in
// screen order, left to right within a row; runs never span rows.
[[nodiscard]] std::vector<CellRun> changedRuns(const Screen& before, const Screen& after, int rows,
                                               const GapCost& gaps);

// Every cell of the first `rows` rows, one run a row: for a terminal whose screen is unknown.
[[nodiscard]] std::vector<CellRun> wholeRows(int rows);

}  // namespace runtime
