// The order block: the marks of all three categories by update number, the customer's
// data and the flags, laid out byte for byte as a tag file stores it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.hpp"
#include "text/text.hpp"

namespace order {

inline constexpr int MAXP = 4000;  // update numbers per category the mark table holds
inline constexpr std::int64_t CD_CAPACITY_KB = 650000;
inline constexpr int MARK_CATEGORIES = 3;

// One byte per update number 1..MAXP and category 1..3; 1 means marked, any other value
// means not marked.
struct MarkTable {
    std::array<std::uint8_t, MAXP * MARK_CATEGORIES> bytes{};

    [[nodiscard]] static std::size_t index(int update, int category) {
        return static_cast<std::size_t>(MARK_CATEGORIES) * static_cast<std::size_t>(update - 1) +
               static_cast<std::size_t>(category - 1);
    }
    [[nodiscard]] static bool holds(int update, int category) {
        return update >= 1 && update <= MAXP && category >= 1 && category <= MARK_CATEGORIES;
    }
    // Only for numbers `holds` accepts.
    [[nodiscard]] std::uint8_t& at(int update, int category) {
        return bytes[index(update, category)];
    }
    [[nodiscard]] std::uint8_t at(int update, int category) const {
        return bytes[index(update, category)];
    }
};

struct TagBlock {
    runtime::Text<20> header;
    MarkTable marks;
    runtime::Text<30> customerName;
    runtime::Text<30> address;
    runtime::Text<30> phone;
    runtime::Text<15> fileName;
    runtime::Int16 checksum;
    std::uint8_t saved = 0;
};

inline constexpr std::size_t TAG_BLOCK_SIZE = 12133;

static_assert(sizeof(TagBlock) == TAG_BLOCK_SIZE);
static_assert(offsetof(TagBlock, marks) == 21);
static_assert(offsetof(TagBlock, customerName) == 12021);
static_assert(offsetof(TagBlock, address) == 12052);
static_assert(offsetof(TagBlock, phone) == 12083);
static_assert(offsetof(TagBlock, fileName) == 12114);
static_assert(offsetof(TagBlock, checksum) == 12130);
static_assert(offsetof(TagBlock, saved) == 12132);

// A record whose update number lies outside 1..MAXP is never marked.
[[nodiscard]] inline bool isMarked(const TagBlock& tag, int update, int category) {
    return MarkTable::holds(update, category) && tag.marks.at(update, category) == 1;
}

// The tag file the order was last loaded from or saved to, as it stood then.
struct TagFileSeen {
    std::string name;
    runtime::FileIdentity identity;
};

struct OrderState {
    TagBlock tag{};
    TagBlock loadTag{};
    std::int64_t used = 0;  // kB of the marked records
    std::uint8_t loaded = 0;
    // A mark set or cleared since the order was last saved or loaded, or since the start: Esc
    // then asks before the marks are lost.
    bool marksChanged = false;
    // A save over that name first checks that no other program has put a new file there.
    std::optional<TagFileSeen> seen;
};

}  // namespace order
