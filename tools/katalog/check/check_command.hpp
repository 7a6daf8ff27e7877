// The `check` command: the three category files of a folder checked, one line per finding.
#pragma once

#include "katalog/base/command.hpp"

namespace katalog {

Command checkCommand();

}  // namespace katalog
