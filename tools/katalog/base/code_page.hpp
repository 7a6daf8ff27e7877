// The way between the UTF-8 of the shop's spreadsheets and the code page 437 bytes of the
// catalogue and tag files. The characters are the browser's own (text/cp437: control
// bytes as their pictures); iconv only finds the nearest spelling of a character the code
// page lacks. Knows nothing of records or CSV.
#pragma once

#include <iconv.h>
#include <locale.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace katalog {

struct Replacement {
    std::size_t character;  // 1-based position of the character in the UTF-8 text
    std::string original;
    std::string written;  // what the transliteration put in its place, as UTF-8
};

// A character code page 437 has no form for (and none near it was asked for or found).
struct MissingCharacter {
    std::size_t character;  // 1-based position in the UTF-8 text
    std::string text;
};

struct Cp437Text {
    std::string bytes;  // code page 437
    std::vector<Replacement> replacements;
    // Every character the text could not be written with, in order; the first is also
    // `failedCharacter`.
    std::vector<MissingCharacter> missing;
    // Set when the text cannot be written: the 1-based position of the character and the
    // character (or the offending byte of malformed UTF-8).
    std::optional<std::size_t> failedCharacter;
    std::string failedText;
    bool malformedUtf8 = false;
};

class Cp437Converter {
  public:
    Cp437Converter();
    ~Cp437Converter();
    Cp437Converter(const Cp437Converter&) = delete;
    Cp437Converter& operator=(const Cp437Converter&) = delete;

    // Character by character, so a failure names its place; with `transliterate` a
    // character that code page 437 lacks becomes iconv's nearest spelling of it.
    Cp437Text fromUtf8(std::string_view utf8, bool transliterate);
    // The same into `text`, whose buffers are reused: the import converts every field.
    void fromUtf8(std::string_view utf8, bool transliterate, Cp437Text& text);
    // Every byte has a character, none of them a control character, so this cannot fail.
    static std::string toUtf8(std::string_view cp437);

  private:
    std::optional<std::string> transliterated(std::string_view character);

    // Opened at the first character the code page lacks: most files have none.
    iconv_t toCp437Translit_ = nullptr;
    // Transliteration follows the LC_CTYPE locale; a UTF-8 one knows that "č" is a "c",
    // so conversions run under it without touching the process's own locale.
    locale_t translitLocale_ = nullptr;
};

// The length of the UTF-8 sequence that starts with `lead`, or 0 for a byte that cannot
// start one.
std::size_t utf8SequenceLength(unsigned char lead);

// The length of the well-formed UTF-8 sequence at the start of `text` (overlong forms,
// surrogates and code points past U+10FFFF are not well formed), or 0.
std::size_t wellFormedUtf8Length(std::string_view text);

// A character for a message: printable as it stands, or U+XXXX.
std::string describeCharacter(std::string_view utf8Character);

}  // namespace katalog
