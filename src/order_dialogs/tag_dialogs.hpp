// S, A and L: the questions that fill the order block and name its file, and the notices
// that say how the save or load went. A save or load whose file steps fail says so in a box
// and leaves the order as it was; the program goes on.
#pragma once

#include "catalogue/category_files.hpp"
#include "order/tag_block.hpp"
#include "platform/file_system.hpp"
#include "screen/console.hpp"

namespace order_dialogs {

// S: asks for the customer's data and the file name unless `saved` is 1, then writes the
// tag file whole or not at all.
void saveTagFile(runtime::Console& console, runtime::FileSystem& files, order::OrderState& order);
// A: clears `saved`, so that the save asks again.
void saveTagFileAs(runtime::Console& console, runtime::FileSystem& files, order::OrderState& order);
// L: reads a tag file back, checks it, and recounts the marked kilobytes.
void loadTagFile(runtime::Console& console, runtime::FileSystem& files,
                 catalogue::CatalogueState& catalogue, order::OrderState& order);

}  // namespace order_dialogs
