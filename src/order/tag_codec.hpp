// The tag file's own encoding of the order block: the scrambled customer texts, the
// telephone checksum and the base-name rule. Pure functions of a block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "order/tag_block.hpp"

namespace order {

inline constexpr std::uint8_t SCRAMBLE_ADDEND = 0x5B;

void scrambleCustomer(TagBlock& block);
void unscrambleCustomer(TagBlock& block);

// The mean of the telephone number's character codes, truncated; 0 for an empty number
// (which a valid tag file never has).
std::int16_t phoneChecksum(const runtime::Text<30>& phone);

// A block is a valid order when its telephone number is not empty and its checksum
// matches. Takes the unscrambled block.
bool hasValidChecksum(const TagBlock& block);

// The file-name rule: a typed name gives the base name before its first "." (".ta4" is then
// put after it), and that base name must be one a tag file may have (isTagBaseName).
[[nodiscard]] bool namesTagFile(std::string_view fileName);

// Cuts `fileName` at its first "."; the tag file is then fileName + ".ta4".
void tagFileBaseName(TagBlock& block);
std::string tagFilePath(const TagBlock& block);

// Whether a tag file's base name (the text before ".ta4") may name a file: not empty, and
// printable ASCII only, with no "/" (which would name another directory). A control byte
// would land in the folder's listing as a terminal sequence; a zero byte would cut the name
// short on its way to the system. Typed and loaded names are held to the same rule.
[[nodiscard]] bool isTagBaseName(std::string_view base);

}  // namespace order
