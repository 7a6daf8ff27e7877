#include "search/search.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "browser/line_editor.hpp"
#include "browser/message_box.hpp"
#include "browser/program.hpp"
#include "catalogue/category_files.hpp"

namespace search {

namespace {

constexpr int PROMPT_ROW = 13;
constexpr int FIELD_ROW = 15;
constexpr std::string_view PROMPT = "Unesite podatak koji zelite traziti (ENTER trazi ponovo):";
constexpr std::string_view SEARCHING = " Trazim, pricekajte trenutak ";
constexpr std::string_view NOT_FOUND = "  Podatak nije nadjen!  ";

// The box's blank row holds the last text in brackets and the new one typed after it. Each
// gets half of what the brackets leave of the row, so a new text of full length fits beside
// any earlier one and the typing never reaches the frame.
constexpr std::size_t SEARCH_TEXT_MAX_LENGTH = (PROMPT.size() - 2) / 2;

}  // namespace

bool rowContainsUpCased(std::string_view rowText, std::string_view upperWanted) {
    std::array<char, catalogue::RowText::MAX_LENGTH> upper{};
    const std::size_t length = std::min(rowText.size(), upper.size());
    std::transform(rowText.begin(), rowText.begin() + static_cast<std::ptrdiff_t>(length),
                   upper.begin(), runtime::upCase);
    const std::string_view row(upper.data(), length);
    return !upperWanted.empty() && row.find(upperWanted) != std::string_view::npos;
}

PageAt pageShowing(std::int32_t found, std::int32_t count) {
    // A category shorter than a page keeps its first record on row 1, as the list does.
    const std::int32_t lastTop = std::max<std::int32_t>(0, count - browser::PAGE_ROWS);
    const std::int32_t top = std::min(found, lastTop);
    return {top, static_cast<std::uint8_t>(found - top + 1)};
}

void searchText(browser::Program& program) {
    runtime::Console& console = program.console;
    SearchState& state = program.search;
    browser::BrowseState& browse = program.browse;
    catalogue::CatalogueState& catalogue = program.catalogue;

    state.boxCol = browser::messageBox(console, PROMPT_ROW, PROMPT);
    console.gotoXY(state.boxCol + 1, FIELD_ROW);
    console.writeChar('[');
    console.writeText(state.lastSearch.view());
    console.writeChar(']');
    console.gotoXY(state.boxCol + static_cast<int>(state.lastSearch.size()) + 3, FIELD_ROW);
    browser::EditResult typed = browser::editLine(console, SEARCH_TEXT_MAX_LENGTH);
    if (typed.escaped) {
        return;
    }
    std::string wanted = typed.text.empty() ? state.lastSearch.str() : std::move(typed.text);
    console.setTextBackground(8);
    console.setTextColor(7);
    console.clearWindow();
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), runtime::upCase);

    const int cat = browse.cat;
    runtime::RecordFile& file = catalogue.dataFile[cat];
    // The last whole record is the end: bytes of a trailing partial record are never read.
    const std::int32_t count = catalogue::recordCount(catalogue, cat);
    std::int32_t idx = browse.top + browse.row;
    bool found = false;
    do {
        state.boxCol = browser::messageBox(console, PROMPT_ROW, SEARCHING);
        runtime::seekRecord(file, idx);
        if (idx >= 0 && idx < count) {
            runtime::readRecord(file, &catalogue.cur);
            ++idx;
            found = rowContainsUpCased(catalogue::formatRow(catalogue.cur).view(), wanted);
        } else {
            break;
        }
    } while (!found && idx < count);

    if (found) {
        const PageAt page = pageShowing(idx - 1, count);
        browse.top = page.top;
        browse.row = page.row;
    } else {
        state.boxCol = browser::messageBox(console, PROMPT_ROW, NOT_FOUND);
        console.readKey();
        console.clearWindow();
    }
    state.lastSearch = wanted;
}

}  // namespace search
