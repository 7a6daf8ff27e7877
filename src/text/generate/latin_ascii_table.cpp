// Run at build time: writes the table of every Latin letter outside ASCII and the ASCII
// letters ICU's Latin-ASCII transform writes it with, as C++ the runtime compiles in. The
// program then transliterates without loading ICU, which would cost every start the time and
// memory of mapping its libraries and data.
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

bool isLatinLetter(UChar32 cp) {
    UErrorCode status = U_ZERO_ERROR;
    return u_isalpha(cp) != 0 && uscript_getScript(cp, &status) == USCRIPT_LATIN &&
           U_SUCCESS(status);
}

// The transform's ASCII for one letter; nothing where it leaves anything else.
std::optional<std::string> latinAscii(icu::Transliterator& transliterator, UChar32 cp) {
    icu::UnicodeString text(cp);
    transliterator.transliterate(text);
    std::string out;
    text.toUTF8String(out);
    if (out.empty()) {
        return std::nullopt;
    }
    for (const char byte : out) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 32 || b >= 127) {
            return std::nullopt;
        }
    }
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
        }
        out += ch;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: latin_ascii_table OUTPUT\n";
        return 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Transliterator> transliterator(
        icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator) {
        std::cerr << "latin_ascii_table: ICU has no Latin-ASCII transform: " << u_errorName(status)
                  << "\n";
        return 1;
    }
    std::string rows;
    std::size_t count = 0;
    for (UChar32 cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (!isLatinLetter(cp)) {
            continue;
        }
        if (const std::optional<std::string> letters = latinAscii(*transliterator, cp)) {
            std::array<char, 16> number{};
            std::snprintf(number.data(), number.size(), "0x%04X", static_cast<unsigned>(cp));
            rows += "    {" + std::string(number.data()) + ", " + quoted(*letters) + "},\n";
            ++count;
        }
    }
    const std::string path = argv[1];
    std::ofstream out(path + ".new", std::ios::binary);
    out << "// Made at build time by src/text/generate/latin_ascii_table.cpp from ICU "
        << U_ICU_VERSION << "'s\n// Latin-ASCII transform; not edited by hand.\n"
        << "inline constexpr std::size_t LATIN_LETTER_COUNT = " << count << ";\n"
        << "inline constexpr std::array<LatinLetter, LATIN_LETTER_COUNT> LATIN_LETTERS = {{\n"
        << rows << "}};\n";
    out.close();
    if (!out) {
        std::cerr << "latin_ascii_table: cannot write " << path << "\n";
        return 1;
    }
    return std::rename((path + ".new").c_str(), path.c_str()) == 0 ? 0 : 1;
}
