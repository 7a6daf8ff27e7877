// The search's small copy of a row gives back the very row text the search folds, whatever
// the fields overflow; the folding itself in a table.
#include "katalog/serve/core_adapter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace {

namespace serve = katalog::serve;
using testing_support::makeRecord;

// Each record goes two ways: appendFoldedRow writes the full folded text, appendFoldedPieces the
// small copy, and foldedRowOf must rebuild the first from the second byte for byte.
TEST(ServeSearchRows, ThePiecesMakeTheFoldedRowTextWhateverOverflows) {
    // The second record fills its texts to 40, 8, 15 and 34 characters and has numbers of the
    // greatest printed width; the third is empty throughout; the fourth mixes code page letters
    // with a control byte.
    const catalogue::CdRecord records[] = {
        makeRecord({.name = "Dark Racer", .update = 1}),
        makeRecord({.name = std::string(40, 'n'),
                    .code = "ABCDEFGH",
                    .disks = -32768,
                    .sizeKb = -2147483647,
                    .cdNumber = std::string(15, '9'),
                    .directory = std::string(34, 'd'),
                    .update = 2}),
        makeRecord({.name = "",
                    .code = "",
                    .disks = 0,
                    .sizeKb = 0,
                    .cdNumber = "",
                    .directory = "",
                    .update = 3}),
        makeRecord({.name = std::string("M\x81ller \x01 caf\x82"),
                    .code = "x\x84y",
                    .cdNumber = "CD033",
                    .directory = "\\GAMES\\STARKNI",
                    .update = 4}),
    };
    for (const catalogue::CdRecord& record : records) {
        std::string row;
        serve::appendFoldedRow(record, row);
        std::string pieces;
        serve::appendFoldedPieces(record, pieces);
        EXPECT_EQ(serve::foldedRowOf(pieces).view(), row) << record.name.str();
        // The copy may be at most five bytes longer than the row it stands for.
        EXPECT_LT(pieces.size(), row.size() + 6);
    }
}

TEST(ServeSearchRows, TextsFoldToThePlainCapitalsTheRowsFoldTo) {
    struct Case {
        const char* typed;
        std::string folded;
    };
    // A query comes in as UTF-8 and ends in the rows' single bytes. "Đ" grows into the two letters
    // "DJ", "½" becomes its code page byte AB, and "Ж", which code page 437 lacks, disappears,
    // leaving the same empty text as no query.
    const Case cases[] = {
        {"muller", "MULLER"},
        {"Müller", "MULLER"},
        {"Čarobnjak", "CAROBNJAK"},
        {"Đurđica", "DJURDJICA"},
        {"a[b]!", "A[B]!"},
        {"½", "\xAB"},
        {"☺", "\x01"},
        {"Ж", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serve::foldedQuery(c.typed), c.folded) << c.typed;
    }
    std::string row;
    // The stored byte 0x81 and the typed "ü" have to meet in the same plain U, or typing "Müller"
    // would miss this record. The name opens the row, so six characters are enough.
    serve::appendFoldedRow(makeRecord({.name = std::string("M\x81ller"), .update = 1}), row);
    EXPECT_EQ(row.substr(0, 6), "MULLER");
}

// The page reads its keys from the terminal's own table, the scan-code keys among them.
TEST(CommandTable, TheServerHandsOutTheTerminalsRequestsWithTheirKeyNames) {
    // Filled in the loop but compared after it: without a "save" request the checks inside would
    // not run at all, and the empty list is what fails the test.
    std::vector<std::string> saveKeys;
    for (const requests::Request& request : serve::commandTable()) {
        if (request.name == "save") {
            for (const requests::Key& key : request.keys) {
                saveKeys.emplace_back(key.name);
            }
            EXPECT_EQ(request.help, "S - SNIMI");
            EXPECT_EQ(request.hint, "S");
        }
    }
    EXPECT_EQ(saveKeys, (std::vector<std::string>{"S", "s", "Delete"}));
}

}  // namespace
