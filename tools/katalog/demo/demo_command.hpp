// The `demo` command: the sample catalogue and welcome text written into a folder.
#pragma once

#include "katalog/base/command.hpp"

namespace katalog {

Command demoCommand();

}  // namespace katalog
