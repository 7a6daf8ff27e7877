/*
 * Turns one host key into at most two program events, with constant tables and no state.
 * decodeHostKey deals with the Esc prefix: a letter or digit becomes its Alt scan code, and other
 * keys are decoded as if plain, with an Esc put before their event. decodeUnprefixed parts named
 * keys from typed characters and picks out Ctrl+C and Ctrl+Z. A key that makes no event travels as
 * an empty optional, which deliver turns into Ignore.
 */
#include "terminal/key_decode.hpp"

#include <optional>
#include <string_view>

#include "screen/keys.hpp"

namespace terminal {

using runtime::InputEvent;
using runtime::KeyEvent;
namespace keys = runtime::keys;

namespace {

constexpr char32_t CTRL_C = 3;
constexpr char32_t CTRL_Z = 26;
constexpr char32_t ESC = 27;
constexpr char32_t DEL = 127;
constexpr std::uint8_t BACKSPACE = keys::BACKSPACE;
constexpr std::uint8_t ENTER = keys::ENTER;

// Scan codes of the PC keyboard, by the rows of its letter keys.
constexpr std::string_view QWERTY_ROW = "QWERTYUIOP";  // 16..25
constexpr std::string_view HOME_ROW = "ASDFGHJKL";     // 30..38
constexpr std::string_view BOTTOM_ROW = "ZXCVBNM";     // 44..50

constexpr std::uint8_t F1_SCAN = keys::scan::F1;  // F1..F10: 59..68
constexpr std::uint8_t SHIFT_F1_SCAN = 84;        // 84..93
constexpr std::uint8_t CTRL_F1_SCAN = 94;         // 94..103
constexpr std::uint8_t ALT_F1_SCAN = 104;         // 104..113
// F11 and F12 do not follow on from F10's 68, so they are matched by number before the blocks are
// tried.
constexpr std::uint8_t F11_SCAN = 133;
constexpr std::uint8_t F12_SCAN = 134;
constexpr std::uint8_t ALT_1_SCAN = 120;  // Alt+1..9: 120..128, Alt+0: 129
constexpr std::uint8_t SHIFT_TAB_SCAN = keys::scan::SHIFT_TAB;

// The host numbers its modified function keys in blocks of twelve: 13..24 with Shift,
// 25..36 with Ctrl, 49..60 with Alt.
constexpr int SHIFT_BLOCK = 12;
constexpr int CTRL_BLOCK = 24;
constexpr int ALT_BLOCK = 48;

// Takes each block's offset from the number and accepts 1 to 10 in what is left. Host key 15 is
// Shift+F3: 15 - 12 = 3, so the scan code is 84 + 2 = 86. F11 and F12 have a code only unmodified;
// 23, 24 and 37 to 48, for example, give none.
std::optional<std::uint8_t> functionScanCode(int number) {
    const auto inBlock = [number](int block) -> std::optional<int> {
        const int n = number - block;
        if (n >= 1 && n <= 10) {
            return n - 1;
        }
        return std::nullopt;
    };
    if (number == 11) {
        return F11_SCAN;
    }
    if (number == 12) {
        return F12_SCAN;
    }
    if (const auto n = inBlock(0)) {
        return static_cast<std::uint8_t>(F1_SCAN + *n);
    }
    if (const auto n = inBlock(SHIFT_BLOCK)) {
        return static_cast<std::uint8_t>(SHIFT_F1_SCAN + *n);
    }
    if (const auto n = inBlock(CTRL_BLOCK)) {
        return static_cast<std::uint8_t>(CTRL_F1_SCAN + *n);
    }
    if (const auto n = inBlock(ALT_BLOCK)) {
        return static_cast<std::uint8_t>(ALT_F1_SCAN + *n);
    }
    return std::nullopt;
}

std::optional<InputEvent> namedKeyEvent(const HostKey& key) {
    switch (key.name) {
        case HostKeyName::Up:
            return KeyEvent::scan(keys::scan::UP);
        case HostKeyName::Down:
            return KeyEvent::scan(keys::scan::DOWN);
        case HostKeyName::Left:
            return KeyEvent::scan(keys::scan::LEFT);
        case HostKeyName::Right:
            return KeyEvent::scan(keys::scan::RIGHT);
        case HostKeyName::Home:
            return KeyEvent::scan(keys::scan::HOME);
        case HostKeyName::End:
            return KeyEvent::scan(keys::scan::END);
        case HostKeyName::PageUp:
            return KeyEvent::scan(keys::scan::PAGE_UP);
        case HostKeyName::PageDown:
            return KeyEvent::scan(keys::scan::PAGE_DOWN);
        case HostKeyName::Insert:
            return KeyEvent::scan(keys::scan::INSERT);
        case HostKeyName::Delete:
            return KeyEvent::scan(keys::scan::DEL);
        case HostKeyName::KeypadCentre:
            return KeyEvent::scan(keys::scan::KEYPAD_CENTRE);
        case HostKeyName::Enter:
            return KeyEvent::byte(ENTER);
        case HostKeyName::Backspace:
            return KeyEvent::byte(BACKSPACE);
        case HostKeyName::BackTab:
            return KeyEvent::scan(SHIFT_TAB_SCAN);
        case HostKeyName::Function:
            if (const auto scan = functionScanCode(key.function)) {
                return KeyEvent::scan(*scan);
            }
            return std::nullopt;
        case HostKeyName::Mouse:
            // The mouse event and the size are passed on as they stand in the host key, so whoever
            // makes such a key must fill them in.
            return key.mouse;
        case HostKeyName::Resize:
            return key.size;
        default:
            return std::nullopt;
    }
}

// Letters from the no-break space on: below it, past DEL, stand the C1 controls.
constexpr char32_t FIRST_TEXT = 0xA0;
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

// Surrogates are halves of UTF-16 pairs and no characters by themselves, so they are refused
// although they lie inside the range.
bool isText(char32_t ch) {
    const bool surrogate = ch >= 0xD800 && ch <= 0xDFFF;
    return ch >= FIRST_TEXT && ch <= LAST_CODE_POINT && !surrogate;
}

std::optional<InputEvent> typedKeyEvent(char32_t ch) {
    // Terminals differ in which code their Backspace key sends, so DEL is delivered as the same
    // byte.
    if (ch == BACKSPACE || ch == DEL) {
        return KeyEvent::byte(BACKSPACE);
    }
    // Codes 1 to 27 and printable ASCII pass through as bytes. 0 and 28 to 31 fail here and in
    // isText, and so make no event.
    if (ch >= 1 && ch < 127 && ch != 28 && ch != 29 && ch != 30 && ch != 31) {
        return KeyEvent::byte(static_cast<std::uint8_t>(ch));
    }
    if (isText(ch)) {
        return runtime::TextEvent{ch};
    }
    return std::nullopt;
}

// The second slot is only a filler: count says how many events are real.
DecodedKey deliver(std::optional<InputEvent> event) {
    if (!event) {
        return {};
    }
    return {KeyAction::Deliver, {*event, InputEvent{}}, 1};
}

DecodedKey decodeUnprefixed(const HostKey& key) {
    if (key.name != HostKeyName::None) {
        return deliver(namedKeyEvent(key));
    }
    // Ctrl+C and Ctrl+Z must be caught before typedKeyEvent, which would deliver them as the plain
    // bytes 3 and 26.
    if (key.character == CTRL_C) {
        return {KeyAction::Deliver, {KeyEvent::ctrlBreak(), InputEvent{}}, 1};
    }
    if (key.character == CTRL_Z) {
        return {KeyAction::Suspend, {}, 0};
    }
    return deliver(typedKeyEvent(key.character));
}

}  // namespace

// A letter's code is its row's first code plus its place in the row: 'r' is the fourth of its row,
// so 16 + 3 = 19. '5' gives 120 + 4 = 124.
std::uint8_t altScanCode(char32_t character) {
    // Keeps the cast to char below from cutting a larger code point down to a letter: U+0141 would
    // become 0x41 and be found as 'A'.
    if (character >= 128) {
        return 0;
    }
    if (character >= 'a' && character <= 'z') {
        // The rows hold capitals only, so both cases of a letter get one code.
        character -= 'a' - 'A';
    }
    if (character >= '1' && character <= '9') {
        return static_cast<std::uint8_t>(ALT_1_SCAN + (character - '1'));
    }
    if (character == '0') {
        return static_cast<std::uint8_t>(ALT_1_SCAN + 9);
    }
    const struct {
        std::string_view letters;
        std::uint8_t first;
    } rows[] = {{QWERTY_ROW, 16}, {HOME_ROW, 30}, {BOTTOM_ROW, 44}};
    for (const auto& row : rows) {
        const auto at = row.letters.find(static_cast<char>(character));
        if (at != std::string_view::npos) {
            return static_cast<std::uint8_t>(row.first + at);
        }
    }
    return 0;
}

DecodedKey decodeHostKey(const HostKey& key) {
    if (!key.alt) {
        return decodeUnprefixed(key);
    }
    if (key.name == HostKeyName::None) {
        // 0 means no Alt code, and the key then goes on to be sent as Esc and itself.
        if (const std::uint8_t scan = altScanCode(key.character)) {
            return {KeyAction::Deliver, {KeyEvent::scan(scan), InputEvent{}}, 1};
        }
    }
    HostKey plain = key;
    plain.alt = false;
    DecodedKey rest = decodeUnprefixed(plain);
    const KeyEvent esc = KeyEvent::byte(static_cast<std::uint8_t>(ESC));
    // A key that makes nothing by itself still leaves the Esc that was typed.
    if (rest.action == KeyAction::Ignore) {
        return {KeyAction::Deliver, {esc, InputEvent{}}, 1};
    }
    // Alt+F5 becomes Esc and then scan code 63, with a count of 2. For Ctrl+Z the count goes from
    // 0 to 1, so the Esc is delivered and the action stays Suspend.
    rest.events = {esc, rest.events[0]};
    rest.count += 1;
    return rest;
}

}  // namespace terminal
