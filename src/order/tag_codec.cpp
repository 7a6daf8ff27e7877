/*
 * Turns a block's customer texts into their stored form and back, and derives the telephone's
 * checksum and the file's base name. The checksum is taken over plain text, so a loaded block has
 * to be unscrambled before hasValidChecksum sees it.
 */
#include "order/tag_codec.hpp"

#include <algorithm>

namespace order {

namespace {

template <std::size_t N>
void shiftText(runtime::Text<N>& text, int delta) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The sum wraps modulo 256, which lets the opposite delta restore the byte: 0xF0 + 0x5B
        // gives 0x4B, and 0x4B - 0x5B gives 0xF0 again.
        text.at(i) = static_cast<char>(static_cast<std::uint8_t>(text.at(i)) + delta);
    }
}

}  // namespace

void scrambleCustomer(TagBlock& block) {
    shiftText(block.customerName, SCRAMBLE_ADDEND);
    shiftText(block.address, SCRAMBLE_ADDEND);
    shiftText(block.phone, SCRAMBLE_ADDEND);
}

void unscrambleCustomer(TagBlock& block) {
    shiftText(block.customerName, -SCRAMBLE_ADDEND);
    shiftText(block.address, -SCRAMBLE_ADDEND);
    shiftText(block.phone, -SCRAMBLE_ADDEND);
}

std::int16_t phoneChecksum(const runtime::Text<30>& phone) {
    const std::string_view digits = phone.view();
    if (digits.empty()) {
        return 0;
    }
    std::int32_t sum = 0;
    for (const char ch : digits) {
        sum += static_cast<std::uint8_t>(ch);
    }
    // For "123" the codes 49, 50 and 51 add up to 150, and 150 / 3 gives 50.
    return static_cast<std::int16_t>(sum / static_cast<std::int32_t>(digits.size()));
}

bool hasValidChecksum(const TagBlock& block) {
    return !block.phone.empty() && phoneChecksum(block.phone) == block.checksum.get();
}

bool namesTagFile(std::string_view fileName) {
    // Without a dot, find gives npos and substr takes the whole name.
    return isTagBaseName(fileName.substr(0, fileName.find('.')));
}

void tagFileBaseName(TagBlock& block) {
    const std::string_view name = block.fileName.view();
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        block.fileName.length = static_cast<std::uint8_t>(dot);
    }
}

std::string tagFilePath(const TagBlock& block) {
    return block.fileName.str() + ".ta4";
}

bool isTagBaseName(std::string_view base) {
    constexpr char FIRST_PRINTABLE = 0x20;
    constexpr char LAST_PRINTABLE = 0x7E;
    return !base.empty() && std::all_of(base.begin(), base.end(), [](char ch) {
        return ch >= FIRST_PRINTABLE && ch <= LAST_PRINTABLE && ch != '/';
    });
}

}  // namespace order
