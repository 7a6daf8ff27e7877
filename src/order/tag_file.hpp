// Saving the order to a tag file (S, A) and loading one back (L). A save or load whose file
// steps fail says so in a box and leaves the order as it was; the program goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/category_files.hpp"
#include "order/tag_block.hpp"
#include "runtime/file_system.hpp"

namespace browser {
struct Program;
}

namespace order {

// S: asks for the customer's data and the file name unless `saved` is 1, then writes the
// tag file whole or not at all.
void saveTagFile(browser::Program& program);
// A: clears `saved`, so that the save asks again.
void saveTagFileAs(browser::Program& program);
// L: reads a tag file back, checks it, and recounts the marked kilobytes.
void loadTagFile(browser::Program& program);

// Writes the block as a tag file (customer texts scrambled) so that `name` holds either
// its old content or the whole new file. False when the block's file name is no base name
// a tag file may have (isTagBaseName) or any file step fails.
[[nodiscard]] bool writeTagFile(runtime::FileSystem& files, const TagBlock& block);

// Remembers the file now at `name` as the one the order was loaded from or saved to.
void rememberTagFile(browser::Program& program, const std::string& name);

// Reads the first TAG_BLOCK_SIZE bytes of a tag file, opened for reading only, into
// `block` (zero where the file is shorter) and returns how many there were.
std::size_t readTagFile(runtime::FileSystem& files, const std::string& name, TagBlock& block);

// The kilobytes of the records of all three categories that `block` marks, read from the
// first whole record of each file to the last.
[[nodiscard]] std::int32_t markedKb(catalogue::CatalogueState& catalogue, const TagBlock& block);

}  // namespace order
