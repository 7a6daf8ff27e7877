// The whole texts of the transliteration: composed first, which takes ICU's normalizer.
// Only katalog and its server call it; the program transliterates one typed letter at a
// time and so never loads ICU (transliterate.cpp).
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "text/transliterate.hpp"

namespace runtime {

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
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return refuse(U'\uFFFD');
    std::string out;
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 cp = composed.char32At(i);
        i += U16_LENGTH(cp);
        const auto letters = editorLetters(static_cast<char32_t>(cp));
        if (!letters)
            return refuse(static_cast<char32_t>(cp));
        out += *letters;
    }
    return out;
}

}  // namespace runtime
