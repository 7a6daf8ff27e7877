/*
 * Converts UTF-8 text to code page 437 one character at a time and records what was replaced, what
 * had no form and where malformed input begins. A character goes first to the browser's table,
 * then, if the caller allows it, to the letter transliteration and last to iconv. The iconv handle
 * and its locale are opened on first need and kept by the converter until it is destroyed. The
 * UTF-8 helpers have an order to keep: wellFormedUtf8Length has to accept a sequence before
 * decodeWellFormed may read it.
 */
#include "katalog/base/code_page.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "text/cp437.hpp"
#include "text/transliterate.hpp"

namespace katalog {

namespace {

// The caller owns the handle and has to close it. The failure becomes an exception, so an invalid
// handle is not stored.
iconv_t openIconv(const char* to, const char* from) {
    iconv_t handle = ::iconv_open(to, from);
    // iconv_open reports failure as the handle (iconv_t)-1.
    if (reinterpret_cast<std::intptr_t>(handle) == -1) {
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    return handle;
}

// Runs under `locale` for as long as it lives, then gives the thread its old one back.
class ThreadLocale {
  public:
    // A null locale leaves the thread as it is, and the null previous_ tells the destructor that
    // there is nothing to restore.
    explicit ThreadLocale(locale_t locale)
        : previous_(locale != nullptr ? ::uselocale(locale) : nullptr) {}
    ~ThreadLocale() {
        if (previous_ != nullptr) {
            ::uselocale(previous_);
        }
    }
    // A copy would restore the old locale a second time, possibly after another one had been set.
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

  private:
    locale_t previous_;
};

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// Needs one whole, well-formed character; nothing is checked here. "č" is C4 8D: the lead gives
// 04, shifted by six bits 0x100, and the second byte adds 0x0D, which makes U+010D.
char32_t decodeWellFormed(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        return lead;
    }
    // The shift leaves the payload bits of the lead: 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    char32_t code = lead & (0x7FU >> character.size());
    for (std::size_t i = 1; i < character.size(); ++i) {
        code = (code << 6U) | (static_cast<unsigned char>(character[i]) & 0x3FU);
    }
    return code;
}

}  // namespace

// C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they give 0
// just as the continuation bytes 80 to BF do.
std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80U) {
        return 1;
    }
    if (lead >= 0xC2U && lead <= 0xDFU) {
        return 2;
    }
    if (lead >= 0xE0U && lead <= 0xEFU) {
        return 3;
    }
    if (lead >= 0xF0U && lead <= 0xF4U) {
        return 4;
    }
    return 0;
}

std::size_t wellFormedUtf8Length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = utf8SequenceLength(lead);
    // A sequence cut off by the end of the text counts as malformed, which also keeps the loop
    // below inside the view.
    if (length == 0 || length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i]))) {
            return 0;
        }
    }
    // The second byte decides the rest. E0 80 and F0 80 would spell a value that fits a shorter
    // form, ED A0 starts the surrogates at U+D800, and F4 90 would begin at 0x110000. Two-byte
    // forms need no such test because leads below C2 are already refused.
    if (length > 2) {
        const auto second = static_cast<unsigned char>(text[1]);
        const bool overlong =
            (lead == 0xE0U && second < 0xA0U) || (lead == 0xF0U && second < 0x90U);
        const bool surrogate = lead == 0xEDU && second >= 0xA0U;
        const bool tooLarge = lead == 0xF4U && second >= 0x90U;
        if (overlong || surrogate || tooLarge) {
            return 0;
        }
    }
    return length;
}

std::string describeCharacter(std::string_view utf8Character) {
    if (utf8Character.empty()) {
        return "";
    }
    // Anything but exactly one well-formed character is shown byte by byte, so a stray FF reads
    // \xFF and a longer string comes out as hex too.
    if (wellFormedUtf8Length(utf8Character) != utf8Character.size()) {
        std::string hex;
        for (const char ch : utf8Character) {
            std::array<char, 8> buffer{};
            std::snprintf(buffer.data(), buffer.size(), "\\x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(ch)));
            hex += buffer.data();
        }
        return hex;
    }
    const char32_t code = decodeWellFormed(utf8Character);
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "U+%04X", static_cast<unsigned>(code));
    // Control characters are named by code alone, since printing them could disturb the terminal;
    // "č" gives the character and (U+010D).
    if (code < 0x20U || code == 0x7FU || (code >= 0x80U && code < 0xA0U)) {
        return buffer.data();
    }
    return '"' + std::string(utf8Character) + "\" (" + buffer.data() + ')';
}

Cp437Converter::Cp437Converter() = default;

// Both members stay null when no character needed iconv, and the locale also when it could not be
// created.
Cp437Converter::~Cp437Converter() {
    if (toCp437Translit_ != nullptr) {
        ::iconv_close(toCp437Translit_);
    }
    if (translitLocale_ != nullptr) {
        ::freelocale(translitLocale_);
    }
}

std::optional<std::string> Cp437Converter::transliterated(std::string_view character) {
    // A letter is written as the browser stores a typed one ("Đ" as "Dj"), so the shop's
    // catalogue and the customer's order spell a name alike; iconv's nearest form is left
    // for the signs, dashes and quotes a letter's transliteration has none for.
    if (auto letters = runtime::asciiLetters(decodeWellFormed(character))) {
        return letters;
    }
    // If opening throws, the handle stays null and the next character tries again. A locale that
    // cannot be made is no error: the conversion then runs under the thread's current one.
    if (toCp437Translit_ == nullptr) {
        toCp437Translit_ = openIconv("IBM437//TRANSLIT", "UTF-8");
        translitLocale_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    }
    // Has to live until the function returns, so that the conversion below runs under it and each
    // return path restores the old locale. The iconv call without buffers resets the handle, so a
    // failure on an earlier character leaves no state behind.
    const ThreadLocale underUtf8(translitLocale_);
    ::iconv(toCp437Translit_, nullptr, nullptr, nullptr, nullptr);
    // One character may become several, so there is ample room: 32 bytes for a two-byte character.
    // Should that be too little, iconv reports an error and the character counts as having no
    // spelling.
    std::string output(character.size() * 8 + 16, '\0');
    // iconv's interface takes non-const pointers but does not write through the input.
    char* in = const_cast<char*>(character.data());  // NOLINT
    std::size_t inLeft = character.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = ::iconv(toCp437Translit_, &in, &inLeft, &out, &outLeft);
    // A positive result is no failure: iconv counts the conversions that cannot be reversed, and a
    // transliteration is one.
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    output.resize(output.size() - outLeft);
    // iconv's IBM437 agrees with the browser's table on every byte but the control bytes,
    // which a transliteration never writes; "?" is what it writes for "no idea".
    if (output.empty() || output.find('?') != std::string::npos) {
        return std::nullopt;
    }
    return output;
}

Cp437Text Cp437Converter::fromUtf8(std::string_view utf8, bool transliterate) {
    Cp437Text text;
    fromUtf8(utf8, transliterate, text);
    return text;
}

// All results are cleared first, because a reused text would otherwise carry the findings of the
// field before it.
void Cp437Converter::fromUtf8(std::string_view utf8, bool transliterate, Cp437Text& text) {
    text.replacements.clear();
    text.missing.clear();
    text.failedCharacter.reset();
    text.failedText.clear();
    text.malformedUtf8 = false;
    // Most texts are ASCII, which is the same in both.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x80U; })) {
        text.bytes.assign(utf8);
        return;
    }
    text.bytes.clear();
    // Counts characters while `at` counts bytes. In "čaž" the last letter is character 3 but
    // starts at byte 3, counted from 0.
    std::size_t position = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80U) {
            // A run of ASCII is copied in one piece; each of its bytes is one character, so the
            // position grows by the run's length.
            std::size_t end = at + 1;
            while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80U) {
                ++end;
            }
            text.bytes.append(utf8.substr(at, end - at));
            position += end - at;
            at = end;
            continue;
        }
        ++position;
        const std::size_t length = wellFormedUtf8Length(utf8.substr(at));
        // Without a valid length there is no telling where the next character starts, so the
        // conversion stops here, with the bytes converted so far left in place.
        if (length == 0) {
            text.failedCharacter = position;
            text.failedText = std::string(1, utf8[at]);
            text.malformedUtf8 = true;
            return;
        }
        const std::string_view character = utf8.substr(at, length);
        // Moves on before the branches below, since each `continue` relies on it to reach the next
        // character.
        at += length;
        if (const auto byte = runtime::cp437FromTextCharacter(decodeWellFormed(character))) {
            text.bytes.push_back(static_cast<char>(*byte));
            continue;
        }
        // Without `transliterate` a character outside the table goes straight to the missing ones.
        const auto nearest = transliterate ? transliterated(character) : std::nullopt;
        if (!nearest) {
            // The rest is still read, so that every such character is told at once.
            if (!text.failedCharacter) {
                text.failedCharacter = position;
                text.failedText = std::string(character);
            }
            text.missing.push_back({position, std::string(character)});
            continue;
        }
        text.bytes += *nearest;
        // The replacement is turned back into UTF-8 so that a message can show it beside the
        // original.
        text.replacements.push_back({position, std::string(character), toUtf8(*nearest)});
    }
}

std::string Cp437Converter::toUtf8(std::string_view cp437) {
    return runtime::cp437ToUtf8(cp437);
}

}  // namespace katalog
