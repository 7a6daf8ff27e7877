/*
 * Walks the categories in number order and writes the formatted row of each marked record as it is
 * read, so no list of titles is built. The output stops for a key after each full page and once
 * more at the end.
 */
#include "listing/listing.hpp"

#include <string_view>

#include "platform/record_file.hpp"
#include "texts/texts.hpp"
#include "ui/colours.hpp"

namespace listing {

namespace {

constexpr std::string_view PROMPT = runtime::texts::PRESS_ANY_KEY;

void prompt(runtime::Console& console) {
    console.writeText(PROMPT);
    console.writeLine();
    console.readKey();
}

}  // namespace

void listMarked(runtime::Console& console, catalogue::CatalogueState& catalogue,
                const order::OrderState& order) {
    ui::setColours(console, ui::LISTING);
    console.clearWindow();
    // Rows, not screen lines, are counted, and the count runs on from one category into
    // the next.
    int pageCount = 0;
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        catalogue::forEachRecord(catalogue, c, [&](const catalogue::CdRecord& record) {
            if (!order::isMarked(order.tag, record.update.get(), c)) {
                return;
            }
            console.writeText(catalogue::formatRow(record).view());
            console.writeLine();
            // With 21 rows to a page, 50 marked titles pause after the 21st and the 42nd, and the
            // last 8 wait at the closing prompt.
            if (++pageCount == LISTING_PAGE_ROWS) {
                pageCount = 0;
                prompt(console);
                console.clearWindow();
            }
        });
    }
    prompt(console);
}

}  // namespace listing
