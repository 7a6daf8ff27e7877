/*
 * Checks what decodeHostKey makes of a host key: an action (Deliver, Suspend or Ignore) and up to
 * count events for the program. Most tests list keys with the bytes they should give and compare
 * them through bytesOf and expectBytes. Events that carry more than a key byte are compared whole
 * in a test of their own. The last test sweeps a wide range of keys for a rule that must hold for
 * each of them: no delivered key is a lone 0.
 */
#include "terminal/key_decode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using runtime::KeyEvent;
using terminal::DecodedKey;
using terminal::decodeHostKey;
using terminal::HostKey;
using terminal::HostKeyName;
using terminal::KeyAction;

// The bytes the console hands out for a decoded key, in order: a special key is 0 and its
// scan code, break is shown as -1.
std::vector<int> bytesOf(const DecodedKey& decoded) {
    std::vector<int> bytes;
    // count tells how many entries of events belong to this key; the ones after it are not read.
    for (int i = 0; i < decoded.count; ++i) {
        const auto key = runtime::keyOf(decoded.events[static_cast<std::size_t>(i)]);
        // An event that keyOf finds no key in leaves no trace in the list, so a comparison of
        // bytes alone cannot show that it was there.
        if (!key) {
            continue;
        }
        const KeyEvent& event = *key;
        // -1 lies outside the range of a byte, so break cannot be mistaken for a typed character.
        if (event.breakKey) {
            bytes.push_back(-1);
        } else if (event.special) {
            // The leading 0 tells the two kinds apart: Down is 0, 80 while a capital P is 80
            // alone.
            bytes.push_back(0);
            bytes.push_back(event.second);
        } else {
            bytes.push_back(event.first);
        }
    }
    return bytes;
}

struct KeyCase {
    std::string what;
    HostKey key;
    std::vector<int> bytes;
};

void expectBytes(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
        const DecodedKey decoded = decodeHostKey(c.key);
        // The bytes alone are not enough: Esc with Ctrl+Z also yields 27, but with the action
        // Suspend.
        EXPECT_EQ(decoded.action, KeyAction::Deliver) << c.what;
        EXPECT_EQ(bytesOf(decoded), c.bytes) << c.what;
    }
}

TEST(KeyDecode, OrdinaryKeysAreTheirBytes) {
    // Both 127 and 8 must end as 8, because terminals differ in what they send for Backspace.
    // Enter likewise has to be 13 whether it comes as a character or as a named key.
    expectBytes({
        {"space", HostKey::typed(' '), {32}},
        {"letter", HostKey::typed('a'), {97}},
        {"capital", HostKey::typed('P'), {80}},
        {"tilde, last printable", HostKey::typed('~'), {126}},
        {"Enter as carriage return", HostKey::typed('\r'), {13}},
        {"keypad Enter", HostKey::named(HostKeyName::Enter), {13}},
        {"Esc", HostKey::typed(27), {27}},
        {"Tab", HostKey::typed('\t'), {9}},
        {"Backspace as DEL", HostKey::typed(127), {8}},
        {"Backspace as Ctrl+H", HostKey::typed(8), {8}},
        {"Backspace named", HostKey::named(HostKeyName::Backspace), {8}},
    });
}

TEST(KeyDecode, ControlLettersAreOneToTwentySix) {
    // 3 and 26 have meanings of their own, and 8 is left to the Backspace rows above. The others
    // keep their value, among them 9 (Tab) and 13 (Enter).
    for (char32_t ch = 1; ch <= 26; ++ch) {
        const DecodedKey decoded = decodeHostKey(HostKey::typed(ch));
        if (ch == 3) {
            EXPECT_EQ(bytesOf(decoded), std::vector<int>{-1}) << "Ctrl+C is break";
        } else if (ch == 26) {
            EXPECT_EQ(decoded.action, KeyAction::Suspend) << "Ctrl+Z suspends";
            // Suspending is told by the action alone, so the program gets no event for it.
            EXPECT_EQ(decoded.count, 0);
        } else if (ch != 8) {
            EXPECT_EQ(bytesOf(decoded), std::vector<int>{static_cast<int>(ch)}) << int(ch);
        }
    }
    // Flow control is off: Ctrl+S and Ctrl+Q are keys like the others.
    expectBytes({{"Ctrl+S", HostKey::typed(19), {19}}, {"Ctrl+Q", HostKey::typed(17), {17}}});
}

TEST(KeyDecode, NavigationKeysAreZeroAndScanCode) {
    expectBytes({
        {"Up", HostKey::named(HostKeyName::Up), {0, 72}},
        {"Down", HostKey::named(HostKeyName::Down), {0, 80}},
        {"Left", HostKey::named(HostKeyName::Left), {0, 75}},
        {"Right", HostKey::named(HostKeyName::Right), {0, 77}},
        {"Home", HostKey::named(HostKeyName::Home), {0, 71}},
        {"End", HostKey::named(HostKeyName::End), {0, 79}},
        {"Page Up", HostKey::named(HostKeyName::PageUp), {0, 73}},
        {"Page Down", HostKey::named(HostKeyName::PageDown), {0, 81}},
        {"Insert", HostKey::named(HostKeyName::Insert), {0, 82}},
        {"Delete", HostKey::named(HostKeyName::Delete), {0, 83}},
        {"keypad centre", HostKey::named(HostKeyName::KeypadCentre), {0, 76}},
        {"Shift+Tab", HostKey::named(HostKeyName::BackTab), {0, 15}},
    });
}

TEST(KeyDecode, FunctionKeysFollowThePcScanCodes) {
    std::vector<KeyCase> cases;
    // The host numbers Shift, Ctrl and Alt as further blocks of function keys, from 13, 25 and 49.
    // So F1 is 0, 59; Shift+F1 is key 13 and gives 84; Ctrl+F1 is key 25 and gives 94; Alt+F1 is
    // key 49 and gives 104.
    for (int n = 1; n <= 10; ++n) {
        const std::string f = 'F' + std::to_string(n);
        cases.push_back({f, HostKey::functionKey(n), {0, 58 + n}});
        cases.push_back({"Shift+" + f, HostKey::functionKey(12 + n), {0, 83 + n}});
        cases.push_back({"Ctrl+" + f, HostKey::functionKey(24 + n), {0, 93 + n}});
        cases.push_back({"Alt+" + f, HostKey::functionKey(48 + n), {0, 103 + n}});
    }
    // F11 and F12 do not carry on from F10's 68 but have codes of their own, so the loop stops at
    // 10.
    cases.push_back({"F11", HostKey::functionKey(11), {0, 133}});
    cases.push_back({"F12", HostKey::functionKey(12), {0, 134}});
    expectBytes(cases);
    EXPECT_EQ(bytesOf(decodeHostKey(HostKey::functionKey(1))), (std::vector<int>{0, 59}))
        << "F1 is the help key, 0 and 59";
}

TEST(KeyDecode, AltWithLetterOrDigitIsZeroAndTheKeysScanCode) {
    const std::string rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    // The scan codes of the first key in each row. They rise by one along the row, so P is 16 + 9
    // = 25 and D is 30 + 2 = 32.
    const int firsts[] = {16, 30, 44};
    std::vector<KeyCase> cases;
    for (int r = 0; r < 3; ++r) {
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            const char upper = rows[r][i];
            // Both cases of a letter must give the same scan code, since the code stands for the
            // key and not for the character.
            const char lower = static_cast<char>(upper - 'A' + 'a');
            const int scan = firsts[r] + static_cast<int>(i);
            cases.push_back({std::string("Alt+") + lower, HostKey::typed(lower, true), {0, scan}});
            cases.push_back({std::string("Alt+") + upper, HostKey::typed(upper, true), {0, scan}});
        }
    }
    // The digits run from 120 for 1 to 128 for 9. 0 follows 9 on the keyboard, so it gets 129 and
    // is added apart from the loop.
    for (char digit = '1'; digit <= '9'; ++digit) {
        cases.push_back(
            {std::string("Alt+") + digit, HostKey::typed(digit, true), {0, 120 + (digit - '1')}});
    }
    cases.push_back({"Alt+0", HostKey::typed('0', true), {0, 129}});
    expectBytes(cases);
    // The main loop's own examples: Alt+D is 32 (mark), Alt+N 49 ("1"), Alt+M 50 ("2").
    EXPECT_EQ(terminal::altScanCode('d'), 32);
    EXPECT_EQ(terminal::altScanCode('N'), 49);
    EXPECT_EQ(terminal::altScanCode('m'), 50);
}

TEST(KeyDecode, EscBeforeAKeyWithoutAltMeaningIsEscThenTheKey) {
    // Where Alt gives the key no code of its own, the flag is turned back into an Esc in front. An
    // unknown key still yields that Esc, though without the flag it is ignored.
    expectBytes({
        {"Esc, Esc", HostKey::typed(27, true), {27, 27}},
        {"Esc, punctuation", HostKey::typed('.', true), {27, 46}},
        {"Esc, Down", HostKey::named(HostKeyName::Down, true), {27, 0, 80}},
        {"Esc, Enter", HostKey::typed('\r', true), {27, 13}},
        {"Esc, Ctrl+C", HostKey::typed(3, true), {27, -1}},
        {"Esc, a key that means nothing", HostKey::named(HostKeyName::Unknown, true), {27}},
    });
    // The Esc must not be lost when the key after it suspends: the action is Suspend and the
    // events still hold 27.
    const DecodedKey suspend = decodeHostKey(HostKey::typed(26, true));
    EXPECT_EQ(suspend.action, KeyAction::Suspend);
    EXPECT_EQ(bytesOf(suspend), std::vector<int>{27});
}

TEST(KeyDecode, TypedNonAsciiIsItsCodePage437Byte) {
    // These letters are delivered as text events, as the é row further down shows; the byte
    // compared here is the one keyOf finds for the letter.
    expectBytes({
        {"e acute", HostKey::typed(U'\u00E9'), {130}},
        {"C cedilla", HostKey::typed(U'\u00C7'), {128}},
        {"right guillemet", HostKey::typed(U'\u00BB'), {175}},
        {"box corner", HostKey::typed(U'\u250C'), {218}},
        {"no-break space", HostKey::typed(U'\u00A0'), {255}},
    });
}

TEST(KeyDecode, KeysWithoutMeaningGiveNothing) {
    // The function keys here fall in gaps of the numbering: 23 would be Shift+F11 (12 + 11), and
    // 37 lies past the Ctrl block. The characters are control codes without a key, or values that
    // are no character at all.
    const std::vector<std::pair<std::string, HostKey>> cases = {
        {"unknown", HostKey::named(HostKeyName::Unknown)},
        {"F13 block beyond Shift+F10", HostKey::functionKey(23)},
        {"F37, Ctrl+Shift", HostKey::functionKey(37)},
        {"F63", HostKey::functionKey(63)},
        {"function key 0", HostKey::functionKey(0)},
        {"NUL (Ctrl+Space)", HostKey::typed(0)},
        {"Ctrl+Backslash", HostKey::typed(28)},
        {"Ctrl+Underscore", HostKey::typed(31)},
        {"C1 control", HostKey::typed(0x85)},
        {"a surrogate half", HostKey::typed(0xD800)},
        {"not a code point", HostKey::typed(0x110000)},
    };
    for (const auto& [what, key] : cases) {
        const DecodedKey decoded = decodeHostKey(key);
        EXPECT_EQ(decoded.action, KeyAction::Ignore) << what;
        // Ignore must come with no events, so a caller that reads only count gets nothing either.
        EXPECT_EQ(decoded.count, 0) << what;
    }
}

// Letters outside ASCII, mouse events and resizes reach the program as events of their own,
// not as key bytes: the key table and the line editor see code page 437 bytes only.
TEST(KeyDecode, LettersMouseAndResizeAreEventsOfTheirOwn) {
    using runtime::InputEvent;
    // Used both as input and as the expected event, so the cell and button must come through
    // unchanged.
    const runtime::MouseEvent click{runtime::MouseButton::Left, runtime::MouseAction::Press, 3, 7};
    const std::vector<std::tuple<std::string, HostKey, std::vector<InputEvent>>> cases = {
        {"letter outside code page 437",
         HostKey::typed(U'\u0161'),  // š
         {runtime::TextEvent{U'\u0161'}}},
        {"emoji", HostKey::typed(U'\U0001F600'), {runtime::TextEvent{U'\U0001F600'}}},
        {"e acute", HostKey::typed(U'\u00E9'), {runtime::TextEvent{U'\u00E9'}}},
        {"no-break space, the first letter",
         HostKey::typed(U'\u00A0'),
         {runtime::TextEvent{U'\u00A0'}}},
        {"Alt and a letter without a scan code",
         HostKey::typed(U'\u010D', true),  // č
         {KeyEvent::byte(27), runtime::TextEvent{U'\u010D'}}},
        {"mouse", HostKey::mouseEvent(click), {click}},
        {"resize", HostKey::resized(100, 30), {runtime::ResizeEvent{100, 30}}},
    };
    for (const auto& [what, key, events] : cases) {
        const DecodedKey decoded = decodeHostKey(key);
        EXPECT_EQ(decoded.action, KeyAction::Deliver) << what;
        // An assertion that stops the test, because the loop below would otherwise compare entries
        // that do not belong to this key.
        ASSERT_EQ(decoded.count, static_cast<int>(events.size())) << what;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(decoded.events[i], events[i]) << what << ", event " << i;
        }
    }
}

TEST(KeyDecode, NoHostKeyMakesALoneZeroByte) {
    // Whatever the host reports, a delivered special key always carries its scan code and a
    // plain byte is never 0 (which would start a special key), so the console never hands
    // out a lone 0.
    for (char32_t ch = 0; ch < 0x3000; ++ch) {
        for (const bool alt : {false, true}) {
            const DecodedKey decoded = decodeHostKey(HostKey::typed(ch, alt));
            for (int i = 0; i < decoded.count; ++i) {
                const auto e = runtime::keyOf(decoded.events[static_cast<std::size_t>(i)]);
                // A letter without a code page 437 byte has no key to check.
                if (!e) {
                    continue;
                }
                EXPECT_TRUE(e->breakKey || e->special || e->first != 0) << int(ch);
                // A special key with scan code 0 would reach the program as two zeros, which name
                // no key.
                EXPECT_TRUE(!e->special || e->second != 0) << int(ch);
            }
        }
    }
    for (int n = 0; n < 64; ++n) {
        const DecodedKey decoded = decodeHostKey(HostKey::functionKey(n));
        // Numbers without a meaning have a count of 0 and pass without a check; those that do give
        // events must give special keys only.
        for (int i = 0; i < decoded.count; ++i) {
            const auto key = runtime::keyOf(decoded.events[static_cast<std::size_t>(i)]);
            EXPECT_TRUE(key && key->special) << n;
        }
    }
}

}  // namespace
