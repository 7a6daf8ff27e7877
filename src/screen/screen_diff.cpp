#include "screen/screen_diff.hpp"

#include <algorithm>

namespace runtime {

namespace {

// Whether the unchanged cells after[from .. to) of one row are cheaper to send again than to
// move over: all in the colours of the cell before them, so no colour change is needed.
bool gapWorthSending(const Screen& after, int row, int from, int to, const GapCost& gaps) {
    const std::uint8_t attr = after.at(from - 1, row).attr;
    int bytes = 0;
    for (int x = from; x < to; ++x) {
        const Cell& cell = after.at(x, row);
        if (cell.attr != attr) {
            return false;
        }
        bytes += gaps.glyphBytes[cell.ch];
        if (bytes > gaps.moveBytes) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<CellRun> changedRuns(const Screen& before, const Screen& after, int rows,
                                 const GapCost& gaps) {
    std::vector<CellRun> runs;
    const int lastRow = std::clamp(rows, 0, SCREEN_ROWS);
    for (int y = 1; y <= lastRow; ++y) {
        bool open = false;
        for (int x = 1; x <= SCREEN_COLUMNS; ++x) {
            if (before.at(x, y) == after.at(x, y)) {
                continue;
            }
            if (open) {
                CellRun& last = runs.back();
                const int gapStart = last.column + last.length;
                if (gapStart == x || gapWorthSending(after, y, gapStart, x, gaps)) {
                    last.length = x - last.column + 1;
                    continue;
                }
            }
            runs.push_back({y, x, 1});
            open = true;
        }
    }
    return runs;
}

std::vector<CellRun> wholeRows(int rows) {
    std::vector<CellRun> runs;
    const int lastRow = std::clamp(rows, 0, SCREEN_ROWS);
    runs.reserve(static_cast<std::size_t>(lastRow));
    for (int y = 1; y <= lastRow; ++y) {
        runs.push_back({y, 1, SCREEN_COLUMNS});
    }
    return runs;
}

}  // namespace runtime
