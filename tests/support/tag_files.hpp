// Building tag files for the tests: the header a saved order starts with, and a block turned
// into the bytes a save writes (customer texts scrambled, checksum set).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "order/tag_block.hpp"

namespace testing_support {

// What every tag file the browser writes starts with.
inline constexpr std::string_view TAG_HEADER = "Dont chnge file4.5";

enum class Checksum : std::uint8_t { Fixed, AsGiven };

// The block as a tag file stores it: the telephone checksum set (unless AsGiven) and the
// customer texts scrambled.
std::vector<std::uint8_t> tagBytes(order::TagBlock block, Checksum checksum = Checksum::Fixed);

void writeTag(const std::filesystem::path& file, const order::TagBlock& block,
              Checksum checksum = Checksum::Fixed);

}  // namespace testing_support
