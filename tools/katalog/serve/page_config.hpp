// What the web page is told before it draws anything: the CD's capacity, the tag file's size,
// each question's label, minimum and capacity, the page's own texts, and the keys the list
// takes with the hint line they make. The page holds no number or rule of its own.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "order/tag_block.hpp"

namespace katalog::serve {

[[nodiscard]] nlohmann::json pageConfig(bool takesOrders, std::size_t pageRows);

// The file name the page offers for a customer's name as it is stored: its first word, in
// small letters and digits only, as long as the file name question takes; empty when the
// name has none of them.
[[nodiscard]] std::string suggestedFileName(std::string_view storedName);

// The name the tag file gets for a file name answer as it is stored ("a.b" is "a.ta4").
[[nodiscard]] std::string tagFileNameFor(std::string_view storedFileName);

// Whether the block marks any title at all: an order of nothing is refused.
[[nodiscard]] bool marksAnyTitle(const order::TagBlock& block);

}  // namespace katalog::serve
