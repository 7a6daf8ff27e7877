// The command line of the shop's tool: the table of its commands, and the exit status of a
// run (base/exit_status.hpp).
#pragma once

#include <iosfwd>

#include "katalog/base/exit_status.hpp"

namespace katalog {

int runKatalog(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace katalog
