#include "requests/requests.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "screen/keys.hpp"
#include "terminal/key_decode.hpp"
#include "text/text.hpp"
#include "texts/texts.hpp"

namespace {

using requests::RequestId;

// The key table as the browser matched it before the table named its keys: a letter in
// either case whatever came before it, a digit, Space and Esc as the byte, the cursor keys
// and F1 as a scan code after a 0. The named table must answer every byte the same way.
std::optional<RequestId> byteMatchedBefore(std::uint8_t key, std::uint8_t prevKey) {
    namespace scan = runtime::keys::scan;
    if (prevKey == 0) {
        switch (key) {
            case scan::DOWN:
                return RequestId::Down;
            case scan::UP:
                return RequestId::Up;
            case scan::PAGE_UP:
                return RequestId::PageUp;
            case scan::PAGE_DOWN:
                return RequestId::PageDown;
            case scan::HOME:
                return RequestId::Home;
            case scan::END:
                return RequestId::End;
            default:
                break;
        }
    }
    switch (key) {
        case '1':
            return RequestId::Games;
        case '2':
            return RequestId::Programs;
        case '3':
            return RequestId::CdTitles;
        case ' ':
            return RequestId::Mark;
        default:
            break;
    }
    if (prevKey == 0 && key == scan::F1) {
        return RequestId::Help;
    }
    switch (runtime::upCase(static_cast<char>(key))) {
        case 'X':
            return RequestId::NextSortKey;
        case 'F':
            return RequestId::Find;
        case 'Z':
            return RequestId::Sort;
        case 'C':
            return RequestId::ResetOrder;
        case 'W':
            return RequestId::ListMarked;
        case 'S':
            return RequestId::Save;
        case 'A':
            return RequestId::SaveAs;
        case 'L':
            return RequestId::Load;
        case 27:
            return RequestId::Leave;
        default:
            return std::nullopt;
    }
}

TEST(Requests, EveryByteAfterAnyByteFindsTheRequestTheByteMatchingFound) {
    for (const int prevKey : {0, int{'a'}, 27, 59, 83}) {
        for (int key = 0; key < 256; ++key) {
            const auto* found = requests::findRequest(static_cast<std::uint8_t>(key),
                                                      static_cast<std::uint8_t>(prevKey));
            const auto before = byteMatchedBefore(static_cast<std::uint8_t>(key),
                                                  static_cast<std::uint8_t>(prevKey));
            ASSERT_EQ(found != nullptr, before.has_value()) << key << " after " << prevKey;
            if (found != nullptr) {
                EXPECT_EQ(found->id, *before) << key << " after " << prevKey;
            }
        }
    }
}

// Every special key the decoder makes whose scan code asks for a request is listed at that
// request, so a page that reads the table knows it too.
TEST(Requests, EverySpecialKeyThatRunsARequestIsListedAtIt) {
    std::set<int> scanCodes;
    for (int f = 1; f <= 48; ++f) {
        const auto decoded = terminal::decodeHostKey(terminal::HostKey::functionKey(f));
        for (int i = 0; i < decoded.count; ++i) {
            const auto* key =
                std::get_if<runtime::KeyEvent>(&decoded.events.at(static_cast<std::size_t>(i)));
            if (key != nullptr && key->special) {
                scanCodes.insert(key->second);
            }
        }
    }
    for (char32_t ch = 0x20; ch < 0x7F; ++ch) {
        if (const std::uint8_t scan = terminal::altScanCode(ch)) {
            scanCodes.insert(scan);
        }
    }
    for (const int named : {71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83}) {
        scanCodes.insert(named);
    }
    for (const int scan : scanCodes) {
        const auto* request = requests::findRequest(static_cast<std::uint8_t>(scan), 0);
        if (request == nullptr) {
            continue;
        }
        bool listed = false;
        for (const requests::Key& key : request->keys) {
            listed = listed || (key.byte == scan && key.match == requests::KeyMatch::ScanCode);
        }
        EXPECT_TRUE(listed) << "scan code " << scan << " runs " << request->name;
    }
}

TEST(Requests, NamesAndKeyNamesAreUniqueAndEveryHelpTextIsPlaced) {
    std::set<std::string_view> names;
    std::set<std::string_view> keyNames;
    for (const requests::Request& request : requests::requests()) {
        EXPECT_TRUE(names.insert(request.name).second) << request.name;
        // A hint names a key; the resize, which no key asks for, has none.
        EXPECT_EQ(request.hint.empty(), request.keys.empty()) << request.name;
        for (const requests::Key& key : request.keys) {
            EXPECT_TRUE(keyNames.insert(key.name).second) << key.name;
        }
        if (!request.help.empty()) {
            EXPECT_GE(request.place.line, 1) << request.name;
            EXPECT_LE(request.place.line, 7) << request.name;
            EXPECT_LE(request.place.column + static_cast<int>(request.help.size()),
                      static_cast<int>(runtime::texts::HELP_BODY_WIDTH))
                << request.name;
        }
    }
}

}  // namespace
