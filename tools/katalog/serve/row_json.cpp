#include "katalog/serve/row_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "order/tag_block.hpp"
#include "text/cp437.hpp"

namespace katalog::serve {

namespace {

constexpr std::size_t MOST_ESCAPED = 6;  // \u00XX

struct JsonForm {
    std::array<char, MOST_ESCAPED> bytes{};
    std::uint8_t size = 0;
};

void escapeInto(JsonForm& form, char ch) {
    const auto b = static_cast<std::uint8_t>(ch);
    const auto put = [&](char c) { form.bytes[form.size++] = c; };
    if (ch == '"' || ch == '\\') {
        put('\\');
        put(ch);
    } else if (b < 0x20) {
        constexpr std::string_view HEX = "0123456789abcdef";
        put('\\');
        put('u');
        put('0');
        put('0');
        put(HEX[b >> 4]);
        put(HEX[b & 0xF]);
    } else {
        put(ch);
    }
}

// Every code-page byte as a JSON string holds it: its UTF-8 form, escaped as
// appendJsonString escapes it. Made once from the code page's own table.
const std::array<JsonForm, 256>& jsonForms() {
    static const std::array<JsonForm, 256> forms = [] {
        std::array<JsonForm, 256> made{};
        std::string utf8;
        for (std::size_t byte = 0; byte < made.size(); ++byte) {
            utf8.clear();
            const char one = static_cast<char>(byte);
            runtime::cp437ToUtf8(std::string_view(&one, 1), utf8);
            // Only a one-byte form can need an escape; a longer one is copied as it is.
            if (utf8.size() == 1) {
                escapeInto(made[byte], utf8[0]);
            } else {
                std::memcpy(made[byte].bytes.data(), utf8.data(), utf8.size());
                made[byte].size = static_cast<std::uint8_t>(utf8.size());
            }
        }
        return made;
    }();
    return forms;
}

char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* putNumber(char* at, std::int64_t value) {
    constexpr std::size_t DIGITS = 20;
    return std::to_chars(at, at + DIGITS, value).ptr;
}

char* putText(char* at, std::string_view cp437, const std::array<JsonForm, 256>& forms) {
    *at++ = '"';
    for (const char ch : cp437) {
        const JsonForm& form = forms[static_cast<std::uint8_t>(ch)];
        // Copied whole: the room is there, and a fixed size copies faster than a counted one.
        std::memcpy(at, form.bytes.data(), MOST_ESCAPED);
        at += form.size;
    }
    *at++ = '"';
    return at;
}

// The field names, quotes and separators, and the numbers at their longest: four of 32 bits
// and two of 64.
constexpr std::size_t FIXED_BYTES = 128 + 4 * 11 + 2 * 20;

// The longest form any code-page byte takes in a JSON string.
std::size_t longestForm() {
    static const std::size_t longest = [] {
        std::size_t most = 0;
        for (const JsonForm& form : jsonForms()) {
            most = std::max<std::size_t>(most, form.size);
        }
        return most;
    }();
    return longest;
}

}  // namespace

std::size_t rowJsonBound(const catalogue::CdRecord& record) {
    // By the fields' lengths alone: reading their bytes twice cost more than the room saved.
    // MOST_ESCAPED more at the end: putText copies a whole form past the last byte it keeps.
    const std::size_t texts =
        record.name.size() + record.code.size() + record.cdNumber.size() + record.directory.size();
    return FIXED_BYTES + texts * longestForm() + MOST_ESCAPED;
}

void appendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char ch : utf8) {
        JsonForm form;
        escapeInto(form, ch);
        out.append(form.bytes.data(), form.size);
    }
    out += '"';
}

void appendRowJson(std::string& out, const catalogue::CdRecord& record, std::size_t position,
                   std::uint32_t index) {
    const std::array<JsonForm, 256>& forms = jsonForms();
    const std::size_t start = out.size();
    out.resize(start + rowJsonBound(record));
    char* at = out.data() + start;
    at = put(at, "{\"name\":");
    at = putText(at, record.name.view(), forms);
    at = put(at, ",\"code\":");
    at = putText(at, record.code.view(), forms);
    at = put(at, ",\"disks\":");
    at = putNumber(at, record.disks.get());
    at = put(at, ",\"sizeKb\":");
    at = putNumber(at, record.sizeKb.get());
    at = put(at, ",\"cdNumber\":");
    at = putText(at, record.cdNumber.view(), forms);
    at = put(at, ",\"directory\":");
    at = putText(at, record.directory.view(), forms);
    at = put(at, ",\"update\":");
    at = putNumber(at, record.update.get());
    at = put(at, order::MarkTable::holds(record.update.get(), 1) ? ",\"markable\":true"
                                                                 : ",\"markable\":false");
    at = put(at, ",\"position\":");
    at = putNumber(at, static_cast<std::int64_t>(position));
    at = put(at, ",\"index\":");
    at = putNumber(at, index);
    *at++ = '}';
    out.resize(static_cast<std::size_t>(at - out.data()));
}

}  // namespace katalog::serve
