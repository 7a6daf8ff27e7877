/*
 * Turns Unicode into printable ASCII in three layers. asciiLetters passes ASCII through, then
 * tries the Croatian table, then ICU for other Latin letters; editorLetters refuses a result
 * holding a byte outside the editor's set; editorText composes a whole text and maps it one code
 * point at a time, stopping at the first refusal. The ICU transliterator is a single shared
 * instance, built on first need and locked for each conversion.
 */
#include "runtime/transliterate.hpp"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>
#include <mutex>

namespace runtime {
namespace {

// ICU writes Đ and đ as "D" and "d"; Croatian writes them "Dj" and "dj".
std::optional<std::string> croatianLetters(char32_t c) {
    switch (c) {
        case U'č':
        case U'ć':
            return "c";
        case U'Č':
        case U'Ć':
            return "C";
        case U'š':
            return "s";
        case U'Š':
            return "S";
        case U'ž':
            return "z";
        case U'Ž':
            return "Z";
        case U'đ':
            return "dj";
        case U'Đ':
            return "Dj";
        default:
            return std::nullopt;
    }
}

// A transliterator is costly to build and not safe to use from two threads at once, so the
// program builds one and takes turns on it.
struct LatinAscii {
    LatinAscii() {
        UErrorCode status = U_ZERO_ERROR;
        transliterator.reset(
            icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
        // A null pointer records the failure: ASCII and the Croatian letters still convert, while
        // asciiLetters returns nothing for other Latin letters.
        if (U_FAILURE(status))
            transliterator.reset();
    }
    std::mutex mutex;
    std::unique_ptr<icu::Transliterator> transliterator;
};

LatinAscii& latinAscii() {
    // A function-local static is initialised once even when several threads arrive together.
    static LatinAscii instance;
    return instance;
}

bool isLatinLetter(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const auto cp = static_cast<UChar32>(c);
    // Script alone is not enough: the Roman numeral Ⅷ belongs to the Latin script but is a number,
    // so u_isalpha rejects it.
    return u_isalpha(cp) != 0 && uscript_getScript(cp, &status) == USCRIPT_LATIN &&
           U_SUCCESS(status);
}

}  // namespace

std::optional<std::string> asciiLetters(char32_t c) {
    if (c < 128) {
        if (c < 32 || c == 127)
            return std::nullopt;
        return std::string(1, static_cast<char>(c));
    }
    if (auto croatian = croatianLetters(c))
        return croatian;
    if (!isLatinLetter(c))
        return std::nullopt;
    LatinAscii& latin = latinAscii();
    if (!latin.transliterator)
        return std::nullopt;
    icu::UnicodeString text(static_cast<UChar32>(c));
    {
        const std::lock_guard lock(latin.mutex);
        latin.transliterator->transliterate(text);
    }
    std::string out;
    text.toUTF8String(out);
    if (out.empty())
        return std::nullopt;
    // ICU leaves a letter it has no rule for as it was, so a byte outside 32..126 means no ASCII
    // form was found.
    for (const char byte : out) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 32 || b >= 127)
            return std::nullopt;
    }
    return out;
}

std::optional<std::string> editorLetters(char32_t c) {
    auto letters = asciiLetters(c);
    if (!letters)
        return std::nullopt;
    for (const char byte : *letters) {
        if (!isEditorByte(static_cast<unsigned char>(byte)))
            return std::nullopt;
    }
    return letters;
}

std::optional<std::string> editorText(std::string_view utf8, char32_t* refused) {
    const auto refuse = [refused](char32_t c) -> std::optional<std::string> {
        if (refused != nullptr)
            *refused = c;
        return std::nullopt;
    };
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // fromUTF8 puts U+FFFD for every ill-formed sequence; a text that held U+FFFD itself is
    // refused the same way, since it has no letters either.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return refuse(U'\uFFFD');
    // A combining mark that has no composed form with its base stays a separate character, and is
    // refused below because it is not a Latin letter.
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return refuse(U'\uFFFD');
    std::string out;
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 cp = composed.char32At(i);
        // A code point above U+FFFF takes two UTF-16 units, so the step is 1 or 2.
        i += U16_LENGTH(cp);
        const auto letters = editorLetters(static_cast<char32_t>(cp));
        // One refused character discards all the text converted so far; the character reported is
        // the composed one, which may differ from what the input spelled.
        if (!letters)
            return refuse(static_cast<char32_t>(cp));
        out += *letters;
    }
    // Empty input gives an empty string, not nullopt, and `refused` is left untouched on success.
    return out;
}

}  // namespace runtime
