/*
 * Draws a box of four rows, top line, text, blank row and bottom line, using one buffer as wide as
 * the box for the three rows without text.
 */
#include "ui/message_box.hpp"

#include <algorithm>
#include <string>

#include "ui/colours.hpp"
#include "ui/frame.hpp"

namespace ui {

std::uint8_t messageBox(runtime::Console& console, int row, std::string_view text) {
    const int n = static_cast<int>(text.size());
    // Half the text and the two columns before it are taken from 40: 44 characters give column 16,
    // with the text from 17 and the right side at 61. Up to 75 characters keep the column at 1 or
    // more.
    const int column = 40 - n / 2 - 2;
    const auto reported = static_cast<std::uint8_t>(column & 0xFF);
    // The search draws a box before every record it examines: each line goes out as one text.
    std::string line(text.size() + 2, glyph::HORIZONTAL);
    auto frameLine = [&](int y, char left, char right) {
        line.front() = left;
        line.back() = right;
        console.gotoXY(column, y);
        console.writeText(line);
        console.writeLine();
    };
    console.gotoXY(column, row);
    setColours(console, FRAME);
    frameLine(row, glyph::TOP_LEFT, glyph::TOP_RIGHT);
    console.gotoXY(column, row + 1);
    console.writeChar(glyph::VERTICAL);
    console.writeText(text);
    console.writeChar(glyph::VERTICAL);
    console.writeLine();
    // Only the inside is refilled, as frameLine sets both ends on each call.
    std::fill(line.begin() + 1, line.end() - 1, ' ');
    frameLine(row + 2, glyph::VERTICAL, glyph::VERTICAL);
    std::fill(line.begin() + 1, line.end() - 1, glyph::HORIZONTAL);
    frameLine(row + 3, glyph::BOTTOM_LEFT, glyph::BOTTOM_RIGHT);
    setColours(console, PLAIN);
    console.progress();
    return reported;
}

}  // namespace ui
