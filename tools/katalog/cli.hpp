// The command line of the shop's tool: the subcommands, their options, and the exit status
// (0 done, 1 the input has problems, 2 the command line is wrong).
#pragma once

#include <iosfwd>

namespace katalog {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_INPUT_PROBLEM = 1;
inline constexpr int EXIT_USAGE = 2;

int runKatalog(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace katalog
