/*
 * Composes the help window fully in memory, then paints it row by row and blocks until a key is
 * read. Texts are laid into blank body rows first, so a bad position throws before the console is
 * touched. What lay beneath the window is not kept, so redrawing it falls to the caller.
 */
#include "ui/help_window.hpp"

#include <array>
#include <string>

#include "texts/texts.hpp"
#include "ui/colours.hpp"
#include "ui/frame.hpp"

namespace ui {

namespace {

constexpr std::string_view TITLE = runtime::texts::HELP_TITLE;
constexpr int WINDOW_LEFT = 10;
constexpr int WINDOW_TOP = 7;
// Columns 10 to 56 are 47 wide, one more than the 46 of a framed row.
constexpr int WINDOW_RIGHT = 56;
constexpr int WINDOW_BOTTOM = 15;

std::string titleLine() {
    // For a title of 10 in 44 columns, 17 rules go on each side; an odd remainder goes right.
    const auto before = static_cast<std::size_t>(HELP_BODY_WIDTH - TITLE.size()) / 2;
    const std::size_t after = HELP_BODY_WIDTH - TITLE.size() - before;
    std::string line(1, glyph::TOP_LEFT);
    line.append(before, glyph::HORIZONTAL);
    line.append(TITLE);
    line.append(after, glyph::HORIZONTAL);
    line.push_back(glyph::TOP_RIGHT);
    return line;
}

}  // namespace

void showHelpWindow(runtime::Console& console, std::span<const HelpText> texts) {
    std::array<std::string, HELP_BODY_LINES> body;
    body.fill(std::string(HELP_BODY_WIDTH, ' '));
    for (const HelpText& text : texts) {
        body.at(static_cast<std::size_t>(text.line - 1))
            .replace(static_cast<std::size_t>(text.column), text.text.size(), text.text);
    }
    constexpr RuledLine<HELP_BODY_WIDTH + 2> BOTTOM{
        glyph::BOTTOM_LEFT, glyph::HORIZONTAL, glyph::BOTTOM_RIGHT, {HELP_BODY_WIDTH}};
    static_assert(BOTTOM.filled());

    setColours(console, PLAIN);
    console.setWindow(WINDOW_LEFT, WINDOW_TOP, WINDOW_RIGHT, WINDOW_BOTTOM);
    console.clearWindow();
    setColours(console, BANNER);
    console.writeText(titleLine());
    console.writeLine();
    for (const std::string& line : body) {
        console.writeChar(glyph::VERTICAL);
        console.writeText(line);
        console.writeChar(glyph::VERTICAL);
        console.writeLine();
    }
    // No line break follows, since this is already the window's ninth and last row.
    console.writeText(BOTTOM.view());
    setColours(console, PLAIN);
    console.readKey();
    console.setWindow(1, 1, runtime::SCREEN_COLUMNS, runtime::SCREEN_ROWS);
}

}  // namespace ui
