// The tag file on disk: the order block written whole or not at all, read back through the
// FileSystem, and the file the order was last loaded from or saved to. No screen: S, A and
// L's questions and notices are the dialogs'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "order/tag_block.hpp"
#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"

namespace order {

// Writes the block as a tag file (customer texts scrambled) so that `name` holds either
// its old content or the whole new file. False when the block's file name is no base name
// a tag file may have (isTagBaseName) or any file step fails.
[[nodiscard]] bool writeTagFile(runtime::FileSystem& files, const TagBlock& block);

// Remembers the file now at `name` as the one the order was loaded from or saved to; the
// marks count as unchanged from then on.
void rememberTagFile(runtime::FileSystem& files, OrderState& order, const std::string& name);

// Reads the first TAG_BLOCK_SIZE bytes of a tag file, opened for reading only, into
// `block` (zero where the file is shorter) and returns how many there were. A failed file
// step throws IoStop.
std::size_t readTagFile(runtime::FileSystem& files, const std::string& name, TagBlock& block);

// A tag file as it lies on disk, customer texts still scrambled.
struct StoredTagFile {
    TagBlock block{};            // zero where the file is shorter than a block
    std::size_t blockBytes = 0;  // how much of the block the file held
    std::int64_t fileBytes = 0;  // the whole file, a block and whatever follows it
    [[nodiscard]] bool whole() const { return blockBytes == TAG_BLOCK_SIZE; }
};

// Reads a tag file for a reader that reports rather than stops: what the file holds, or
// the file step that failed.
[[nodiscard]] std::variant<StoredTagFile, runtime::IoStop> readStoredTagFile(
    runtime::FileSystem& files, const std::string& name);

}  // namespace order
