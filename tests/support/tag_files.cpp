/*
 * Turns a tag block into file bytes and writes them for a test.
 */
#include "support/tag_files.hpp"

#include <cstring>

#include "order/tag_codec.hpp"
#include "support/fixtures.hpp"

namespace testing_support {

// Takes the block by value, so the caller's stays readable; the checksum is computed from the
// telephone before scrambling changes the block.
std::vector<std::uint8_t> tagBytes(order::TagBlock block, Checksum checksum) {
    if (checksum == Checksum::Fixed) {
        block.checksum = order::phoneChecksum(block.phone);
    }
    order::scrambleCustomer(block);
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

void writeTag(const std::filesystem::path& file, const order::TagBlock& block, Checksum checksum) {
    writeBytes(file, tagBytes(block, checksum));
}

}  // namespace testing_support
