#include "search/search.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/row_match.hpp"
#include "texts/texts.hpp"
#include "ui/colours.hpp"
#include "ui/line_editor.hpp"
#include "ui/message_box.hpp"

namespace search {

namespace {

constexpr int PROMPT_ROW = 13;
constexpr int FIELD_ROW = 15;
constexpr std::string_view PROMPT = runtime::texts::ASK_SEARCH;
using runtime::texts::NOT_FOUND;
using runtime::texts::SEARCHING;

// The box's blank row holds the last text in brackets and the new one typed after it. Each
// gets half of what the brackets leave of the row, so a new text of full length fits beside
// any earlier one and the typing never reaches the frame.
constexpr std::size_t SEARCH_TEXT_MAX_LENGTH = (PROMPT.size() - 2) / 2;

// Asks for the text with the last one shown in brackets. The text to look for, folded (the
// last one again for an empty answer), or nothing when the user pressed Esc.
std::optional<std::string> askText(runtime::Console& console, const SearchState& state) {
    const std::uint8_t boxCol = ui::messageBox(console, PROMPT_ROW, PROMPT);
    console.gotoXY(boxCol + 1, FIELD_ROW);
    console.writeChar('[');
    console.writeText(state.lastSearch.view());
    console.writeChar(']');
    console.gotoXY(boxCol + static_cast<int>(state.lastSearch.size()) + 3, FIELD_ROW);
    ui::EditResult typed = ui::editLine(console, SEARCH_TEXT_MAX_LENGTH);
    if (typed.escaped) {
        return std::nullopt;
    }
    std::string wanted = typed.text.empty() ? state.lastSearch.str() : std::move(typed.text);
    ui::setColours(console, ui::PLAIN);
    console.clearWindow();
    return catalogue::foldedSearchText(wanted);
}

// The first record from `idx` on whose row holds `wanted`, a box drawn before each look.
std::optional<std::int32_t> findFrom(runtime::Console& console,
                                     catalogue::CatalogueState& catalogue, int cat,
                                     std::int32_t idx, std::string_view wanted) {
    runtime::RecordFile& file = catalogue.dataFile[cat];
    // The last whole record is the end: bytes of a trailing partial record are never read.
    const std::int32_t count = catalogue::recordCount(catalogue, cat);
    bool found = false;
    do {
        ui::messageBox(console, PROMPT_ROW, SEARCHING);
        seekRecord(file, idx);
        if (idx >= 0 && idx < count) {
            readRecord(file, &catalogue.cur);
            ++idx;
            found =
                catalogue::rowContainsFolded(catalogue::formatRow(catalogue.cur).view(), wanted);
        } else {
            break;
        }
    } while (!found && idx < count);
    if (!found) {
        return std::nullopt;
    }
    return idx - 1;
}

}  // namespace

void searchText(runtime::Console& console, catalogue::CatalogueState& catalogue,
                ui::BrowseState& browse, SearchState& state) {
    const std::optional<std::string> wanted = askText(console, state);
    if (!wanted) {
        return;
    }
    const std::optional<std::int32_t> hit =
        findFrom(console, catalogue, browse.cat, ui::cursorIndex(browse) + 1, *wanted);
    if (hit) {
        browse.list.count = catalogue::recordCount(catalogue, browse.cat);
        ui::showRecord(browse.list, *hit);
    } else {
        ui::messageBox(console, PROMPT_ROW, NOT_FOUND);
        console.readKey();
        console.clearWindow();
    }
    state.lastSearch = *wanted;
}

}  // namespace search
