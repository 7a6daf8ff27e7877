#include "catalogue/sort_order.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace catalogue {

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

// The place of each record's key among the distinct keys of the chunk, from 0: equal keys
// share a rank, and a greater key has a greater one.
std::vector<std::uint32_t> keyRanks(std::span<const CdRecord> chunk, SortKey key) {
    std::vector<UpdateDigits> digits(chunk.size());
    std::vector<std::string_view> keys(chunk.size());
    std::vector<std::uint32_t> byKey(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        keys[i] = keyView(chunk[i], key, digits[i]);
        byKey[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(byKey.begin(), byKey.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keyGreater(keys[b], keys[a]); });
    std::vector<std::uint32_t> rank(chunk.size());
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < byKey.size(); ++k) {
        if (k > 0 && keys[byKey[k]] != keys[byKey[k - 1]]) {
            ++next;
        }
        rank[byKey[k]] = next;
    }
    return rank;
}

// Puts the record that stood at from[i] at i, for every i, moving each record once along
// the cycles of the permutation.
void placeRecords(std::span<CdRecord> chunk, std::vector<std::uint32_t>& from) {
    for (std::size_t start = 0; start < chunk.size(); ++start) {
        if (from[start] == start) {
            continue;
        }
        const CdRecord first = chunk[start];
        std::size_t at = start;
        while (from[at] != start) {
            const std::size_t next = from[at];
            chunk[at] = chunk[next];
            from[at] = static_cast<std::uint32_t>(at);
            at = next;
        }
        chunk[at] = first;
        from[at] = static_cast<std::uint32_t>(at);
    }
}

}  // namespace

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

void sortChunk(std::span<CdRecord> chunk, SortKey key) {
    // The exchanges run on each record's key rank (high half) and place in the chunk (low
    // half), which travel together as the records would; the records then move once, to
    // where theirs ended.
    const std::vector<std::uint32_t> rank = keyRanks(chunk, key);
    std::vector<std::uint64_t> slot(chunk.size());
    for (std::size_t i = 0; i < slot.size(); ++i) {
        slot[i] = std::uint64_t{rank[i]} << 32 | i;
    }
    for (std::size_t i = 0; i + 1 < slot.size(); ++i) {
        // What stands at i is held aside while its pass runs: each exchange with a later,
        // strictly smaller key is then a choice between two values, not a branch.
        std::uint64_t held = slot[i];
        for (std::size_t j = i + 1; j < slot.size(); ++j) {
            const std::uint64_t there = slot[j];
            const bool exchange = (held >> 32) > (there >> 32);
            slot[j] = exchange ? held : there;
            held = exchange ? there : held;
        }
        slot[i] = held;
    }
    std::vector<std::uint32_t> from(slot.size());
    for (std::size_t i = 0; i < slot.size(); ++i) {
        from[i] = static_cast<std::uint32_t>(slot[i]);
    }
    placeRecords(chunk, from);
}

namespace {

// A record's place in its span rides in the bytes no part of the system reads, so the
// chunk sort can be run on copies and the order read back from them.
void putPlace(CdRecord& record, std::uint32_t place) {
    std::memcpy(record.unused.data(), &place, sizeof place);
}

std::uint32_t placeOf(const CdRecord& record) {
    std::uint32_t place = 0;
    std::memcpy(&place, record.unused.data(), sizeof place);
    return place;
}

}  // namespace

std::vector<std::uint32_t> sortedOrder(std::span<const CdRecord> records, SortKey key) {
    constexpr auto CHUNK = static_cast<std::size_t>(SORT_CHUNK_RECORDS);
    std::vector<std::uint32_t> order;
    order.reserve(records.size());
    std::array<CdRecord, CHUNK> chunk{};
    for (std::size_t start = 0; start < records.size(); start += CHUNK) {
        const std::size_t n = std::min(CHUNK, records.size() - start);
        for (std::size_t i = 0; i < n; ++i) {
            chunk[i] = records[start + i];
            putPlace(chunk[i], static_cast<std::uint32_t>(start + i));
        }
        sortChunk(std::span(chunk.data(), n), key);
        for (std::size_t i = 0; i < n; ++i) {
            order.push_back(placeOf(chunk[i]));
        }
    }
    // A stable sort of the sorted chunks, one after the other, is their merge with the
    // earlier chunk first on equal keys.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return recordGreater(records[b], records[a], key);
    });
    return order;
}

void sortRecords(std::span<CdRecord> records, SortKey key) {
    const std::vector<std::uint32_t> order = sortedOrder(records, key);
    std::vector<CdRecord> sorted;
    sorted.reserve(records.size());
    for (const std::uint32_t place : order) {
        sorted.push_back(records[place]);
    }
    std::copy(sorted.begin(), sorted.end(), records.begin());
}

}  // namespace catalogue
