/*
 * Draws a framed notice and a key-help window straight onto the console, in code page 437 line
 * characters. Both set their own colours and end on the same resting pair, so the caller's earlier
 * colours are lost. The notice returns without reading a key, leaving any wait to its caller; the
 * help window blocks for one.
 */
#include "browser/message_box.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace browser {

std::uint8_t messageBox(runtime::Console& console, int row, std::string_view text) {
    const int n = static_cast<int>(text.size());
    // Half the text and the left side are taken off the middle: 10 characters give 40 - 5 - 2 =
    // 33, so the box spans columns 33 to 44. Texts over 75 characters give a column below 1.
    const int column = 40 - n / 2 - 2;
    const auto reported = static_cast<std::uint8_t>(column & 0xFF);
    // The search draws a box before every record it examines: each line goes out as one text.
    std::string line(text.size() + 2, glyph::HORIZONTAL);
    // Sets only the two end characters; the fill between them must be put into the shared line
    // before each call.
    auto frameLine = [&](int y, char left, char right) {
        line.front() = left;
        line.back() = right;
        console.gotoXY(column, y);
        console.writeText(line);
        console.writeLine();
    };
    console.gotoXY(column, row);
    console.setTextBackground(1);
    console.setTextColor(15);
    frameLine(row, glyph::TOP_LEFT, glyph::TOP_RIGHT);
    console.gotoXY(column, row + 1);
    console.writeChar(glyph::VERTICAL);
    console.writeText(text);
    console.writeChar(glyph::VERTICAL);
    console.writeLine();
    std::fill(line.begin() + 1, line.end() - 1, ' ');
    frameLine(row + 2, glyph::VERTICAL, glyph::VERTICAL);
    std::fill(line.begin() + 1, line.end() - 1, glyph::HORIZONTAL);
    frameLine(row + 3, glyph::BOTTOM_LEFT, glyph::BOTTOM_RIGHT);
    console.setTextBackground(8);
    console.setTextColor(7);
    console.progress();
    return reported;
}

namespace {

// The nine lines of the help window, in code page 437.
constexpr std::array<std::string_view, 9> HELP_LINES = {
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "F1 - POMOC"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
    "\xB3  S - SNIMI         ESC - IZADI             \xB3",
    "\xB3  A - SNIMI KAO     SPACE - OBILJEZI        \xB3",
    "\xB3  F - NADI          1 - IGRE                \xB3",
    "\xB3  L - UCITAJ        2 - PROGRAMI            \xB3",
    "\xB3  C - RESETIRAJ     3 - CD APLIKACIJE/IGRE  \xB3",
    "\xB3  X - TIP SORTA     Z - SORTIRAJ            \xB3",
    "\xB3     W - ISPIS SVIH IZABRANIH I/P/C         \xB3",
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xD9",
};

}  // namespace

void showHelp(runtime::Console& console) {
    console.setTextBackground(8);
    console.setTextColor(7);
    // Nine rows for the nine lines, and 47 columns for their 46 characters, so no line wraps.
    console.setWindow(10, 7, 56, 15);
    console.clearWindow();
    console.setTextBackground(4);
    console.setTextColor(15);
    for (std::size_t i = 0; i < HELP_LINES.size(); ++i) {
        console.writeText(HELP_LINES[i]);
        // A line end after the last line would scroll the top border out of the window.
        if (i + 1 < HELP_LINES.size()) {
            console.writeLine();
        }
    }
    console.setTextBackground(8);
    console.setTextColor(7);
    console.readKey();
    console.setWindow(1, 1, 80, 25);
}

}  // namespace browser
