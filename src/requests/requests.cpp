#include "requests/requests.hpp"

#include <array>

#include "screen/keys.hpp"
#include "texts/texts.hpp"

namespace requests {

namespace {

namespace keys = runtime::keys;
namespace scan = runtime::keys::scan;
namespace texts = runtime::texts;

using enum KeyMatch;

// The F1 window's columns: the left and right halves, and the one wide line under them.
constexpr int LEFT = 2;
constexpr int RIGHT = 20;
constexpr int WIDE = 5;

// Scan codes of the special keys come from the decoder: F1..F10 59..68, Shift+F1.. 84..,
// Ctrl+F1.. 94.., Alt+F1.. 104.., Alt+1.. 120.., Alt+letter 16..50. A scan code that is a
// command's letter or digit runs that command, as the byte it is; each such key is listed at
// its command, after the letter.
constexpr std::array DOWN_KEYS = {Key{"ArrowDown", scan::DOWN, ScanCode}};
constexpr std::array UP_KEYS = {Key{"ArrowUp", scan::UP, ScanCode}};
constexpr std::array PAGE_UP_KEYS = {Key{"PageUp", scan::PAGE_UP, ScanCode}};
constexpr std::array PAGE_DOWN_KEYS = {Key{"PageDown", scan::PAGE_DOWN, ScanCode}};
constexpr std::array HOME_KEYS = {Key{"Home", scan::HOME, ScanCode}};
constexpr std::array END_KEYS = {Key{"End", scan::END, ScanCode}};
constexpr std::array GAMES_KEYS = {
    Key{"1", '1', Exact}, Key{"Alt+n", 49, ScanCode},  // Alt+N's scan code is "1"
};
constexpr std::array PROGRAMS_KEYS = {
    Key{"2", '2', Exact}, Key{"Alt+m", 50, ScanCode},  // Alt+M's scan code is "2"
};
constexpr std::array CD_TITLES_KEYS = {Key{"3", '3', Exact}};
constexpr std::array MARK_KEYS = {
    Key{" ", keys::SPACE, Exact}, Key{"Alt+d", 32, ScanCode},  // Alt+D's scan code is the space
};
constexpr std::array HELP_KEYS = {Key{"F1", scan::F1, ScanCode}};
constexpr std::array SORT_KEY_KEYS = {
    Key{"X", 'X', Exact}, Key{"x", 'x', Exact}, Key{"Shift+F5", 88, ScanCode},  // "X"
    Key{"Alt+1", 120, ScanCode},                                                // "x"
};
constexpr std::array FIND_KEYS = {
    Key{"F", 'F', Exact}, Key{"f", 'f', Exact}, Key{"Ctrl+F9", 102, ScanCode},  // "f"
};
constexpr std::array SORT_KEYS = {
    Key{"Z", 'Z', Exact}, Key{"z", 'z', Exact}, Key{"Shift+F7", 90, ScanCode},  // "Z"
    Key{"Alt+3", 122, ScanCode},                                                // "z"
};
constexpr std::array RESET_KEYS = {
    Key{"C", 'C', Exact}, Key{"c", 'c', Exact}, Key{"F9", 67, ScanCode},  // "C"
    Key{"Ctrl+F6", 99, ScanCode},                                         // "c"
};
constexpr std::array LIST_KEYS = {
    Key{"W", 'W', Exact}, Key{"w", 'w', Exact}, Key{"Shift+F4", 87, ScanCode},  // "W"
};
constexpr std::array SAVE_KEYS = {
    Key{"S", 'S', Exact}, Key{"s", 's', Exact},
    Key{"Delete", scan::DEL, ScanCode},  // Delete saves too: its scan code is "S"
};
constexpr std::array SAVE_AS_KEYS = {
    Key{"A", 'A', Exact}, Key{"a", 'a', Exact}, Key{"F7", 65, ScanCode},  // "A"
    Key{"Ctrl+F4", 97, ScanCode},                                         // "a"
};
constexpr std::array LOAD_KEYS = {
    Key{"L", 'L', Exact}, Key{"l", 'l', Exact},
    Key{"Clear", scan::KEYPAD_CENTRE, ScanCode},  // the keypad's 5: "L"
    Key{"Alt+F5", 108, ScanCode},                 // "l"
};
constexpr std::array LEAVE_KEYS = {Key{"Escape", keys::ESC, Exact}};

using enum RequestId;

// The cursor's moves first, then the commands the help window lists; a key is looked up in
// this order.
constexpr std::array REQUESTS = {
    Request{Down, "down", DOWN_KEYS, {}, {}, "DOWN"},
    Request{Up, "up", UP_KEYS, {}, {}, "UP"},
    Request{PageUp, "page-up", PAGE_UP_KEYS, {}, {}, "PGUP"},
    Request{PageDown, "page-down", PAGE_DOWN_KEYS, {}, {}, "PGDN"},
    Request{Home, "home", HOME_KEYS, {}, {}, "HOME"},
    Request{End, "end", END_KEYS, {}, {}, "END"},
    Request{Games, "games", GAMES_KEYS, texts::HELP_GAMES, {3, RIGHT}, "1"},
    Request{Programs, "programs", PROGRAMS_KEYS, texts::HELP_PROGRAMS, {4, RIGHT}, "2"},
    Request{CdTitles, "cd-titles", CD_TITLES_KEYS, texts::HELP_CD_TITLES, {5, RIGHT}, "3"},
    Request{Mark, "mark", MARK_KEYS, texts::HELP_MARK, {2, RIGHT}, "SPACE"},
    Request{Help, "help", HELP_KEYS, {}, {}, "F1"},
    Request{NextSortKey, "next-sort-key", SORT_KEY_KEYS, texts::HELP_SORT_KEY, {6, LEFT}, "X"},
    Request{Find, "find", FIND_KEYS, texts::HELP_FIND, {3, LEFT}, "F"},
    Request{Sort, "sort", SORT_KEYS, texts::HELP_SORT, {6, RIGHT}, "Z"},
    Request{ResetOrder, "reset-order", RESET_KEYS, texts::HELP_RESET, {5, LEFT}, "C"},
    Request{ListMarked, "list-marked", LIST_KEYS, texts::HELP_LIST, {7, WIDE}, "W"},
    Request{Save, "save", SAVE_KEYS, texts::HELP_SAVE, {1, LEFT}, "S"},
    Request{SaveAs, "save-as", SAVE_AS_KEYS, texts::HELP_SAVE_AS, {2, LEFT}, "A"},
    Request{Load, "load", LOAD_KEYS, texts::HELP_LOAD, {4, LEFT}, "L"},
    Request{Leave, "leave", LEAVE_KEYS, texts::HELP_QUIT, {1, RIGHT}, "ESC"},
    Request{Resize, "resize", {}, {}, {}, {}},
};

constexpr bool requestsInIdOrder() {
    for (std::size_t i = 0; i < REQUESTS.size(); ++i) {
        if (static_cast<std::size_t>(REQUESTS.at(i).id) != i) {
            return false;
        }
    }
    return REQUESTS.size() == static_cast<std::size_t>(Resize) + 1;
}
static_assert(requestsInIdOrder());

}  // namespace

std::span<const Request> requests() {
    return REQUESTS;
}

bool matches(const Key& key, std::uint8_t byte, std::uint8_t prevKey) {
    return byte == key.byte && (key.match == Exact || prevKey == keys::SPECIAL);
}

const Request* findRequest(std::uint8_t key, std::uint8_t prevKey) {
    for (const Request& request : REQUESTS) {
        for (const Key& k : request.keys) {
            if (matches(k, key, prevKey)) {
                return &request;
            }
        }
    }
    return nullptr;
}

}  // namespace requests
