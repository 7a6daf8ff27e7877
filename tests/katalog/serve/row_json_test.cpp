// The page's rows written by table must read as the plain way writes them: each text through
// the code page's conversion, then escaped; each number as to_string spells it.
#include "katalog/serve/row_json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "order/tag_block.hpp"
#include "text/cp437.hpp"

namespace {

using katalog::serve::appendRowJson;
using katalog::serve::rowJsonBound;

// The reference for one text: conversion to UTF-8 first, escaping after it. The bytes of a
// converted letter are all 0x80 or above, so the escaping passes them through untouched.
std::string plainString(std::string_view cp437) {
    std::string out = "\"";
    for (const char ch : runtime::cp437ToUtf8(cp437)) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The keys stand in the order appendRowJson must write them, because the test compares text and
// not parsed objects. `markable` asks the mark table whether it has a place for this update
// number.
std::string plainRow(const catalogue::CdRecord& r, std::size_t position, std::uint32_t index) {
    return "{\"name\":" + plainString(r.name.view()) + ",\"code\":" + plainString(r.code.view()) +
           ",\"disks\":" + std::to_string(r.disks.get()) +
           ",\"sizeKb\":" + std::to_string(r.sizeKb.get()) +
           ",\"cdNumber\":" + plainString(r.cdNumber.view()) +
           ",\"directory\":" + plainString(r.directory.view()) +
           ",\"update\":" + std::to_string(r.update.get()) +
           ",\"markable\":" + (order::MarkTable::holds(r.update.get(), 1) ? "true" : "false") +
           ",\"position\":" + std::to_string(position) + ",\"index\":" + std::to_string(index) +
           "}";
}

// `first + count` may reach 256 at most; beyond that the cast would start over at byte 0.
std::string bytesFrom(int first, int count) {
    std::string out;
    for (int b = first; b < first + count; ++b) {
        out += static_cast<char>(b);
    }
    return out;
}

// The texts are std::string because some cases contain zero bytes, which would end a C string
// early.
struct RowCase {
    const char* what;
    std::string name;
    std::string code;
    std::string cdNumber;
    std::string directory;
    std::int16_t disks;
    std::int32_t sizeKb;
    std::int16_t update;
};

std::vector<RowCase> hostileRows() {
    const std::string every = bytesFrom(0, 256);
    std::vector<RowCase> cases = {
        {"plain", "Naslov 1", "C1", "12", "\\D1", 1, 650, 1},
        {"empty fields", "", "", "", "", 0, 0, 0},
        {"quotes and backslashes", "\"a\\\"b\\\\\"", "\\\"\\\"", "\"", "\\\\\\\\", 2, 3, 4},
        {"control bytes", bytesFrom(0, 32), bytesFrom(8, 8), std::string(1, '\0'),
         bytesFrom(0x7f, 1) + "\r\n\t", 1, 1, 1},
        {"code page letters", bytesFrom(0x80, 40), bytesFrom(0xf8, 8), bytesFrom(0xb0, 15),
         bytesFrom(0xdb, 34), 1, 1, 1},
        {"script and markup", "</script><script>alert(1)</script>", "<b>&amp;", "\u2028",
         "'; DROP TABLE", 1, 1, 1},
        {"numbers at their ends", "n", "c", "1", "d", std::numeric_limits<std::int16_t>::min(),
         std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int16_t>::max()},
        {"numbers at their other ends", "n", "c", "1", "d",
         std::numeric_limits<std::int16_t>::max(), std::numeric_limits<std::int32_t>::max(), -1},
    };
    // Every byte of the code page in every field, 40, 8, 15 and 34 at a time.
    for (std::size_t at = 0; at < every.size(); at += 40) {
        // Seven rows, with `at` from 0 to 240. Each modulus is 256 less the field's width, so
        // substr can always deliver a full field: at 240 the directory starts at 240 % 222 = 18.
        // The name has no modulus, and its last piece is the 16 bytes left.
        cases.push_back({"every byte", every.substr(at, 40), every.substr(at % 248, 8),
                         every.substr(at % 241, 15), every.substr(at % 222, 34), 1, 1,
                         static_cast<std::int16_t>(at)});
    }
    return cases;
}

catalogue::CdRecord recordOf(const RowCase& c) {
    catalogue::CdRecord record;
    record.name.assign(c.name);
    record.code.assign(c.code);
    record.cdNumber.assign(c.cdNumber);
    record.directory.assign(c.directory);
    record.disks.set(c.disks);
    record.sizeKb.set(c.sizeKb);
    record.update.set(c.update);
    return record;
}

// Two checks that do not lean on each other: the text must equal plainRow's, and a JSON parser
// must read the converted name and directory back from it.
TEST(RowJson, EveryHostileRowReadsAsThePlainWayWritesIt) {
    std::uint32_t index = 0;
    for (const RowCase& c : hostileRows()) {
        SCOPED_TRACE(c.what);
        const catalogue::CdRecord record = recordOf(c);
        // Grows much faster than the index, 3000009 for index 3, so that swapping the two numbers
        // would show from the second row on.
        const std::size_t position = index * 1000003ULL;
        // Written after other text, as a page's rows are, into a buffer with no room spare.
        std::string out = "[";
        out.shrink_to_fit();
        appendRowJson(out, record, position, index);
        EXPECT_EQ(out, "[" + plainRow(record, position, index));
        // The bound covers the row alone, so the "[" written before it is taken off. A row longer
        // than its bound would overrun whatever room a caller set aside by it.
        EXPECT_LE(out.size() - 1, rowJsonBound(record));
        // Skips the "[", which is never closed here and would make the parse throw.
        const nlohmann::json parsed = nlohmann::json::parse(out.substr(1));
        EXPECT_EQ(parsed["name"], runtime::cp437ToUtf8(record.name.view()));
        EXPECT_EQ(parsed["directory"], runtime::cp437ToUtf8(record.directory.view()));
        ++index;
    }
}

TEST(RowJson, ALengthPastTheFieldReadsOnlyTheField) {
    catalogue::CdRecord record;
    // Forty quotes fill the name and are escaped to 80 characters. With the length byte then set
    // to 255, a writer that trusted it would run on into the fields behind the name.
    record.name.assign(std::string(40, '"'));
    record.name.length = 255;
    record.code.length = 200;
    std::string out;
    appendRowJson(out, record, 0, 0);
    // plainRow takes its texts through view(), so both ways have to stop at the end of the field.
    EXPECT_EQ(out, plainRow(record, 0, 0));
}

}  // namespace
