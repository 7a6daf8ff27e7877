/*
 * Answers one HTTP request for the shop's page: static assets, reads of the catalogue as JSON, and
 * orders that are marked, saved, sent or loaded. Api::handle calls route, which chooses by path
 * and checks the method before an endpoint runs. Helpers at whatever depth end a request by
 * throwing Refusal, and handle turns that into a JSON error with a status. Endpoints first check
 * the query through parameters and integer, or the body through parseJson, then take shared
 * CategorySnapshot copies and count marks over their records. No order is kept here between
 * requests: the page sends its marks, the versions it saw and the loaded block back each time.
 */
#include "katalog/serve/api.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "katalog/serve/core_adapter.hpp"
#include "katalog/serve/page_config.hpp"
#include "katalog/serve/row_json.hpp"
#include "text/cp437.hpp"
#include "text/transliterate.hpp"
#include "texts/page_texts.hpp"

namespace katalog::serve {

namespace {

using nlohmann::json;

// Serves three ends: the type parseJson demands, the type handle compares to choose the cache
// header, and a media type in lower case, because mediaType lowers what the client sent before the
// comparison.
constexpr std::string_view JSON_TYPE = "application/json";
// The same type goes out with a saved order and is demanded when one is loaded, so a downloaded
// file can be posted back under the type it came with.
constexpr std::string_view TAG_TYPE = "application/octet-stream";
// The page of rows' text before its rows: its field names and five numbers.
constexpr std::size_t ROWS_HEAD_BYTES = 192;

// A request the answer is an error to.
struct Refusal : std::runtime_error {
    // With no detail given, detail is a null JSON value. Handle tests for an object before merging
    // it, so a plain refusal adds nothing to the error body.
    Refusal(int status, const std::string& message, std::string field = {}, json detail = {})
        : std::runtime_error(message),
          status(status),
          field(std::move(field)),
          detail(std::move(detail)) {}
    int status;
    // The question the refusal is about, by its JSON name. Empty when the request as a whole is
    // refused, and the answer then has no "field".
    std::string field;
    json detail;  // what the page needs to say it in its own words
};

ApiResponse jsonResponse(const json& body, int status = 200) {
    ApiResponse response;
    response.status = status;
    // The replace handler puts U+FFFD in place of bytes that are not UTF-8. With the library's
    // default handler, dump would throw on such a string and the whole answer would be lost. The
    // indent of -1 keeps the text on one line.
    response.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return response;
}

// JSON text must be UTF-8, while records and tag blocks hold code page 437, so their strings pass
// through here before they enter a document.
std::string text(std::string_view cp437) {
    return runtime::cp437ToUtf8(cp437);
}

// The media type without its parameters, in lower case.
std::string mediaType(std::string_view contentType) {
    // Without a semicolon find gives npos and substr takes the whole text. "Application/JSON ;
    // charset=utf-8" becomes "Application/JSON ", loses its trailing space and ends as
    // "application/json".
    std::string type(contentType.substr(0, contentType.find(';')));
    while (!type.empty() && type.back() == ' ') {
        type.pop_back();
    }
    // Lowers A to Z by hand, so the result does not depend on the process's locale and bytes
    // outside ASCII stay as they are.
    std::transform(type.begin(), type.end(), type.begin(), [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
    });
    return type;
}

// Well-formed UTF-8: no stray continuation, overlong form, surrogate or code past U+10FFFF.
bool validUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        // Leads 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could start nothing but
        // overlong forms, and 0xF5 upwards would pass U+10FFFF. They get length 0, which the next
        // test refuses; it must, since the loop would not advance on it.
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<std::uint8_t>(text[at + i]);
            // Four leads narrow the range of the second byte. E0 9F would be overlong, ED A0 would
            // begin the surrogate U+D800, F0 8F would be overlong, and F4 90 would be U+110000.
            // The later bytes need no more than the continuation test.
            const bool tight =
                i == 1 && ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                           (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F));
            if ((next & 0xC0) != 0x80 || tight) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

// A request's parameters by name, each named once: views into the request, which outlives
// them, so reading them takes no allocation.
class Parameters {
  public:
    using Entry = std::pair<std::string_view, std::string_view>;

    // Scans just the filled entries, so an empty name cannot match an unused slot. The pointer
    // leads into this object's own array and is good while the object lives; null means the
    // parameter was not given.
    [[nodiscard]] const Entry* find(std::string_view name) const {
        const auto end = held_.begin() + static_cast<std::ptrdiff_t>(size_);
        const auto it =
            std::find_if(held_.begin(), end, [&](const Entry& e) { return e.first == name; });
        return it == end ? nullptr : &*it;
    }
    // False when the name is there already.
    bool add(std::string_view name, std::string_view value) {
        // A full table is refused like a repeated name, which keeps the index given to held_.at
        // below within the array.
        if (find(name) != nullptr || size_ == MOST_PARAMETERS) {
            return false;
        }
        held_.at(size_++) = {name, value};
        return true;
    }

  private:
    std::array<Entry, MOST_PARAMETERS> held_{};
    std::size_t size_ = 0;
};

// The query's parameters: each named at most once, none but `known`, all UTF-8 text.
Parameters parameters(const ApiRequest& request, std::initializer_list<std::string_view> known) {
    // The name is checked against `known` before it is added, so an endpoint that passes an empty
    // list refuses a query with any parameter in it.
    Parameters found;
    for (const auto& [name, value] : request.query) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw Refusal(400, "Nepoznat parametar.");
        }
        if (!validUtf8(value)) {
            throw Refusal(400, "Tekst nije valjan UTF-8.");
        }
        // Known names are at most MOST_PARAMETERS, so a refused add is a name given twice.
        if (!found.add(name, value)) {
            throw Refusal(400, "Parametar je naveden dvaput.");
        }
    }
    return found;
}

// Reads a whole decimal number between low and high, both included. A missing parameter gives the
// fallback, or a 400 when there is none. A parameter that is present but empty is refused even
// where a fallback exists.
std::int64_t integer(const Parameters& params, std::string_view name, std::int64_t low,
                     std::int64_t high, std::optional<std::int64_t> fallback) {
    const Parameters::Entry* const it = params.find(name);
    if (it == nullptr) {
        if (fallback) {
            return *fallback;
        }
        throw Refusal(400, "Nedostaje parametar " + std::string(name) + ".");
    }
    std::int64_t value = 0;
    const std::string_view digits = it->second;
    // from_chars skips no spaces and takes no plus sign, and it stops at the first character that
    // is not a digit. For "12x" it reads 12 and leaves `end` at the x, which is why `end` is
    // compared with the end of the text. A number too large for 64 bits comes back as an error.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value < low || value > high) {
        throw Refusal(400, "Parametar " + std::string(name) + " nije valjan broj.");
    }
    return value;
}

// Type and size are checked before the text is parsed, so an oversized body costs no parsing. What
// is returned is an object, so callers can use find on it without checking its kind again.
json parseJson(const ApiRequest& request, const ApiLimits& limits) {
    if (mediaType(request.contentType) != JSON_TYPE) {
        throw Refusal(415, "Ocekuje se application/json.");
    }
    if (request.body.size() > limits.maxBody) {
        throw Refusal(413, "Zahtjev je prevelik.");
    }
    // The parser calls this as it goes, with the outermost object at depth 0. Throwing here stops
    // the parse at the first level that is too deep, before the rest is built, and the Refusal
    // travels through the parser up to handle.
    const auto depthCheck = [&](int depth, json::parse_event_t, json&) {
        if (static_cast<std::size_t>(depth) > limits.maxJsonDepth) {
            throw Refusal(400, "JSON je preduboko ugnijezden.");
        }
        return true;
    };
    // The last argument turns off the parser's own exceptions, so a syntax error comes back as a
    // discarded value. The test below answers it together with valid JSON that is not an object,
    // such as an array.
    json body = json::parse(request.body, depthCheck, false);
    if (body.is_discarded() || !body.is_object()) {
        throw Refusal(400, "Tijelo zahtjeva nije valjan JSON objekt.");
    }
    return body;
}

// Gives a snapshot that is never null, or throws a 503 whose text tells a catalogue being changed
// from a category that cannot be had. The caller's shared pointer keeps the copy alive while it is
// used, even if the catalogue moves on to a newer one.
std::shared_ptr<const CategorySnapshot> copyOf(const CategoryAnswer& answer) {
    if (!answer.snapshot) {
        throw Refusal(503, answer.problem == ViewProblem::Busy
                               ? "Katalog se upravo mijenja, pokusajte ponovo."
                               : "Kategorija trenutno nije dostupna.");
    }
    return answer.snapshot;
}

std::shared_ptr<const CategorySnapshot> snapshotOf(CatalogueView& catalogue, int category) {
    return copyOf(catalogue.category(category));
}

// The record does not say which category it belongs to, so markedTitles adds that to the row
// itself.
json rowJson(const catalogue::CdRecord& record) {
    return {{"name", text(record.name.view())},
            {"code", text(record.code.view())},
            {"disks", record.disks.get()},
            {"sizeKb", record.sizeKb.get()},
            {"cdNumber", text(record.cdNumber.view())},
            {"directory", text(record.directory.view())},
            {"update", record.update.get()},
            {"markable", order::MarkTable::holds(record.update.get(), 1)}};
}

// {"1": [update, ...], "2": [...], "3": [...]} as pairs of category and update number.
std::vector<std::pair<int, int>> marksOf(const json& body) {
    // {"1": [5, 7], "3": [2]} gives the pairs (1,5), (1,7), (3,2). A body without "marks" gives an
    // empty list and is no error here; saveOrder refuses an empty order on its own. A number
    // repeated in a list stays repeated in the result.
    std::vector<std::pair<int, int>> marks;
    const auto it = body.find("marks");
    if (it == body.end()) {
        return marks;
    }
    if (!it->is_object()) {
        throw Refusal(400, "Oznake nisu valjane.");
    }
    for (const auto& [key, updates] : it->items()) {
        if (key.size() != 1 || key[0] < '1' || key[0] > '3' || !updates.is_array() ||
            updates.size() > static_cast<std::size_t>(order::MAXP)) {
            throw Refusal(400, "Oznake nisu valjane.");
        }
        const int category = key[0] - '0';
        for (const json& update : updates) {
            // The kind is tested first, because get on a string would throw the library's own
            // error. A whole number too large for int64 reads as negative and falls to the lower
            // bound, so the narrowing to int below always has a value from 1 to MAXP.
            if (!update.is_number_integer() || update.get<std::int64_t>() < 1 ||
                update.get<std::int64_t>() > order::MAXP) {
                throw Refusal(400, "Oznake nisu valjane.");
            }
            marks.emplace_back(category, update.get<int>());
        }
    }
    return marks;
}

// The reverse of marksOf. Every served category gets its key, with an empty array when nothing in
// it is marked, so the result can be sent back as "marks" unchanged.
json marksJson(const order::TagBlock& block) {
    json marks = json::object();
    for (int c = 1; c <= SERVED_CATEGORIES; ++c) {
        json updates = json::array();
        for (int u = 1; u <= order::MAXP; ++u) {
            if (order::isMarked(block, u, c)) {
                updates.push_back(u);
            }
        }
        marks[std::to_string(c)] = std::move(updates);
    }
    return marks;
}

constexpr std::string_view BASE64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four letters of six bits. For the single byte
// "M", 0x4D, n is 0x4D0000; its top two groups are 19 and 16, "T" and "Q", and the missing bytes
// become "=", giving "TQ==".
std::string toBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes before the shift; a char above 0x7F may be negative,
        // and its sign bits would spill over the other groups.
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += BASE64[(n >> 18) & 63];
        out += BASE64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? BASE64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? BASE64[n & 63] : '=';
    }
    return out;
}

// Strict decoding: the length must be a multiple of four, and line breaks, spaces and other
// letters outside the alphabet give nullopt. Empty text decodes to an empty string, so a caller
// that needs a certain size must check it, as baseOf does.
std::optional<std::string> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t n = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char ch = text[i + j];
            std::uint32_t value = 0;
            // Padding is taken just in the last two places of the last group. Elsewhere "=" is
            // looked up in the alphabet and not found, and a letter after padding, as in "TQ=A",
            // is refused by the next branch.
            if (ch == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
            } else if (padding > 0) {
                return std::nullopt;
            } else {
                const std::size_t at = BASE64.find(ch);
                if (at == std::string_view::npos) {
                    return std::nullopt;
                }
                value = static_cast<std::uint32_t>(at);
            }
            // A padding sign adds six zero bits, so the real bits end up in the same places as in
            // a full group. The lines below then write one byte for two signs, two bytes for one
            // sign and three for none.
            n = n << 6 | value;
        }
        out += static_cast<char>((n >> 16) & 0xFF);
        if (padding < 2)
            out += static_cast<char>((n >> 8) & 0xFF);
        if (padding < 1)
            out += static_cast<char>(n & 0xFF);
    }
    return out;
}

// Used to name a refused character inside a message, so control characters are shown as "?"
// instead of being written raw. For "č", U+010D, the two-byte branch gives 0xC4 and 0x8D.
std::string utf8Of(char32_t c) {
    const auto cp = static_cast<std::uint32_t>(c);
    std::string out;
    if (cp < 0x20 || cp == 0x7F) {
        out += '?';
    } else if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The four questions of the order, by the name the page gives each field.
struct Question {
    // Both the key in an order's JSON body and the value of the "field" parameter in /api/stored;
    // it goes back in errors so the page can tell which input is meant.
    const char* field;
    std::string_view label;
    // A pointer to the rule's function, called when the rule is needed. Api::stored also compares
    // these pointers to recognise the name and file name questions, so two questions must not
    // share one function.
    AnswerRule (*rule)();
    order::Question id;
};

// The order matters: answersOf takes the entries by index 0 to 3, and moving a line here would put
// an answer in another field of the block.
constexpr std::array<Question, 4> QUESTIONS = {{
    {"customerName", "Ime i prezime", nameRule, order::Question::CustomerName},
    {"address", "Adresa", addressRule, order::Question::Address},
    {"phone", "Telefon", phoneRule, order::Question::Phone},
    {"fileName", "Ime datoteke", fileNameRule, order::Question::FileName},
}};

// The reference leads into the constant table, so it may be kept beyond the request. An unknown
// name is refused before any text is converted.
const Question& questionNamed(std::string_view field) {
    for (const Question& question : QUESTIONS) {
        if (field == question.field) {
            return question;
        }
    }
    throw Refusal(400, "Nepoznato polje.");
}

// The notice naming the characters no question can store; the page shows it as text.
std::string refusedNotice(std::string_view label, std::span<const std::string> refused) {
    // Each character is quoted and joined by commas. One refused character gives the singular
    // sentence, two or more the plural; callers pass at least one.
    std::string named;
    for (const std::string& one : refused) {
        named += (named.empty() ? "\"" : ", \"") + one + "\"";
    }
    if (refused.size() == 1) {
        return std::string(label) + ": znak " + named + " se ne moze upisati.";
    }
    return std::string(label) + ": znakovi " + named + " se ne mogu upisati.";
}

// The reference leads into `body`, which must outlive it. The limit counts UTF-8 bytes as sent, in
// which "č" is two, and is applied before the text is converted.
const std::string& typedText(const json& body, const Question& question, const ApiLimits& limits) {
    const auto it = body.find(question.field);
    if (it == body.end() || !it->is_string()) {
        throw Refusal(400, std::string(question.label) + ": nedostaje.", question.field);
    }
    const std::string& typed = it->get_ref<const std::string&>();
    if (typed.size() > limits.maxFieldBytes) {
        throw Refusal(400, std::string(question.label) + ": predugo.", question.field);
    }
    return typed;
}

// A customer's answer as the question stores it, checked against its rule. An answer that
// reads as the text the loaded order holds keeps that text's bytes.
std::string answerOf(const json& body, const Question& question, std::string_view stored,
                     const ApiLimits& limits) {
    const std::string& typed = typedText(body, question, limits);
    const AnswerRule rule = question.rule();
    std::string answer;
    // A loaded text skips storedAnswer, so it cannot be rewritten or refused for letters that a
    // typed answer could not hold. It still has to pass checkAnswer below. A fresh order has an
    // empty text here and takes the other path.
    if (!stored.empty() && typed == text(stored)) {
        answer = stored;
    } else {
        char32_t refused = 0;
        // On failure `refused` holds the character at fault. U+FFFD means there is none worth
        // naming, so that message leaves it out.
        std::optional<std::string> letters = storedAnswer(question.id, typed, &refused);
        if (!letters) {
            if (refused == U'\uFFFD') {
                throw Refusal(400, std::string(question.label) + ": znak se ne moze upisati.",
                              question.field);
            }
            const std::string named[] = {utf8Of(refused)};
            throw Refusal(400, refusedNotice(question.label, named), question.field);
        }
        answer = std::move(*letters);
    }
    // Runs on the bytes to be stored, not on the typed text, since the conversion may change the
    // length. The "check" and "minimum" of a short answer are merged into the error body by
    // handle.
    switch (checkAnswer(question.id, answer)) {
        case AnswerCheck::TooShort:
            throw Refusal(400, std::string(rule.refusal), question.field,
                          {{"check", "tooShort"}, {"minimum", rule.minimum}});
        case AnswerCheck::NoFileName:
            throw Refusal(400, "Ime datoteke: to ime ne moze imati datoteka.", question.field);
        case AnswerCheck::Taken:
            break;
    }
    return answer;
}

// A mark that composes with the letter before it, so "c" and a combining caron are taken
// together as the "č" they make.
bool isCombiningMark(char32_t c) {
    // Five Unicode blocks of combining marks. A mark outside them starts a character of its own in
    // storedForm.
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

// The code point a UTF-8 sequence starts with, and its length; U+FFFD for a broken one.
std::pair<char32_t, std::size_t> codePointAt(std::string_view utf8, std::size_t at) {
    // `at` must lie inside the text. A broken sequence reports length 1, so a caller's loop moves
    // on by a byte and cannot stall. Overlong three-byte forms and surrogates are not looked for
    // here; parameters has already run validUtf8 on the query's text.
    const auto lead = static_cast<std::uint8_t>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead < 0xC2 || lead > 0xF4 || at + length > utf8.size()) {
        return {U'\uFFFD', 1};
    }
    // Drops the length bits of the lead: the mask is 0x1F for two bytes, 0x0F for three and 0x07
    // for four. For C4 8D this leaves 4, and 4 shifted by six with 0x0D added gives 0x10D.
    char32_t cp = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(utf8[at + i]);
        if ((next & 0xC0) != 0x80) {
            return {U'\uFFFD', 1};
        }
        cp = cp << 6 | (next & 0x3F);
    }
    return {cp, length};
}

// What the question would store of a text typed so far: the letters of every character it
// takes, cut to the field, and the characters it refuses, each named once.
struct StoredForm {
    // Holds at most the rule's capacity in bytes. Refused characters leave no gap or substitute in
    // it.
    std::string stored;
    std::vector<std::string> refused;
    bool cut = false;  // the field took only the first `capacity` bytes
};

StoredForm storedForm(std::string_view typed, const AnswerRule& rule) {
    StoredForm form;
    // When the whole text is accepted at once there is nothing to refuse, and the walk below is
    // skipped. `cut` is set from the full length before substr shortens it, here and at the end
    // alike.
    if (auto whole = runtime::editorText(typed)) {
        form.cut = whole->size() > rule.capacity;
        form.stored = whole->substr(0, rule.capacity);
        return form;
    }
    std::size_t at = 0;
    while (at < typed.size()) {
        const std::size_t start = at;
        at += codePointAt(typed, at).second;
        // Gathers a letter with the marks that follow it, because editorText is to see them as
        // one. "c" with U+030C makes a piece of three bytes.
        while (at < typed.size() && isCombiningMark(codePointAt(typed, at).first)) {
            at += codePointAt(typed, at).second;
        }
        char32_t refused = 0;
        if (auto letters = runtime::editorText(typed.substr(start, at - start), &refused)) {
            form.stored += *letters;
            continue;
        }
        if (refused == U'\uFFFD') {
            throw Refusal(400, "Tekst nije valjan UTF-8.");
        }
        std::string named = utf8Of(refused);
        // Keeps the order in which the characters first appear, and a character typed five times
        // is named once in the notice.
        if (std::find(form.refused.begin(), form.refused.end(), named) == form.refused.end()) {
            form.refused.push_back(std::move(named));
        }
    }
    form.cut = form.stored.size() > rule.capacity;
    form.stored = form.stored.substr(0, rule.capacity);
    return form;
}

}  // namespace

// Built on the first call and shared from then on. Under default-src 'self' a browser blocks
// inline scripts and styles, so the page's assets must keep both in files served from the same
// origin.
const Headers& securityHeaders() {
    static const Headers headers = {
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
         "form-action 'self'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    };
    return headers;
}

// For errors that are returned and not thrown. The body has the same "error" key that handle
// writes for a Refusal, so the page reads both alike.
ApiResponse errorResponse(int status, std::string_view message) {
    return jsonResponse(json{{"error", std::string(message)}}, status);
}

// The clock is passed in, so time can be driven from outside. A limit of 0 refuses every request.
RateLimiter::RateLimiter(std::size_t perMinute, Clock clock)
    : perMinute_(perMinute), clock_(std::move(clock)) {}

// Keeps the times of each client's accepted requests within the last minute, oldest first. With a
// limit of 2 and requests at 0 and 10 seconds, one at 50 is refused, and one at 60 passes because
// the first has then aged out. Refused attempts are not recorded, so they do not prolong the wait.
bool RateLimiter::allow(const std::string& client) {
    constexpr std::size_t MAX_CLIENTS = 10000;
    const auto now = clock_();
    const std::lock_guard guard(mutex_);
    // Clients quiet for a minute are forgotten, so the table stays small.
    if (sent_.size() >= MAX_CLIENTS) {
        // The sweep over the whole table runs just when it is full. If 10000 clients have all been
        // active within the minute, nothing can be dropped, and the request is refused whether its
        // client is known or new.
        std::erase_if(sent_, [&](const auto& entry) {
            return entry.second.empty() || now - entry.second.back() >= std::chrono::minutes(1);
        });
        if (sent_.size() >= MAX_CLIENTS) {
            return false;
        }
    }
    // Creates the entry for a new client. This must follow the size check, so that the table grows
    // by at most one entry per call and stays within MAX_CLIENTS.
    auto& times = sent_[client];
    while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) {
        times.pop_front();
    }
    if (times.size() >= perMinute_) {
        return false;
    }
    times.push_back(now);
    return true;
}

// `inbox` may be null: the page is then told there is none and sending an order is refused. The
// assets are a view, so their storage must outlive this object.
Api::Api(CatalogueView& catalogue, std::span<const Asset> assets, Inbox* inbox,
         RateLimiter& limiter, ApiLimits limits)
    : catalogue_(catalogue), assets_(assets), inbox_(inbox), limiter_(limiter), limits_(limits) {}

// The outermost layer: exceptions from the endpoints end here as responses. Refusal comes first
// among the handlers, because it is a std::exception too and would otherwise lose its status and
// message to the last one.
ApiResponse Api::handle(const ApiRequest& request) {
    ApiResponse response;
    try {
        response = route(request);
    } catch (const Refusal& refusal) {
        json body{{"error", refusal.what()}};
        if (!refusal.field.empty()) {
            body["field"] = refusal.field;
        }
        if (refusal.detail.is_object()) {
            body.update(refusal.detail);
        }
        response = jsonResponse(body, refusal.status);
    } catch (const std::bad_alloc&) {
        response = errorResponse(503, "Posluzitelj je preopterecen.");
    } catch (const std::exception&) {
        // Catches what no helper foresaw, such as a type error from the JSON library. The
        // exception's own text is not passed to the client.
        response = errorResponse(400, "Zahtjev nije valjan.");
    }
    // Set after the handlers, so errors get it as well. JSON must not be stored, because it
    // changes with the catalogue and carries customers' data; assets and tag files may be kept but
    // have to be revalidated.
    response.cacheControl = response.contentType == JSON_TYPE ? "no-store" : "no-cache";
    return response;
}

// Stands outside the unnamed namespaces because it is a parameter type of the member function
// Api::answer.
enum class Endpoint : std::uint8_t { Page, Rows, Search, Stored, Marked, Mark, Save, Send, Load };

namespace {

// With `post` false the path takes GET and HEAD, with true POST alone.
struct Route {
    std::string_view path;
    bool post;
    Endpoint endpoint;
};

// Paths are matched whole, with no prefixes. A new endpoint needs its line here, its enumerator
// and its case in Api::answer; paths() picks it up from this table.
constexpr std::array<Route, 9> ROUTES = {{
    {"/api/page", false, Endpoint::Page},
    {"/api/rows", false, Endpoint::Rows},
    {"/api/search", false, Endpoint::Search},
    {"/api/stored", false, Endpoint::Stored},
    {"/api/marked", true, Endpoint::Marked},
    {"/api/order/mark", true, Endpoint::Mark},
    {"/api/order/save", true, Endpoint::Save},
    {"/api/order/send", true, Endpoint::Send},
    {"/api/order/load", true, Endpoint::Load},
}};

// Kept out of ROUTES, so both route and paths name it separately.
constexpr std::string_view CATALOGUE_PATH = "/api/catalogue";

}  // namespace

// "/" is added by hand because it is no asset's own path; assetAt maps it to "/index.html".
std::vector<std::string> Api::paths() const {
    std::vector<std::string> all = {"/", std::string(CATALOGUE_PATH)};
    for (const Asset& asset : assets_) {
        all.emplace_back(asset.path);
    }
    for (const Route& route : ROUTES) {
        all.emplace_back(route.path);
    }
    return all;
}

namespace {

// 405 for a method the path does not take, naming the methods it does.
std::optional<ApiResponse> methodRefused(bool allowed, const char* allow) {
    // An empty result means go on. That lets route test and return the refusal in a single if,
    // before parameters or body are read.
    if (allowed) {
        return std::nullopt;
    }
    ApiResponse refused = errorResponse(405, "Metoda nije dopustena.");
    refused.headers.emplace_back("Allow", allow);
    return refused;
}

const Asset* assetAt(std::span<const Asset> assets, const std::string& path) {
    // `page` views `path` or a literal, so nothing is copied. The pointer returned leads into the
    // asset table, and null lets route try the other paths.
    const std::string_view page = path == "/" ? std::string_view("/index.html") : path;
    const auto it =
        std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.path == page; });
    return it == assets.end() ? nullptr : &*it;
}

const Route* routeAt(const std::string& path) {
    const auto it =
        std::find_if(ROUTES.begin(), ROUTES.end(), [&](const Route& r) { return r.path == path; });
    return it == ROUTES.end() ? nullptr : &*it;
}

ApiResponse assetResponse(const Asset& asset, const ApiRequest& request) {
    // Assets take no parameters, so "/index.html?x=1" is refused and not served as if the query
    // were absent.
    if (!request.query.empty()) {
        throw Refusal(400, "Nepoznat parametar.");
    }
    ApiResponse response;
    response.contentType = asset.contentType;
    response.staticBody = asset.bytes;
    return response;
}

}  // namespace

// Assets are looked up first, so an asset with the same path as an endpoint would hide it. A wrong
// method on a known path gives 405 with the allowed ones, an unknown path 404 whatever the method.
ApiResponse Api::route(const ApiRequest& request) {
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (const Asset* asset = assetAt(assets_, request.path)) {
        if (auto refused = methodRefused(get, "GET, HEAD")) {
            return *refused;
        }
        return assetResponse(*asset, request);
    }
    if (request.path == CATALOGUE_PATH) {
        if (auto refused = methodRefused(get, "GET, HEAD")) {
            return *refused;
        }
        parameters(request, {});
        return catalogueInfo();
    }
    if (const Route* found = routeAt(request.path)) {
        if (auto refused =
                methodRefused(found->post ? post : get, found->post ? "POST" : "GET, HEAD")) {
            return *refused;
        }
        return answer(found->endpoint, request);
    }
    return errorResponse(404, "Nema takve stranice.");
}

// The switch has no default, so a compiler can warn when an enumerator lacks its case. The return
// after it covers a value that is no enumerator.
ApiResponse Api::answer(Endpoint endpoint, const ApiRequest& request) {
    switch (endpoint) {
        case Endpoint::Page:
            parameters(request, {});
            return jsonResponse(pageConfig(inbox_ != nullptr, limits_.maxPageRows));
        case Endpoint::Rows:
            return rows(request);
        case Endpoint::Search:
            return search(request);
        case Endpoint::Stored:
            return stored(request);
        case Endpoint::Marked:
            return marked(request);
        case Endpoint::Mark:
            return toggleMark(request);
        case Endpoint::Save:
            return saveOrder(request, false);
        case Endpoint::Send:
            return saveOrder(request, true);
        case Endpoint::Load:
            return loadOrder(request);
    }
    return errorResponse(404, "Nema takve stranice.");
}

// A category that cannot be had is listed with count 0 and version null, where the row and search
// endpoints would answer 503. One unavailable category therefore does not keep the page from its
// start data.
ApiResponse Api::catalogueInfo() {
    json categories = json::array();
    for (int c = 1; c <= SERVED_CATEGORIES; ++c) {
        const CategoryAnswer answer = catalogue_.category(c);
        json entry{{"category", c}, {"name", std::string(categoryName(c))}};
        if (answer.snapshot) {
            entry["count"] = answer.snapshot->size();
            entry["version"] = answer.snapshot->version();
        } else {
            entry["count"] = 0;
            entry["version"] = nullptr;
        }
        categories.push_back(std::move(entry));
    }
    json sortKeys = json::array();
    for (int k = 1; k <= SORT_KEYS; ++k) {
        sortKeys.push_back({{"key", k}, {"name", std::string(sortKeyName(k))}});
    }
    const Notices words = notices();
    return jsonResponse({
        {"categories", std::move(categories)},
        {"sortKeys", std::move(sortKeys)},
        {"capacityKb", order::CD_CAPACITY_KB},
        {"inbox", inbox_ != nullptr},
        {"pageRows", limits_.maxPageRows},
        {"limits",
         {{"customerName", nameRule().capacity},
          {"address", addressRule().capacity},
          {"phone", phoneRule().capacity},
          {"fileName", fileNameRule().capacity}}},
        {"notices",
         {{"noRoom", std::string(words.noRoom)},
          {"notFound", std::string(words.notFound)},
          {"saved", std::string(words.saved)},
          {"loaded", std::string(words.loaded)},
          {"notValid", std::string(words.notValid)},
          {"spaceLeft", std::string(words.spaceLeft)}}},
    });
}

namespace {

// A page of rows written straight into one buffer sized for it at once, with no document
// built first: the answer asked for all the time. `rowAt(place)` gives the record at a place
// of the page's order and its index in the file.
template <class RowAt>
std::string rowsBody(int category, int sortKey, std::string_view version, std::size_t size,
                     std::size_t from, std::size_t end, const RowAt& rowAt) {
    // Measured first, so the answer takes one allocation of about its own size.
    std::size_t bound = ROWS_HEAD_BYTES + version.size() * 6;
    // Calls rowAt for each position here and again when writing, so it must give the same record
    // both times. When `from` lies at or past `end`, neither loop runs and the answer has an empty
    // "rows".
    for (std::size_t position = from; position < end; ++position) {
        bound += 1 + rowJsonBound(rowAt(position).first);
    }
    std::string body;
    body.reserve(bound);
    // 24 characters are enough for the largest 64-bit number, which has 20 digits, so the result
    // of to_chars needs no error check.
    const auto number = [&body](std::uint64_t value) {
        char digits[24];
        body.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    body += "{\"category\":";
    number(static_cast<std::uint64_t>(category));
    body += ",\"sort\":";
    number(static_cast<std::uint64_t>(sortKey));
    body += ",\"version\":";
    appendJsonString(body, version);
    body += ",\"count\":";
    number(size);
    body += ",\"from\":";
    number(from);
    body += ",\"rows\":[";
    for (std::size_t position = from; position < end; ++position) {
        const auto [record, index] = rowAt(position);
        if (position != from) {
            body += ',';
        }
        // Writes both the place in the asked order and the place in the file. The second is the
        // "index" that tappedTitle later looks the record up by.
        appendRowJson(body, record, position, index);
    }
    body += "]}";
    return body;
}

}  // namespace

// Category is required, since its fallback is empty; sort 0 is the file's own order. `from` is
// held to INT32_MAX, so adding the count to it does not overflow a 64-bit size.
ApiResponse Api::rows(const ApiRequest& request) {
    const auto params = parameters(request, {"category", "sort", "from", "count"});
    const int category = static_cast<int>(integer(params, "category", 1, SERVED_CATEGORIES, {}));
    const int sortKey = static_cast<int>(integer(params, "sort", 0, SORT_KEYS, 0));
    const auto from = static_cast<std::size_t>(integer(params, "from", 0, INT32_MAX, 0));
    const auto count = static_cast<std::size_t>(
        integer(params, "count", 1, static_cast<std::int64_t>(limits_.maxPageRows), 50));
    using Row = std::pair<const catalogue::CdRecord&, std::uint32_t>;
    ApiResponse response;
    std::shared_ptr<const CategorySnapshot> snapshot;
    if (sortKey == 0) {
        // A category just read is served in its file's order from the page's own records,
        // without waiting for the whole copy.
        FilePage page = catalogue_.filePage(category, from, count);
        // No snapshot and no problem means that the page brought its own records. In the other
        // cases copyOf either takes the whole copy or throws the 503 that fits the problem.
        if (!page.whole.snapshot && page.whole.problem == ViewProblem::None) {
            // The end follows the records actually brought, which may be fewer than the count. For
            // a `from` of 500 in a file of 120 it is 120, and no rows are written.
            const std::size_t end = std::min(page.size, from + page.records.size());
            response.body = rowsBody(
                category, sortKey, page.version, page.size, from, end, [&](std::size_t position) {
                    return Row{page.records[position - from], static_cast<std::uint32_t>(position)};
                });
            return response;
        }
        snapshot = copyOf(page.whole);
    } else {
        snapshot = snapshotOf(catalogue_, category);
    }
    response.body = rowsBody(category, sortKey, snapshot->version(), snapshot->size(), from,
                             std::min(snapshot->size(), from + count), [&](std::size_t position) {
                                 // Under a sort key the position and the file index differ:
                                 // recordAt turns the first into the second, and the record is
                                 // then read by its index.
                                 const std::uint32_t index = snapshot->recordAt(sortKey, position);
                                 return Row{snapshot->records()[index], index};
                             });
    return response;
}

// Looks for the text from place `from` on in the order of the sort key. Finding nothing is a
// normal answer with "found" null and a notice, not an error. The version tells the page which
// copy the place belongs to.
ApiResponse Api::search(const ApiRequest& request) {
    const auto params = parameters(request, {"category", "sort", "from", "q"});
    const int category = static_cast<int>(integer(params, "category", 1, SERVED_CATEGORIES, {}));
    const int sortKey = static_cast<int>(integer(params, "sort", 0, SORT_KEYS, 0));
    const auto from = static_cast<std::size_t>(integer(params, "from", 0, INT32_MAX, 0));
    const auto* const q = params.find("q");
    if (q == nullptr) {
        throw Refusal(400, "Nedostaje parametar q.");
    }
    if (q->second.size() > limits_.maxQuery) {
        throw Refusal(400, "Tekst za trazenje je predug.");
    }
    const auto snapshot = snapshotOf(catalogue_, category);
    // The query is folded before the search, and its length limit has been applied to the bytes as
    // sent, before that work.
    const std::optional<std::size_t> found = snapshot->find(sortKey, from, foldedQuery(q->second));
    json body{{"category", category},
              {"sort", sortKey},
              {"version", snapshot->version()},
              {"count", snapshot->size()}};
    if (found) {
        body["found"] = *found;
    } else {
        body["found"] = nullptr;
        body["notice"] = std::string(notices().notFound);
    }
    return jsonResponse(body);
}

// A preview while the customer types. Characters that cannot be stored are listed in a normal
// answer here, whereas answerOf refuses the whole order for them at saving.
ApiResponse Api::stored(const ApiRequest& request) {
    const auto params = parameters(request, {"field", "text"});
    const auto* const field = params.find("field");
    const auto* const typed = params.find("text");
    if (field == nullptr || typed == nullptr) {
        throw Refusal(400, "Nedostaje parametar field ili text.");
    }
    const Question& question = questionNamed(field->second);
    if (typed->second.size() > limits_.maxFieldBytes) {
        throw Refusal(400, std::string(question.label) + ": predugo.", question.field);
    }
    const StoredForm form = storedForm(typed->second, question.rule());
    json body{{"field", question.field},
              {"stored", form.stored},
              {"cut", form.cut},
              {"refused", form.refused},
              {"notice", form.refused.empty() ? json(nullptr)
                                              : json(refusedNotice(question.label, form.refused))}};
    // The page offers a file name from the name, and shows the file an answer names.
    if (question.rule == nameRule) {
        body["fileName"] = suggestedFileName(form.stored);
    } else if (question.rule == fileNameRule) {
        body["file"] = tagFileNameFor(form.stored);
    }
    return jsonResponse(body);
}

namespace {

// The records of every category as served now, held while an answer counts over them.
struct ServedRecords {
    // Owns the records that `spans` views, so the two must stay together: a span used after its
    // snapshot is released would dangle. Index 0 is empty, which lets categories index directly.
    std::array<std::shared_ptr<const CategorySnapshot>, SERVED_CATEGORIES + 1> snapshots;
    CategorySpans spans{};
};

ServedRecords servedRecords(CatalogueView& catalogue) {
    ServedRecords served;
    // Takes each category's snapshot once, so one answer counts over one copy even if the
    // catalogue changes meanwhile. If one category cannot be had, snapshotOf throws and the whole
    // answer is refused, since a partial total would be wrong.
    for (int c = 1; c <= SERVED_CATEGORIES; ++c) {
        const auto at = static_cast<std::size_t>(c);
        served.snapshots.at(at) = snapshotOf(catalogue, c);
        served.spans.at(at) = served.snapshots.at(at)->records();
    }
    return served;
}

// The titles `marks` marks in every category, in file order, and their total, counted by
// the order's own rules over the records served.
json markedTitles(CatalogueView& catalogue, const order::TagBlock& marks, std::int64_t& totalKb) {
    // The list and the total use the same held records, so they agree with each other. Callers
    // that need the total alone drop the list.
    const ServedRecords served = servedRecords(catalogue);
    json titles = json::array();
    forEachMarked(marks, served.spans, [&titles](int c, const catalogue::CdRecord& record) {
        json row = rowJson(record);
        row["category"] = c;
        titles.push_back(std::move(row));
    });
    totalKb = markedKb(marks, served.spans);
    return titles;
}

// The figures the page's basket shows for an order: the marks, their kB and the kB left.
json basketJson(const order::TagBlock& block, std::int64_t totalKb) {
    // Counts marks, not titles: a mark no record answers still counts, and two records sharing an
    // update number count as one. leftKb goes below zero for a loaded order that does not fit on
    // the CD.
    int count = 0;
    for (int c = 1; c <= SERVED_CATEGORIES; ++c) {
        for (int u = 1; u <= order::MAXP; ++u) {
            count += order::isMarked(block, u, c) ? 1 : 0;
        }
    }
    return {{"count", count}, {"usedKb", totalKb}, {"leftKb", order::CD_CAPACITY_KB - totalKb}};
}

// The page marks by the terminal's rule, but a request may hold any marks: an order that
// would not fit on the CD is refused as Space refuses the mark that would not fit.
void refuseOverCapacity(CatalogueView& catalogue, const order::TagBlock& block) {
    std::int64_t usedKb = 0;
    (void)markedTitles(catalogue, block, usedKb);
    if (!fitsOnCd(usedKb)) {
        throw Refusal(400, std::string(notices().noRoom));
    }
}

// An unavailable category gives null instead of an error, and checkVersions later skips a null.
json versionsJson(CatalogueView& catalogue) {
    json versions = json::object();
    for (int c = 1; c <= SERVED_CATEGORIES; ++c) {
        const CategoryAnswer answer = catalogue.category(c);
        versions[std::to_string(c)] =
            answer.snapshot ? json(answer.snapshot->version()) : json(nullptr);
    }
    return versions;
}

// A page whose marks were made on another copy of a category must not send them as if they
// named the same titles.
void checkVersions(CatalogueView& catalogue, const json& body,
                   std::span<const std::pair<int, int>> marks) {
    // A body without "versions" passes unchecked. Otherwise just the categories that hold marks
    // are compared: with marks in category 2 alone, a change in category 1 does not stop the
    // order.
    const auto it = body.find("versions");
    if (it == body.end()) {
        return;
    }
    if (!it->is_object()) {
        throw Refusal(400, "Inacice kataloga nisu valjane.");
    }
    for (int c = 1; c <= SERVED_CATEGORIES; ++c) {
        const bool marksHere = std::any_of(marks.begin(), marks.end(),
                                           [c](const auto& mark) { return mark.first == c; });
        const auto seen = it->find(std::to_string(c));
        if (!marksHere || seen == it->end() || seen->is_null()) {
            continue;
        }
        const auto snapshot = snapshotOf(catalogue, c);
        // A version that is not text counts as a different one and gives the same 409. The type
        // test stands first because get_ref would throw on another kind.
        if (!seen->is_string() || seen->get_ref<const std::string&>() != snapshot->version()) {
            throw Refusal(409,
                          "Katalog se promijenio nakon sto ste oznacili naslove. "
                          "Provjerite oznacene naslove (W) prije snimanja.");
        }
    }
}

}  // namespace

ApiResponse Api::marked(const ApiRequest& request) {
    const json body = parseJson(request, limits_);
    // Starts from a zeroed block and sets just the request's marks, so no customer text is needed
    // to list titles. An empty list is fine here and gives an empty basket.
    order::TagBlock marks{};
    order::setMarks(marks, marksOf(body));
    std::int64_t totalKb = 0;
    json titles = markedTitles(catalogue_, marks, totalKb);
    json answer = basketJson(marks, totalKb);
    answer["titles"] = std::move(titles);
    answer["versions"] = versionsJson(catalogue_);
    return jsonResponse(answer);
}

namespace {

// The title a tap names: its category, its place in the category's file and its update
// number, which must still be the record's there.
const catalogue::CdRecord& tappedTitle(const json& body, const ServedRecords& served,
                                       int& category) {
    // `category` is written before the record is returned, and the reference leads into `served`,
    // which the caller must keep. The lambda reads through `it`, so it may be called only after
    // the check that "title" exists and is an object.
    const auto it = body.find("title");
    const auto number = [&](const char* name, std::int64_t low, std::int64_t high) {
        const auto field = it->find(name);
        if (field == it->end() || !field->is_number_integer() || field->get<std::int64_t>() < low ||
            field->get<std::int64_t>() > high) {
            throw Refusal(400, "Naslov nije valjan.");
        }
        return field->get<std::int64_t>();
    };
    if (it == body.end() || !it->is_object()) {
        throw Refusal(400, "Naslov nije valjan.");
    }
    category = static_cast<int>(number("category", 1, SERVED_CATEGORIES));
    const auto index = number("index", 0, INT32_MAX);
    const auto update = number("update", 1, order::MAXP);
    const auto& records = served.spans.at(static_cast<std::size_t>(category));
    // The index is tested against the size before it is used. An update number that differs at
    // that index means that the page shows another copy of the file, hence 409 and not 400.
    if (static_cast<std::size_t>(index) >= records.size() ||
        records[static_cast<std::size_t>(index)].update.get() != update) {
        throw Refusal(409, "Katalog se promijenio. Osvjezite stranicu.");
    }
    return records[static_cast<std::size_t>(index)];
}

// These words are read by the page and belong to the answer's format. The return after the switch
// covers a value outside the enumerators.
constexpr std::string_view verdictName(order::MarkChange change) {
    switch (change) {
        case order::MarkChange::Marked:
            return "marked";
        case order::MarkChange::Unmarked:
            return "unmarked";
        case order::MarkChange::Refused:
            return "refused";
        case order::MarkChange::NotHeld:
            return "notHeld";
    }
    return "notHeld";
}

}  // namespace

// The page's Space: the marks as the page holds them and the title tapped, answered by the
// terminal's own marking rule over the records served, with the figures the basket shows.
ApiResponse Api::toggleMark(const ApiRequest& request) {
    const json body = parseJson(request, limits_);
    const ServedRecords served = servedRecords(catalogue_);
    int category = 0;
    const catalogue::CdRecord& record = tappedTitle(body, served, category);
    order::OrderState state;
    order::setMarks(state.tag, marksOf(body));
    // The state is built anew for each request, so `used` has to start at the total of the marks
    // sent. The same figure is kept to restore the answer if the mark is taken back.
    const std::int64_t before = markedKb(state.tag, served.spans);
    state.used = before;
    order::MarkChange change = order::toggleRecordMark(state, record, category);
    std::int64_t totalKb = markedKb(state.tag, served.spans);
    // A title sharing its update number with marked ones brings theirs too: the order the
    // save would check must fit, not only this title's share of it.
    if (change == order::MarkChange::Marked && !fitsOnCd(totalKb)) {
        // Setting the request's marks again drops the one just made. With 600 kB left, a title of
        // 300 kB fits by itself, but if another record of 400 kB has the same update number the
        // order would grow by 700, so the mark is refused.
        order::setMarks(state.tag, marksOf(body));
        totalKb = before;
        change = order::MarkChange::Refused;
    }
    json answer = basketJson(state.tag, totalKb);
    answer["verdict"] = std::string(verdictName(change));
    // Read after a possible undo, so it tells how the title stands now and not what was tried.
    answer["marked"] = order::isMarked(state.tag, record.update.get(), category);
    if (change == order::MarkChange::Refused) {
        answer["notice"] = std::string(notices().noRoom);
    }
    return jsonResponse(answer);
}

namespace {

// The order the answers are saved over: the one loaded, sent back as it came, or a fresh one.
order::TagBlock baseOf(const json& body) {
    // Missing or null means a new order. Otherwise the value must be the base64 text that
    // loadOrder gave out as "base", and it must decode to exactly one block; a failure at
    // whichever step gives the same notice.
    const auto it = body.find("base");
    if (it == body.end() || it->is_null()) {
        return freshTagBlock();
    }
    const std::optional<std::string> bytes =
        it->is_string() ? fromBase64(it->get_ref<const std::string&>()) : std::nullopt;
    const std::optional<order::TagBlock> loaded =
        bytes && bytes->size() == order::TAG_BLOCK_SIZE ? loadedBlock(*bytes) : std::nullopt;
    if (!loaded) {
        throw Refusal(400, std::string(notices().notValid));
    }
    return *loaded;
}

Answers answersOf(const json& body, const order::TagBlock& base, const ApiLimits& limits) {
    // The answers are checked in the order of the questions, and the first one refused ends the
    // request, so the page is told of one field at a time.
    Answers answers;
    answers.customerName = answerOf(body, QUESTIONS[0], base.customerName.view(), limits);
    answers.address = answerOf(body, QUESTIONS[1], base.address.view(), limits);
    answers.phone = answerOf(body, QUESTIONS[2], base.phone.view(), limits);
    answers.fileName = answerOf(body, QUESTIONS[3], base.fileName.view(), limits);
    return answers;
}

ApiResponse downloadOf(const order::TagBlock& block) {
    ApiResponse response{200, TAG_TYPE, tagFileBytes(block), {}};
    // The name holds printable ASCII without quotes' harm: a quote or backslash is
    // written as "_" in the header, the file itself keeps its base name.
    std::string shown = tagFileName(block);
    // The semicolon is replaced as well, since it separates parameters in this header.
    std::replace_if(
        shown.begin(), shown.end(), [](char ch) { return ch == '"' || ch == '\\' || ch == ';'; },
        '_');
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + shown + "\"");
    return response;
}

ApiResponse sentToInbox(Inbox& inbox, RateLimiter& limiter, const std::string& client,
                        const order::TagBlock& block) {
    // The limiter is asked before the inbox is touched. A request it lets through uses up a place
    // in the minute even if storing then fails.
    if (!limiter.allow(client)) {
        ApiResponse refused =
            errorResponse(429, "Previse narudzbi u minuti. Pokusajte ponovo za minutu.");
        refused.headers.emplace_back("Retry-After", "60");
        return refused;
    }
    const InboxReceipt receipt = inbox.store(block.fileName.view(), tagFileBytes(block));
    // Both failures are 503, but a full inbox gets its own text because trying again at once would
    // not help there.
    if (receipt.result == InboxResult::Full) {
        throw Refusal(503, "Trgovina trenutno ne moze primiti vise narudzbi.");
    }
    if (receipt.result != InboxResult::Stored) {
        throw Refusal(503, "Narudzba nije spremljena, pokusajte ponovo.");
    }
    // The name shown is the one on the receipt, not the file name the customer typed, so the shop
    // and the customer speak of the same file.
    return jsonResponse(
        {{"name", receipt.name},
         {"notice", "Narudzba je poslana. Trgovina je ima pod imenom " + receipt.name + "."}});
}

}  // namespace

// Saving and sending share every check and differ just at the end. With no inbox, sending is
// refused before the body is read.
ApiResponse Api::saveOrder(const ApiRequest& request, bool toInbox) {
    if (toInbox && inbox_ == nullptr) {
        throw Refusal(404, "Ovaj posluzitelj ne prima narudzbe.");
    }
    const json body = parseJson(request, limits_);
    const order::TagBlock base = baseOf(body);
    const std::vector<std::pair<int, int>> marks = marksOf(body);
    // Must come before the marks are put to use: under a changed catalogue the same update numbers
    // may name other titles.
    checkVersions(catalogue_, body, marks);
    // An order of nothing is refused before its answers are looked at, as the page did.
    order::TagBlock marked = base;
    // Set on a copy, for the empty-order test alone. The block to be saved is built from the
    // unchanged base by savedBlock.
    order::setMarks(marked, marks);
    if (!marksAnyTitle(marked)) {
        throw Refusal(400, std::string(runtime::page_texts::EMPTY_ORDER));
    }
    // answersOf is evaluated first and throws on a bad answer, so a block is made from checked
    // answers. Capacity is tested afterwards on the finished block, which means that a faulty
    // field is reported before a full CD.
    const order::TagBlock block = savedBlock(base, marks, answersOf(body, base, limits_));
    refuseOverCapacity(catalogue_, block);
    return toInbox ? sentToInbox(*inbox_, limiter_, request.client, block) : downloadOf(block);
}

// Takes the file's raw bytes, not JSON, so parseJson is not used and the type and size are checked
// here. The limit is the size of one block, not the general body limit.
ApiResponse Api::loadOrder(const ApiRequest& request) {
    if (mediaType(request.contentType) != TAG_TYPE) {
        throw Refusal(415, "Ocekuje se application/octet-stream.");
    }
    if (request.body.size() > order::TAG_BLOCK_SIZE) {
        throw Refusal(413, "Datoteka je veca od TA4 datoteke.");
    }
    const std::optional<order::TagBlock> block = loadedBlock(request.body);
    if (!block) {
        throw Refusal(400, std::string(notices().notValid));
    }
    // Counts over the catalogue as served now, so the total can differ from the one at saving. An
    // order too large for the CD is still loaded, and the capacity is checked when it is saved.
    std::int64_t usedKb = 0;
    (void)markedTitles(catalogue_, *block, usedKb);
    json answer = basketJson(*block, usedKb);
    // The texts go out in UTF-8 by the same conversion answerOf uses to recognise an unchanged
    // answer. "base" carries the file's bytes as received, to be sent back when the order is saved
    // over.
    answer.update({{"notice", std::string(notices().loaded)},
                   {"marks", marksJson(*block)},
                   {"customerName", text(block->customerName.view())},
                   {"address", text(block->address.view())},
                   {"phone", text(block->phone.view())},
                   {"fileName", text(block->fileName.view())},
                   {"versions", versionsJson(catalogue_)},
                   {"base", toBase64(request.body)}});
    return jsonResponse(answer);
}

}  // namespace katalog::serve
