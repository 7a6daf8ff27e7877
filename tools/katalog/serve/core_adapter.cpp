#include "katalog/serve/core_adapter.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "catalogue/category_files.hpp"
#include "order/marking.hpp"
#include "order/tag_codec.hpp"
#include "runtime/cp437.hpp"
#include "runtime/transliterate.hpp"
#include "sort/category_sort.hpp"
#include "sort/sort_keys.hpp"

namespace katalog::serve {

namespace {

// The record's place in its file rides in the bytes no part of the system reads, so the
// terminal's own chunk sort can be run on copies and the order read back from them.
void putPlace(catalogue::CdRecord& record, std::uint32_t place) {
    std::memcpy(record.unused.data(), &place, sizeof place);
}

std::uint32_t placeOf(const catalogue::CdRecord& record) {
    std::uint32_t place = 0;
    std::memcpy(&place, record.unused.data(), sizeof place);
    return place;
}

// A code page 437 byte as the search compares it: a..z and the accented letters as capitals.
char foldByte(char byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (b >= 0x80) {
        const char plain = runtime::cp437ToAscii(b);
        if ((plain >= 'a' && plain <= 'z') || (plain >= 'A' && plain <= 'Z')) {
            return runtime::upCase(plain);
        }
        return byte;
    }
    return runtime::upCase(byte);
}

}  // namespace

std::vector<std::uint32_t> keyOrder(std::span<const catalogue::CdRecord> records, int sortKey) {
    const auto key = static_cast<sort::SortKey>(sortKey);
    std::vector<std::uint32_t> order;
    order.reserve(records.size());
    std::array<catalogue::CdRecord, sort::CHUNK_RECORDS> chunk{};
    for (std::size_t start = 0; start < records.size(); start += sort::CHUNK_RECORDS) {
        const std::size_t n = std::min<std::size_t>(sort::CHUNK_RECORDS, records.size() - start);
        for (std::size_t i = 0; i < n; ++i) {
            chunk[i] = records[start + i];
            putPlace(chunk[i], static_cast<std::uint32_t>(start + i));
        }
        sort::sortChunk(std::span(chunk.data(), n), key);
        for (std::size_t i = 0; i < n; ++i) {
            order.push_back(placeOf(chunk[i]));
        }
    }
    // The merge takes the earlier run's record first on equal keys.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        sort::UpdateDigits da;
        sort::UpdateDigits db;
        return sort::keyGreater(sort::keyView(records[b], key, db),
                                sort::keyView(records[a], key, da));
    });
    return order;
}

void appendFoldedRow(const catalogue::CdRecord& record, std::string& out) {
    const catalogue::RowText row = catalogue::formatRow(record);
    const std::string_view text = row.view();
    const std::size_t start = out.size();
    out += text;
    std::transform(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                   out.begin() + static_cast<std::ptrdiff_t>(start), foldByte);
}

bool rowHolds(const catalogue::CdRecord& record, std::string_view folded) {
    const catalogue::RowText row = catalogue::formatRow(record);
    std::array<char, catalogue::RowText::MAX_LENGTH> buffer{};
    const std::string_view text = row.view();
    std::transform(text.begin(), text.end(), buffer.begin(), foldByte);
    return !folded.empty() &&
           std::string_view(buffer.data(), text.size()).find(folded) != std::string_view::npos;
}

std::string foldedQuery(std::string_view utf8) {
    // Letters as the customer's questions take them; a character they refuse may still be one
    // of the code page's own (½, ░), and is looked for as that byte.
    std::string bytes;
    if (auto whole = runtime::editorText(utf8)) {
        std::transform(whole->begin(), whole->end(), whole->begin(), foldByte);
        return *whole;
    }
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view one = utf8.substr(i, length);
        i += length;
        if (const auto letters = runtime::editorText(one)) {
            bytes += *letters;
            continue;
        }
        char32_t refused = 0;
        (void)runtime::editorText(one, &refused);
        const auto byte = runtime::cp437FromTextCharacter(refused);
        if (!byte || refused == U'\uFFFD') {
            return {};
        }
        bytes += static_cast<char>(*byte);
    }
    std::transform(bytes.begin(), bytes.end(), bytes.begin(), foldByte);
    return bytes;
}

std::string_view categoryName(int category) {
    return catalogue::categoryDisplayName(category);
}

std::string_view sortKeyName(int sortKey) {
    static const sort::SortState names = [] {
        sort::SortState state;
        sort::initSortKeys(state);
        return state;
    }();
    if (sortKey < 1 || sortKey > sort::SORT_KEY_COUNT) {
        return {};
    }
    return names.sortName[static_cast<std::size_t>(sortKey)].view();
}

bool fitsOnCd(std::int32_t usedKb, std::int32_t sizeKb) {
    // In 32 bits, wrapping as the terminal's total does.
    const auto total = static_cast<std::int32_t>(static_cast<std::uint32_t>(usedKb) +
                                                 static_cast<std::uint32_t>(sizeKb));
    const auto free = static_cast<std::int32_t>(static_cast<std::uint32_t>(order::CD_CAPACITY_KB) -
                                                static_cast<std::uint32_t>(total));
    return free >= 1;
}

order::TagBlock freshTagBlock() {
    order::OrderState state{};
    order::initOrder(state);
    return state.tag;
}

AnswerRule nameRule() {
    return {30, 8, " Prekratko! Najmanje 8 znakova. "};
}
AnswerRule addressRule() {
    return {30, 1, " Upisite barem jedan znak! "};
}
AnswerRule phoneRule() {
    return {30, 6, " Prekratko! Najmanje 6 znakova. "};
}
AnswerRule fileNameRule() {
    return {15, 1, " Upisite barem jedan znak! "};
}

bool namesTagFile(std::string_view fileName) {
    return order::isTagBaseName(fileName.substr(0, fileName.find('.')));
}

order::TagBlock savedBlock(const order::TagBlock& base, std::span<const std::pair<int, int>> marked,
                           const Answers& answers) {
    order::TagBlock tag = base;
    std::array<bool, order::MAXP * order::MARK_CATEGORIES> wanted{};
    for (const auto& [category, update] : marked) {
        if (order::MarkTable::holds(update, category)) {
            wanted[order::MarkTable::index(update, category)] = true;
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i]) {
            tag.marks.bytes[i] = 1;
        } else if (tag.marks.bytes[i] == 1) {
            tag.marks.bytes[i] = 0;
        }
    }
    // An answer equal to the stored text leaves the field's bytes exactly as they were.
    const auto answer = [](auto& field, const std::string& text) {
        if (field.view() != text) {
            field = text;
        }
    };
    answer(tag.customerName, answers.customerName);
    answer(tag.address, answers.address);
    answer(tag.phone, answers.phone);
    answer(tag.fileName, answers.fileName);
    tag.saved = 1;
    tag.checksum = order::phoneChecksum(tag.phone);
    order::tagFileBaseName(tag);
    return tag;
}

std::string tagFileBytes(const order::TagBlock& block) {
    order::TagBlock stored = block;
    order::scrambleCustomer(stored);
    return {reinterpret_cast<const char*>(&stored), sizeof stored};
}

std::string tagFileName(const order::TagBlock& block) {
    return order::tagFilePath(block);
}

std::optional<order::TagBlock> loadedBlock(std::string_view fileBytes) {
    if (fileBytes.size() < order::TAG_BLOCK_SIZE) {
        return std::nullopt;
    }
    order::TagBlock block{};
    std::memcpy(&block, fileBytes.data(), sizeof block);
    order::unscrambleCustomer(block);
    if (!order::hasValidChecksum(block)) {
        return std::nullopt;
    }
    return block;
}

Notices notices() {
    return {
        .noRoom = " Nema vise mjesta na CD-u! ",
        .notFound = "  Podatak nije nadjen!  ",
        .saved = "TA4 uspjesno snimljen!",
        .loaded = "Datoteka uspjesno ucitana!",
        .notValid = "TA4 file nije valjan!!!",
        .spaceLeft = "OSTALO MJESTA NA CD-U",
    };
}

}  // namespace katalog::serve
