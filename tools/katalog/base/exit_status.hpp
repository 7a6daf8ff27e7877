// The exit status of every katalog command: 0 done, 1 the input has problems, 2 the command
// line is wrong.
#pragma once

namespace katalog {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_INPUT_PROBLEM = 1;
inline constexpr int EXIT_USAGE = 2;

}  // namespace katalog
