/*
 * Checks that control bytes come out of visibleText as printable escapes while backslashes and
 * UTF-8 letters pass unchanged.
 */
#include "text/visible_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(VisibleText, ControlBytesBecomeEscapesAndTheRestStays) {
    // The nul case gives its length, 5, because a string built from the bare literal would end
    // before the zero byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"xterm-256color", "xterm-256color"}, {"xterm\x1b]0;PWN\a", "xterm\\e]0;PWN\\a"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},      {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},  {"\\GAMES\\STARKNI", "\\GAMES\\STARKNI"},
        {"Đurđica Čačić", "Đurđica Čačić"},   {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(runtime::visibleText(text), shown) << shown;
    }
}

// Backslashes are not escaped themselves, so a second pass finds nothing to change.
TEST(VisibleText, ATextMadeVisibleStaysAsItIs) {
    const std::string once = runtime::visibleText("x\x1b[31m\a");
    EXPECT_EQ(runtime::visibleText(once), once);
}

}  // namespace
