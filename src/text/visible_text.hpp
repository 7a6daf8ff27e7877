// Text that came from outside the program (TERM, a path, a file name) made safe to print
// on a terminal: control bytes shown as visible escapes, so that none of them acts.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// `text` with every control byte (below 0x20, and DEL) written as a C escape: \e, \a, \t,
// \n, \r, \xNN for the rest. Other bytes, UTF-8 included, stay, so that a text already made
// visible stays as it is.
[[nodiscard]] std::string visibleText(std::string_view text);

}  // namespace runtime
