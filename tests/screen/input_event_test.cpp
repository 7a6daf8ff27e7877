/*
 * Checks keyOf, which gives the key an input event stands for, or nullopt where there is none:
 * keys come back unchanged, text becomes its code page 437 byte, and the mouse and resize events
 * tried here give nothing.
 */
#include "screen/input_event.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using runtime::InputEvent;
using runtime::KeyEvent;
using runtime::keyOf;

TEST(InputEvent, KeysStandForThemselves) {
    for (const KeyEvent key :
         {KeyEvent::byte('a'), KeyEvent::byte(27), KeyEvent::scan(80), KeyEvent::ctrlBreak()}) {
        EXPECT_EQ(keyOf(key), key);
    }
}

// The no-break space has a byte of its own, 255, and is not folded into 32; a letter without a
// byte gives nullopt, not a lookalike.
TEST(InputEvent, LettersAreTheirCodePage437Bytes) {
    const std::vector<std::tuple<std::string, char32_t, std::optional<KeyEvent>>> cases = {
        {"e acute", U'\u00E9', KeyEvent::byte(130)},
        {"no-break space", U'\u00A0', KeyEvent::byte(255)},
        {"box corner", U'\u250C', KeyEvent::byte(218)},
        {"c caron, not in code page 437", U'\u010D', std::nullopt},
        {"emoji", U'\U0001F600', std::nullopt},
    };
    for (const auto& [what, codePoint, key] : cases) {
        EXPECT_EQ(keyOf(runtime::TextEvent{codePoint}), key) << what;
    }
}

TEST(InputEvent, MouseAndResizeStandForNoKey) {
    EXPECT_EQ(keyOf(runtime::MouseEvent{}), std::nullopt);
    EXPECT_EQ(keyOf(runtime::ResizeEvent{80, 25}), std::nullopt);
}

}  // namespace
