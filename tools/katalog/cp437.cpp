/*
 * Converts text between UTF-8 and code page 437 through iconv, and describes single characters for
 * messages. fromUtf8 cuts its input into characters and sends each non-ASCII one to the exact
 * conversion, then, if allowed, to the transliterating one, so that a failure or a replacement can
 * be tied to its column; toUtf8 goes back in one call. Both use the converter's iconv handles,
 * which carry state, so one converter must not serve two threads at once.
 */
#include "katalog/cp437.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace katalog {

namespace {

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
    // A null locale, which newlocale gives on failure, leaves the thread as it is: previous_ stays
    // null and the destructor restores nothing.
    explicit ThreadLocale(locale_t locale)
        : previous_(locale != nullptr ? ::uselocale(locale) : nullptr) {}
    ~ThreadLocale() {
        if (previous_ != nullptr) {
            ::uselocale(previous_);
        }
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

  private:
    locale_t previous_;
};

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

}  // namespace

// Judges by the lead byte alone and gives 0 for one that cannot start a character: continuation
// bytes 0x80 to 0xBF, 0xC0 and 0xC1, which start only overlong forms, and 0xF5 up, past U+10FFFF.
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

std::string describeCharacter(std::string_view utf8Character) {
    if (utf8Character.empty()) {
        return "";
    }
    const auto lead = static_cast<unsigned char>(utf8Character[0]);
    const std::size_t length = utf8SequenceLength(lead);
    // Input whose size does not match its lead byte is shown as hex bytes, so a lone 0xFF gives
    // \xFF.
    if (length == 0 || length != utf8Character.size()) {
        std::string hex;
        for (const char ch : utf8Character) {
            std::array<char, 8> buffer{};
            std::snprintf(buffer.data(), buffer.size(), "\\x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(ch)));
            hex += buffer.data();
        }
        return hex;
    }
    std::uint32_t code = 0;
    if (length == 1) {
        code = lead;
    } else {
        // The mask drops the length marker from the lead byte, and each further byte adds six
        // bits. For é, C3 A9, 0xC3 & 0x1F is 3, then 3 * 64 + 0x29 gives 0xE9, shown as U+00E9.
        code = lead & (0x7FU >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6U) | (static_cast<unsigned char>(utf8Character[i]) & 0x3FU);
        }
    }
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "U+%04X", static_cast<unsigned>(code));
    // Control characters could garble a message, so they are given by number alone.
    if (code < 0x20U || code == 0x7FU || (code >= 0x80U && code < 0xA0U)) {
        return buffer.data();
    }
    return '"' + std::string(utf8Character) + "\" (" + buffer.data() + ')';
}

Cp437Converter::Cp437Converter()
    : toCp437_(openIconv("IBM437", "UTF-8")),
      toCp437Translit_(openIconv("IBM437//TRANSLIT", "UTF-8")),
      toUtf8_(openIconv("UTF-8", "IBM437")),
      translitLocale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {}

Cp437Converter::~Cp437Converter() {
    ::iconv_close(toCp437_);
    ::iconv_close(toCp437Translit_);
    ::iconv_close(toUtf8_);
    if (translitLocale_ != nullptr) {
        ::freelocale(translitLocale_);
    }
}

std::optional<std::string> Cp437Converter::convert(iconv_t handle, std::string_view input) {
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    // A code page 437 byte needs at most three bytes in UTF-8, so four per input byte suffice; the
    // 16 extra leave room for a replacement of several characters.
    std::string output(input.size() * 4 + 16, '\0');
    // iconv's interface takes non-const pointers but does not write through the input.
    char* in = const_cast<char*>(input.data());  // NOLINT
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = ::iconv(handle, &in, &inLeft, &out, &outLeft);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    output.resize(output.size() - outLeft);
    return output;
}

Cp437Text Cp437Converter::fromUtf8(std::string_view utf8, bool transliterate) {
    // glibc looks up transliterations by the thread's LC_CTYPE locale, so this has to be in force
    // before the conversions below; the caller's locale comes back on every return.
    const ThreadLocale underUtf8(translitLocale_);
    Cp437Text text;
    // Columns count characters from 1, not bytes: in éé€ the euro sign is at column 3 but byte
    // offset 4.
    std::size_t column = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        ++column;
        const auto lead = static_cast<unsigned char>(utf8[at]);
        std::size_t length = utf8SequenceLength(lead);
        // The length test comes first, as the loop reads the following bytes and must not run past
        // the end when a sequence is cut short.
        bool wellFormed = length != 0 && at + length <= utf8.size();
        for (std::size_t i = 1; wellFormed && i < length; ++i) {
            wellFormed = isContinuation(static_cast<unsigned char>(utf8[at + i]));
        }
        if (!wellFormed) {
            text.failedColumn = column;
            text.failedCharacter = std::string(1, utf8[at]);
            text.malformedUtf8 = true;
            return text;
        }
        const std::string_view character = utf8.substr(at, length);
        at += length;
        // ASCII bytes are the same in both encodings and skip iconv, control characters included.
        if (length == 1) {
            text.bytes += character;
            continue;
        }
        if (const auto exact = convert(toCp437_, character)) {
            text.bytes += *exact;
            continue;
        }
        const auto nearest =
            transliterate ? convert(toCp437Translit_, character) : std::optional<std::string>{};
        // An empty replacement would drop the character without a trace, so it counts as a
        // failure. bytes then holds just the text before it.
        if (!nearest || nearest->empty()) {
            text.failedColumn = column;
            text.failedCharacter = std::string(character);
            return text;
        }
        text.bytes += *nearest;
        text.replacements.push_back({column, std::string(character), toUtf8(*nearest)});
    }
    return text;
}

std::string Cp437Converter::toUtf8(std::string_view cp437) {
    // IBM437 gives every byte a character, so the conversion always succeeds.
    return convert(toUtf8_, cp437).value_or(std::string());
}

}  // namespace katalog
