#include "browser/message_box.hpp"

#include <array>

namespace browser {

std::uint8_t messageBox(runtime::Console& console, int row, std::string_view text) {
    const int n = static_cast<int>(text.size());
    const int column = 40 - n / 2 - 2;
    const auto reported = static_cast<std::uint8_t>(column & 0xFF);
    auto frameLine = [&](int y, char left, char fill, char right) {
        console.gotoXY(column, y);
        console.writeChar(left);
        for (int i = 0; i < n; ++i) {
            console.writeChar(fill);
        }
        console.writeChar(right);
        console.writeLine();
    };
    console.gotoXY(column, row);
    console.setTextBackground(1);
    console.setTextColor(15);
    frameLine(row, glyph::TOP_LEFT, glyph::HORIZONTAL, glyph::TOP_RIGHT);
    console.gotoXY(column, row + 1);
    console.writeChar(glyph::VERTICAL);
    console.writeText(text);
    console.writeChar(glyph::VERTICAL);
    console.writeLine();
    frameLine(row + 2, glyph::VERTICAL, ' ', glyph::VERTICAL);
    frameLine(row + 3, glyph::BOTTOM_LEFT, glyph::HORIZONTAL, glyph::BOTTOM_RIGHT);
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
    console.setWindow(10, 7, 56, 15);
    console.clearWindow();
    console.setTextBackground(4);
    console.setTextColor(15);
    for (std::size_t i = 0; i < HELP_LINES.size(); ++i) {
        console.writeText(HELP_LINES[i]);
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
