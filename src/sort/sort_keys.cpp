#include "sort/sort_keys.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "browser/program.hpp"

namespace sort {

namespace {

constexpr std::size_t UPDATE_KEY_WIDTH = 4;

template <std::size_t N>
KeyText fieldText(const runtime::Text<N>& field) {
    KeyText text;
    text.assign(field.view());
    return text;
}

KeyText updateText(std::int16_t update) {
    std::array<char, 8> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), update).ptr;
    const auto length = static_cast<std::size_t>(end - digits.data());
    const std::size_t pad = length < UPDATE_KEY_WIDTH ? UPDATE_KEY_WIDTH - length : 0;
    KeyText text;
    std::fill_n(text.chars.begin(), pad, ' ');
    std::memcpy(text.chars.data() + pad, digits.data(), length);
    text.length = static_cast<std::uint8_t>(pad + length);
    return text;
}

}  // namespace

void initSortKeys(SortState& sort) {
    sort.sortName[1] = "Imenu        ";
    sort.sortName[2] = "Sifri        ";
    sort.sortName[3] = "CD broju     ";
    sort.sortName[4] = "Datum(update)";
    sort.sortBy[1] = sort.sortBy[2] = sort.sortBy[3] = 1;
}

KeyText sortKeyText(const catalogue::CdRecord& record, SortKey key) {
    switch (key) {
        case SortKey::Name:
            return fieldText(record.name);
        case SortKey::Code:
            return fieldText(record.code);
        case SortKey::CdNumber:
            return fieldText(record.cdNumber);
        case SortKey::Update:
            return updateText(record.update.get());
    }
    return {};
}

bool keyGreater(const KeyText& a, const KeyText& b) {
    const std::size_t common = std::min(a.size(), b.size());
    const int order = std::memcmp(a.chars.data(), b.chars.data(), common);
    if (order != 0) {
        return order > 0;
    }
    return a.size() > b.size();
}

void nextSortKey(browser::Program& program) {
    std::uint8_t& key = program.sort.sortBy[program.browse.cat];
    key = static_cast<std::uint8_t>(key + 1);
    if (key > SORT_KEY_COUNT) {
        key = 1;
    }
}

}  // namespace sort
