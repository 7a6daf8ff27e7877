// The F command: the next record below the cursor whose row text holds the typed text.
#pragma once

#include <cstdint>

#include "runtime/text.hpp"

namespace browser {
struct Program;
}

namespace search {

struct SearchState {
    runtime::Text<255> lastSearch;  // stored upper-cased
    std::uint8_t boxCol = 0;
};

void searchText(browser::Program& program);

}  // namespace search
