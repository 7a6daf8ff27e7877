// The `image` command as the command line's table holds it: its options and its run.
#pragma once

#include "katalog/base/command.hpp"

namespace katalog {

Command imageCommand();

}  // namespace katalog
