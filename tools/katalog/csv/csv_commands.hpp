// The commands between the shop's spreadsheets and a category file: `import` writes one from
// a CSV file, `export` prints one as CSV or JSON lines.
#pragma once

#include "katalog/base/command.hpp"

namespace katalog {

Command importCommand();
Command exportCommand();

}  // namespace katalog
