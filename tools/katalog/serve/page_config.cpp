/*
 * Builds the JSON the web page is set up from, and answers small questions about an order's file
 * name and marks. pageConfig joins the limits, the questions, the key map and the texts; keysJson
 * derives the keys and the hint line from the shared command table, and the questions' lengths
 * come from the order's rules, so neither is written down twice. The tables at the top fix what
 * the page offers and in which order. Nothing is cached: each call builds its result afresh.
 */
#include "katalog/serve/page_config.hpp"

#include <array>
#include <stdexcept>

#include "katalog/serve/catalogue_view.hpp"
#include "katalog/serve/core_adapter.hpp"
#include "order/tag_codec.hpp"
#include "requests/requests.hpp"
#include "texts/page_texts.hpp"

namespace katalog::serve {

namespace {

using nlohmann::json;

// The requests of the command table the page answers on its list, each with the page's
// word for it in the hint line; requests that share a word share a part of the line
// ("UP/DOWN: kretanje"). A category's request names the category it shows.
struct PageRequest {
    // The key to the command table, where requestOf finds the key names, the command name and the
    // hint.
    requests::RequestId id;
    std::string_view word;
    // 0 means the request shows no category, and keysJson then leaves the field out.
    int category = 0;
};

// The order matters: the hint line follows it, and requests with the same word must stand next to
// each other to share a part. Separated, they would give two parts with the same word. The count
// in the type must grow with the table.
constexpr std::array<PageRequest, 15> PAGE_REQUESTS = {{
    {requests::RequestId::Up, runtime::page_texts::HINT_MOVE},
    {requests::RequestId::Down, runtime::page_texts::HINT_MOVE},
    {requests::RequestId::PageUp, runtime::page_texts::HINT_PAGE},
    {requests::RequestId::PageDown, runtime::page_texts::HINT_PAGE},
    {requests::RequestId::Home, runtime::page_texts::HINT_ENDS},
    {requests::RequestId::End, runtime::page_texts::HINT_ENDS},
    {requests::RequestId::Mark, runtime::page_texts::HINT_MARK},
    {requests::RequestId::Games, runtime::page_texts::HINT_CATEGORY, 1},
    {requests::RequestId::Programs, runtime::page_texts::HINT_CATEGORY, 2},
    {requests::RequestId::CdTitles, runtime::page_texts::HINT_CATEGORY, 3},
    {requests::RequestId::NextSortKey, runtime::page_texts::HINT_SORT_KEY},
    {requests::RequestId::Find, runtime::page_texts::HINT_FIND},
    {requests::RequestId::ListMarked, runtime::page_texts::HINT_MARKED},
    {requests::RequestId::Save, runtime::page_texts::HINT_ORDER},
    {requests::RequestId::Load, runtime::page_texts::HINT_LOAD},
}};

// A linear search, which is enough for a short table read while the configuration is built. The
// reference points into the command table, so nothing is copied.
const requests::Request& requestOf(requests::RequestId id) {
    for (const requests::Request& request : requests::requests()) {
        if (request.id == id) {
            return request;
        }
    }
    // A request in PAGE_REQUESTS without an entry in the command table is a programming error, so
    // building the configuration stops here instead of giving the page a command without keys.
    throw std::logic_error("a page request missing from the command table");
}

struct PageQuestion {
    std::string_view field;
    std::string_view label;
    std::string_view autocomplete;
    // A function instead of the rule's values, so the table can be constexpr while the limits are
    // asked for when pageConfig runs.
    AnswerRule (*rule)();
};

// pageConfig hands the questions to the page in this order. The third column uses HTML's
// autocomplete values, and "off" keeps the browser from offering earlier file names.
constexpr std::array<PageQuestion, 4> PAGE_QUESTIONS = {{
    {"customerName", "Ime i prezime", "name", nameRule},
    {"address", "Adresa", "street-address", addressRule},
    {"phone", "Telefon", "tel", phoneRule},
    {"fileName", "Ime datoteke", "off", fileNameRule},
}};

// The page's key map and hint line. A key held with Ctrl, Alt or Shift is left to the
// browser (Alt+D is its address bar), so the page takes only the keys named bare.
json keysJson() {
    json keys = json::array();
    std::string hint;
    // Collects the key hints of the current run of requests that share a word.
    std::string keysOfWord;
    for (std::size_t i = 0; i < PAGE_REQUESTS.size(); ++i) {
        const PageRequest& page = PAGE_REQUESTS[i];
        const requests::Request& request = requestOf(page.id);
        json names = json::array();
        for (const requests::Key& key : request.keys) {
            // A plus sign marks a combination such as "Alt+D", which is left out. The plus key's
            // own name is "+", so it needs the second test to stay in. A request whose keys are
            // all combinations still gets an entry, with an empty list.
            if (key.name.find('+') == std::string_view::npos || key.name == "+") {
                names.push_back(std::string(key.name));
            }
        }
        json entry{{"keys", std::move(names)}, {"command", std::string(request.name)}};
        if (page.category != 0) {
            entry["category"] = page.category;
        }
        keys.push_back(std::move(entry));
        keysOfWord += (keysOfWord.empty() ? "" : "/") + std::string(request.hint);
        // The part is closed when the next request has another word, or when there is none; the
        // index is tested first, so the last entry does not read past the array. With the hints UP
        // and DOWN, Up leaves "UP" open, Down makes it "UP/DOWN", and the change of word then
        // writes "UP/DOWN: kretanje".
        if (i + 1 == PAGE_REQUESTS.size() || PAGE_REQUESTS[i + 1].word != page.word) {
            hint += (hint.empty() ? "" : " · ") + keysOfWord + ": " + std::string(page.word);
            // Without this the next part would begin with the keys of the one just written.
            keysOfWord.clear();
        }
    }
    // Every element is a pair that starts with a string, which makes the JSON library build an
    // object and not an array.
    return {{"map", std::move(keys)}, {"hint", hint}};
}

// takesOrders changes one text, savedNext: what the customer is told to do after saving depends on
// whether the server has an inbox.
json textsJson(bool takesOrders) {
    namespace t = runtime::page_texts;
    // Copies a view into a std::string, so the JSON owns its text.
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
        {"refusedOne", s(t::REFUSED_ONE)},
        {"refusedMany", s(t::REFUSED_MANY)},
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

// The same takesOrders sets the "inbox" flag and picks the text in textsJson, so the two can't
// disagree. pageRows is passed on as given.
json pageConfig(bool takesOrders, std::size_t pageRows) {
    json questions = json::array();
    for (const PageQuestion& question : PAGE_QUESTIONS) {
        // The page gets the same minimum and capacity as the order's own questions use, so its
        // hints on length match them.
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

// Suggests the first unbroken run of ASCII letters and digits, in lower case: "Ana-Marija" gives
// "ana". Anything before the run is skipped, and a name without such a character gives an empty
// suggestion.
std::string suggestedFileName(std::string_view storedName) {
    std::string name;
    const std::size_t capacity = fileNameRule().capacity;
    for (const char ch : storedName) {
        // Despite its name this also covers digits: the characters that are kept as they are.
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        const bool upper = ch >= 'A' && ch <= 'Z';
        if (letter || upper) {
            // Characters beyond the capacity are dropped while the run is read on; with a capacity
            // of 8, "Aleksandra" would give "aleksand".
            if (name.size() < capacity) {
                name += upper ? static_cast<char>(ch - 'A' + 'a') : ch;
            }
        } else if (!name.empty()) {
            // The run has ended. Without the test for an empty name above, a leading blank would
            // end the search before it began.
            break;
        }
    }
    return name;
}

// Runs the answer through a fresh block, so the name shown comes from the same functions that name
// a real tag file. tagFileBaseName is called for its effect on the block, so it has to come after
// fileName is set and before tagFileName reads the block.
std::string tagFileNameFor(std::string_view storedFileName) {
    order::TagBlock block = freshTagBlock();
    block.fileName = std::string(storedFileName);
    order::tagFileBaseName(block);
    return tagFileName(block);
}

// Stops at the first mark found; a block without marks is checked through to the end.
bool marksAnyTitle(const order::TagBlock& block) {
    for (int category = 1; category <= SERVED_CATEGORIES; ++category) {
        // Update numbers start at 1, and MAXP itself is included.
        for (int update = 1; update <= order::MAXP; ++update) {
            // The update number comes first here, while the pairs given to savedBlock start with
            // the category; both are ints, so the compiler would not notice a swap.
            if (order::isMarked(block, update, category)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace katalog::serve
