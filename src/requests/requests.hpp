// The command table: one `Request` per command a customer can ask for, with its name, the
// keys that ask for it and the texts that tell of it. Every front end reads its keys and its
// help from here and from nowhere else:
// - the terminal looks a key byte up with findRequest and shows requestHelp in the F1 window;
// - a web page takes `requests()` as served (each request's name, its keys' names, help and
//   hint), matches a browser's KeyboardEvent.key against the key names and writes the hints
//   in its key hint line.
// A key name is the KeyboardEvent.key value of the key ("s", "S", " ", "Escape",
// "ArrowDown", "F1", "Delete", "Clear" for the keypad's 5), with "Ctrl+", "Alt+" or
// "Shift+" before it for a key held with that modifier. A letter is listed in both cases.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace requests {

enum class RequestId : std::uint8_t {
    Down,
    Up,
    PageUp,
    PageDown,
    Home,
    End,
    Games,
    Programs,
    CdTitles,
    Mark,
    Help,
    NextSortKey,
    Find,
    Sort,
    ResetOrder,
    ListMarked,
    Save,
    SaveAs,
    Load,
    Leave,
    // No key asks for it: the terminal has a new size and shows nothing it showed before.
    Resize,
};

// How a key's byte is matched against the byte the console hands out. A special key comes
// as 0 and its scan code, and the scan code is looked up like any byte, so a command letter
// answers to the special keys whose scan code is that letter too: those keys are listed at
// the letter's request, matched as a scan code.
enum class KeyMatch : std::uint8_t {
    Exact,     // the byte itself, after any byte
    ScanCode,  // the byte only when it follows a 0
};

struct Key {
    std::string_view name;
    std::uint8_t byte = 0;
    KeyMatch match = KeyMatch::Exact;
};

// Where the F1 window writes a request's help text: body line 1..7 (0: not in the window),
// from column `column` of the frame's inside.
struct HelpPlace {
    int line = 0;
    int column = 0;
};

struct Request {
    RequestId id{};
    std::string_view name;  // "save": how a front end names it in a request of its own
    std::span<const Key> keys;
    std::string_view help;  // the F1 window's text; empty: not in the window
    HelpPlace place;
    std::string_view hint;  // the key as a key hint line writes it ("S", "F1", "ESC"); empty
                            // for a request no key asks for
};

// Every request, in the order a key is looked up.
[[nodiscard]] std::span<const Request> requests();

// The request that the byte `key` read after `prevKey` asks for, or none.
[[nodiscard]] const Request* findRequest(std::uint8_t key, std::uint8_t prevKey);

// Whether `key` read after `prevKey` is one of the request's keys.
[[nodiscard]] bool matches(const Key& key, std::uint8_t byte, std::uint8_t prevKey);

}  // namespace requests
