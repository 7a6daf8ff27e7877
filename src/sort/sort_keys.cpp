#include "sort/sort_keys.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "runtime/texts.hpp"
namespace sort {

namespace {

constexpr std::size_t UPDATE_KEY_WIDTH = 4;

std::string_view updateView(std::int16_t update, UpdateDigits& digits) {
    std::array<char, 8> number{};
    const auto end = std::to_chars(number.data(), number.data() + number.size(), update).ptr;
    const auto length = static_cast<std::size_t>(end - number.data());
    const std::size_t pad = length < UPDATE_KEY_WIDTH ? UPDATE_KEY_WIDTH - length : 0;
    std::fill_n(digits.chars.begin(), pad, ' ');
    std::memcpy(digits.chars.data() + pad, number.data(), length);
    return {digits.chars.data(), pad + length};
}

// Calls `use` with the reader of a key's text from a record, so that every use shares this one
// switch and the comparison is compiled for each key. The update number's reader writes its
// text into the digits it is given; a number that is no key reads as empty.
template <typename Use>
decltype(auto) withKeyReader(SortKey key, Use&& use) {
    using catalogue::CdRecord;
    switch (key) {
        case SortKey::Name:
            return use([](const CdRecord& r, UpdateDigits& /*digits*/) { return r.name.view(); });
        case SortKey::Code:
            return use([](const CdRecord& r, UpdateDigits& /*digits*/) { return r.code.view(); });
        case SortKey::CdNumber:
            return use(
                [](const CdRecord& r, UpdateDigits& /*digits*/) { return r.cdNumber.view(); });
        case SortKey::Update:
            return use([](const CdRecord& r, UpdateDigits& digits) {
                return updateView(r.update.get(), digits);
            });
    }
    return use([](const CdRecord& /*r*/, UpdateDigits& /*digits*/) { return std::string_view{}; });
}

}  // namespace

void initSortKeys(SortState& sort) {
    for (int k = 1; k <= SORT_KEY_COUNT; ++k) {
        sort.sortName[static_cast<std::size_t>(k)] =
            runtime::texts::SORT_KEY_NAMES[static_cast<std::size_t>(k)];
    }
    sort.sortBy[1] = sort.sortBy[2] = sort.sortBy[3] = 1;
}

std::string_view keyView(const catalogue::CdRecord& record, SortKey key, UpdateDigits& digits) {
    return withKeyReader(key, [&](auto read) { return read(record, digits); });
}

KeyText sortKeyText(const catalogue::CdRecord& record, SortKey key) {
    UpdateDigits digits;
    KeyText text;
    text.assign(keyView(record, key, digits));
    return text;
}

bool keyGreater(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]);
        }
    }
    return a.size() > b.size();
}

bool keyGreater(const KeyText& a, const KeyText& b) {
    return keyGreater(a.view(), b.view());
}

bool recordGreater(const catalogue::CdRecord& a, const catalogue::CdRecord& b, SortKey key) {
    return withKeyReader(key, [&](auto read) {
        UpdateDigits digitsA;
        UpdateDigits digitsB;
        return keyGreater(read(a, digitsA), read(b, digitsB));
    });
}

void nextSortKey(SortState& sort, int category) {
    std::uint8_t& key = sort.sortBy[static_cast<std::size_t>(category)];
    key = static_cast<std::uint8_t>(key + 1);
    if (key > SORT_KEY_COUNT) {
        key = 1;
    }
}

}  // namespace sort
