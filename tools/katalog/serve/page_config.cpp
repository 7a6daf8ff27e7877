#include "katalog/serve/page_config.hpp"

#include <array>

#include "katalog/serve/catalogue_view.hpp"
#include "katalog/serve/core_adapter.hpp"
#include "order/tag_codec.hpp"
#include "runtime/page_texts.hpp"

namespace katalog::serve {

namespace {

using nlohmann::json;

// One key the list takes: the keyboard's names of its keys (KeyboardEvent.key), the
// command it gives, and its part of the hint line. Kept here until the terminal's command
// table can give the page its keys.
struct PageKey {
    std::array<std::string_view, 2> keys;
    std::string_view command;
    std::string_view hint;
};

constexpr std::array<PageKey, 15> PAGE_KEYS = {{
    {{"ArrowDown", ""}, "down", "Strelice: kretanje"},
    {{"ArrowUp", ""}, "up", ""},
    {{"PageDown", ""}, "pageDown", "PgUp/PgDn: stranica"},
    {{"PageUp", ""}, "pageUp", ""},
    {{"Home", ""}, "first", "Home/End: početak/kraj"},
    {{"End", ""}, "last", ""},
    {{" ", ""}, "mark", "Razmak: označi"},
    {{"1", ""}, "category1", "1/2/3: kategorija"},
    {{"2", ""}, "category2", ""},
    {{"3", ""}, "category3", ""},
    {{"x", "X"}, "nextSort", "X: sort"},
    {{"f", "F"}, "find", "F: traži"},
    {{"w", "W"}, "marked", "W: označeni"},
    {{"s", "S"}, "order", "S: narudžba"},
    {{"l", "L"}, "load", "L: učitaj"},
}};

struct PageQuestion {
    std::string_view field;
    std::string_view label;
    std::string_view autocomplete;
    AnswerRule (*rule)();
};

constexpr std::array<PageQuestion, 4> PAGE_QUESTIONS = {{
    {"customerName", "Ime i prezime", "name", nameRule},
    {"address", "Adresa", "street-address", addressRule},
    {"phone", "Telefon", "tel", phoneRule},
    {"fileName", "Ime datoteke", "off", fileNameRule},
}};

json keysJson() {
    json keys = json::array();
    std::string hint;
    for (const PageKey& key : PAGE_KEYS) {
        json names = json::array();
        for (const std::string_view name : key.keys) {
            if (!name.empty()) {
                names.push_back(std::string(name));
            }
        }
        keys.push_back({{"keys", std::move(names)}, {"command", std::string(key.command)}});
        if (!key.hint.empty()) {
            hint += (hint.empty() ? "" : " · ") + std::string(key.hint);
        }
    }
    return {{"map", std::move(keys)}, {"hint", hint}};
}

json textsJson(bool takesOrders) {
    namespace t = runtime::page_texts;
    const auto s = [](std::string_view text) { return std::string(text); };
    return {
        {"title", s(t::TITLE)},
        {"categories", s(t::CATEGORIES)},
        {"sort", s(t::SORT)},
        {"fileOrder", s(t::FILE_ORDER)},
        {"search", s(t::SEARCH)},
        {"titles", s(t::TITLES)},
        {"marked", s(t::MARKED)},
        {"loading", s(t::LOADING)},
        {"unavailable", s(t::UNAVAILABLE)},
        {"failed", s(t::FAILED)},
        {"columns",
         {s(t::COLUMN_NAME), s(t::COLUMN_CODE), s(t::COLUMN_DISKS), s(t::COLUMN_SIZE),
          s(t::COLUMN_CD), s(t::COLUMN_DIRECTORY)}},
        {"kb", s(t::KB)},
        {"markRow", s(t::MARK_ROW)},
        {"basket", s(t::BASKET)},
        {"markedCount", s(t::MARKED_COUNT)},
        {"markedSize", s(t::MARKED_SIZE)},
        {"spaceLeft", s(t::SPACE_LEFT)},
        {"spaceMeter", s(t::SPACE_METER)},
        {"toOrder", s(t::TO_ORDER)},
        {"markedTitle", s(t::MARKED_TITLE)},
        {"markedNone", s(t::MARKED_NONE)},
        {"markedTotal", s(t::MARKED_TOTAL)},
        {"close", s(t::CLOSE)},
        {"ok", s(t::OK)},
        {"changed", s(t::CHANGED)},
        {"seeMarked", s(t::SEE_MARKED)},
        {"order", s(t::ORDER)},
        {"lengths", s(t::LENGTHS)},
        {"storedAs", s(t::STORED_AS)},
        {"cut", s(t::CUT)},
        {"fileAs", s(t::FILE_AS)},
        {"tooShort", s(t::TOO_SHORT)},
        {"empty", s(t::EMPTY)},
        {"save", s(t::SAVE)},
        {"send", s(t::SEND)},
        {"load", s(t::LOAD)},
        {"noRoom", s(t::NO_ROOM)},
        {"notFound", s(t::NOT_FOUND)},
        {"emptyOrder", s(t::EMPTY_ORDER)},
        {"loaded", s(t::LOADED)},
        {"notValid", s(t::NOT_VALID)},
        {"saved", s(t::SAVED)},
        {"savedNext", s(takesOrders ? t::SAVED_NEXT_INBOX : t::SAVED_NEXT)},
        {"sent", s(t::SENT)},
        {"keys", s(t::KEYS)},
    };
}

}  // namespace

json pageConfig(bool takesOrders, std::size_t pageRows) {
    json questions = json::array();
    for (const PageQuestion& question : PAGE_QUESTIONS) {
        const AnswerRule rule = question.rule();
        questions.push_back({{"field", std::string(question.field)},
                             {"label", std::string(question.label)},
                             {"autocomplete", std::string(question.autocomplete)},
                             {"minimum", rule.minimum},
                             {"capacity", rule.capacity}});
    }
    return {
        {"capacityKb", order::CD_CAPACITY_KB},
        {"tagFileBytes", order::TAG_BLOCK_SIZE},
        {"pageRows", pageRows},
        {"inbox", takesOrders},
        {"questions", std::move(questions)},
        {"keys", keysJson()},
        {"texts", textsJson(takesOrders)},
    };
}

std::string suggestedFileName(std::string_view storedName) {
    std::string name;
    const std::size_t capacity = fileNameRule().capacity;
    for (const char ch : storedName) {
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        const bool upper = ch >= 'A' && ch <= 'Z';
        if (letter || upper) {
            if (name.size() < capacity) {
                name += upper ? static_cast<char>(ch - 'A' + 'a') : ch;
            }
        } else if (!name.empty()) {
            break;
        }
    }
    return name;
}

std::string tagFileNameFor(std::string_view storedFileName) {
    order::TagBlock block = freshTagBlock();
    block.fileName = std::string(storedFileName);
    order::tagFileBaseName(block);
    return tagFileName(block);
}

bool marksAnyTitle(const order::TagBlock& block) {
    for (int category = 1; category <= SERVED_CATEGORIES; ++category) {
        for (int update = 1; update <= order::MAXP; ++update) {
            if (order::isMarked(block, update, category)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace katalog::serve
