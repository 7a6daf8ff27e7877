#include "text/cp437.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <set>
#include <string>

namespace {

using runtime::cp437ToAscii;
using runtime::cp437ToUnicode;
using runtime::unicodeToCp437;

// What the C library's own converter makes of one IBM437 byte, or 0 when it refuses it.
char32_t iconvGlyph(std::uint8_t byte) {
    // UTF-32LE fixes the byte order and writes no byte order mark, so one character is exactly the
    // four bytes of out.
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    // iconv_open reports failure as the value -1 cast to its handle type, not as a null pointer.
    if (reinterpret_cast<std::intptr_t>(cd) == -1) {
        return 0;
    }
    char in = static_cast<char>(byte);
    char out[4] = {};
    char* inPtr = &in;
    char* outPtr = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    // iconv moves both pointers and lowers both counts as it works, so outLeft is 0 only if a
    // whole character was written.
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || outLeft != 0) {
        return 0;
    }
    // Puts the character together from its low byte up: 218 gives 0C 25 00 00, hence 0x250C. The
    // casts stop a byte above 127 from being sign-extended. The fourth byte is always 0, as
    // Unicode ends at 0x10FFFF.
    return static_cast<char32_t>(static_cast<std::uint8_t>(out[0]) |
                                 (static_cast<std::uint8_t>(out[1]) << 8) |
                                 (static_cast<std::uint8_t>(out[2]) << 16));
}

TEST(Cp437, PrintableAndHighBytesAgreeWithIconv) {
    // Bytes below 32, and 127, are left out because iconv gives control characters for them where
    // the program draws pictures. The next test covers those.
    for (int byte = 32; byte < 256; ++byte) {
        if (byte == 127) {
            continue;
        }
        const auto b = static_cast<std::uint8_t>(byte);
        EXPECT_EQ(cp437ToUnicode(b), iconvGlyph(b)) << byte;
    }
}

TEST(Cp437, ControlBytesAreDrawnAsTheirPictures) {
    const struct {
        std::uint8_t byte;
        char32_t glyph;
    } cases[] = {
        {0, U' '},       {1, U'\u263A'},  {2, U'\u263B'},  {3, U'\u2665'},   {7, U'\u2022'},
        {8, U'\u25D8'},  {9, U'\u25CB'},  {10, U'\u25D9'}, {13, U'\u266A'},  {16, U'\u25BA'},
        {20, U'\u00B6'}, {21, U'\u00A7'}, {24, U'\u2191'}, {25, U'\u2193'},  {26, U'\u2192'},
        {27, U'\u2190'}, {30, U'\u25B2'}, {31, U'\u25BC'}, {127, U'\u2302'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
    }
    // None of the 256 glyphs is a control character the terminal would act on.
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(byte));
        // Rules out the control characters below 0x20, DEL at 0x7F, and the second control range
        // from 0x80 to 0x9F.
        EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F && (glyph < 0x80 || glyph > 0x9F)) << byte;
    }
}

TEST(Cp437, TheProgramsFrameCharactersAreTheBoxGlyphs) {
    // 218, 196 and 191 form the top edge of a box, 192, 196 and 217 the bottom, and 179 the sides.
    const struct {
        std::uint8_t byte;
        char32_t glyph;
    } cases[] = {{218, U'\u250C'}, {196, U'\u2500'}, {191, U'\u2510'},
                 {179, U'\u2502'}, {192, U'\u2514'}, {217, U'\u2518'},
                 {194, U'\u252C'}, {193, U'\u2534'}, {175, U'\u00BB'}};
    for (const auto& c : cases) {
        EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
    }
}

TEST(Cp437, EveryGlyphTakesOneColumn) {
    // A glyph of width 0 or 2 would shift the rest of its row on the terminal.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = old != nullptr ? old : "C";
    // wcwidth follows the current locale, and in the plain C locale it would refuse characters
    // beyond ASCII. An ASSERT is fine at this point, since a failed call leaves the locale
    // unchanged.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int byte = 0; byte < 256; ++byte) {
        const auto glyph = static_cast<wchar_t>(cp437ToUnicode(static_cast<std::uint8_t>(byte)));
        // An EXPECT rather than an ASSERT, so that a failure still reaches the line that restores
        // the locale.
        EXPECT_EQ(wcwidth(glyph), 1) << byte;
    }
    // The locale belongs to the whole process, so leaving it changed would affect the tests that
    // run afterwards.
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Cp437, EveryByteButZeroComesBackFromItsGlyph) {
    for (int byte = 1; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        // The round trip also proves that the glyphs of bytes 1 to 255 all differ: 255 may look
        // blank, but it cannot share the space of 32.
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(b)), b) << byte;
    }
    // Byte 0 is drawn as a blank; a typed blank is 32, never 0.
    EXPECT_EQ(unicodeToCp437(U' '), 32);
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoByte) {
    // Besides foreign letters and signs, the list holds a control character (0x85), zero, which
    // must not find byte 0, and 0x110000, the first value past the end of Unicode.
    for (const char32_t ch : {U'\u0161', U'\u20AC', U'\u2603', U'\U0001F600', char32_t{0x85},
                              char32_t{0}, char32_t{0x110000}}) {
        EXPECT_FALSE(unicodeToCp437(ch).has_value()) << std::hex << static_cast<unsigned>(ch);
    }
}

TEST(Cp437, AsciiStandInsArePrintableAndClose) {
    for (int byte = 0; byte < 256; ++byte) {
        const char ch = cp437ToAscii(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(ch >= 32 && ch < 127) << byte;
        if (byte >= 32 && byte < 127) {
            EXPECT_EQ(ch, static_cast<char>(byte));
        }
    }
    const struct {
        std::uint8_t byte;
        char ascii;
    } cases[] = {{130, 'e'}, {128, 'C'}, {154, 'U'}, {164, 'n'}, {175, '>'}, {174, '<'},
                 {218, '+'}, {196, '-'}, {179, '|'}, {205, '-'}, {186, '|'}, {197, '+'},
                 {219, '#'}, {176, '#'}, {0, ' '},   {255, ' '}, {26, '>'},  {27, '<'}};
    for (const auto& c : cases) {
        EXPECT_EQ(cp437ToAscii(c.byte), c.ascii) << int(c.byte);
    }
}

TEST(Cp437, LinePiecesMatchTheBoxGlyphsShapes) {
    using runtime::LinePiece;
    // Single and double lines count as the same piece: 218 and 201 are both the upper left corner.
    // A tee is named for the side its stem points to, so 195 is TeeRight. The ASCII '-' is None,
    // however much it looks like a line.
    const struct {
        std::uint8_t byte;
        LinePiece piece;
    } cases[] = {
        {218, LinePiece::UpperLeftCorner},
        {201, LinePiece::UpperLeftCorner},
        {191, LinePiece::UpperRightCorner},
        {187, LinePiece::UpperRightCorner},
        {192, LinePiece::LowerLeftCorner},
        {200, LinePiece::LowerLeftCorner},
        {217, LinePiece::LowerRightCorner},
        {188, LinePiece::LowerRightCorner},
        {196, LinePiece::Horizontal},
        {205, LinePiece::Horizontal},
        {179, LinePiece::Vertical},
        {186, LinePiece::Vertical},
        {195, LinePiece::TeeRight},
        {180, LinePiece::TeeLeft},
        {194, LinePiece::TeeDown},
        {193, LinePiece::TeeUp},
        {197, LinePiece::Cross},
        {206, LinePiece::Cross},
        {176, LinePiece::Shade},
        {178, LinePiece::Shade},
        {219, LinePiece::Block},
        {223, LinePiece::Block},
        {175, LinePiece::None},
        {224, LinePiece::None},
        {'-', LinePiece::None},
        {0, LinePiece::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::cp437LinePiece(c.byte), c.piece) << int(c.byte);
    }
    // Every glyph of the box-drawing block is a line piece, and no other glyph is.
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(byte));
        // The Unicode box-drawing block runs from U+2500 to U+257F. It also holds the corners and
        // tees that mix single and double lines, which the table above leaves out.
        const bool boxGlyph = glyph >= 0x2500 && glyph <= 0x257F;
        const LinePiece piece = runtime::cp437LinePiece(static_cast<std::uint8_t>(byte));
        if (boxGlyph) {
            EXPECT_NE(piece, LinePiece::None) << byte;
        }
        // Shades and blocks have their glyphs in the next Unicode block, from U+2580, so they are
        // exempt from the reverse check.
        if (piece != LinePiece::None && piece != LinePiece::Shade && piece != LinePiece::Block) {
            EXPECT_TRUE(boxGlyph) << byte;
        }
    }
}

TEST(Cp437Text, EveryByteHasATextFormThatIsNoControlCharacterAndComesBack) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    const std::string text = runtime::cp437ToUtf8(all);
    for (const char ch : text) {
        // Through unsigned char, because the bytes of a multi-byte character would be negative in
        // a signed char and wrongly count as below 32.
        const auto b = static_cast<unsigned char>(ch);
        ASSERT_FALSE(b < 32 || b == 127) << int(b);
    }
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        // Unlike the glyph round trip, this one includes byte 0, which has a character of its own
        // in the text form.
        EXPECT_EQ(runtime::cp437FromTextCharacter(runtime::cp437TextCharacter(b)), b) << byte;
    }
    // The glyphs, but byte 0, whose glyph is a blank like the space's.
    EXPECT_EQ(runtime::cp437TextCharacter(0), U'\u2400');
    EXPECT_EQ(runtime::cp437TextCharacter(1), cp437ToUnicode(1));
    EXPECT_EQ(runtime::cp437TextCharacter(200), cp437ToUnicode(200));
}

TEST(Cp437Text, TheTwoFormsInUtf8DifferInByteZeroAlone) {
    using runtime::Cp437Form;
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    const std::string bytes("\0A\x01\xDA\x7F", 5);
    std::string text = "[";
    // This overload appends: the "[" already in the string has to survive.
    runtime::cp437ToUtf8(bytes, text);
    EXPECT_EQ(text, "[\u2400A\u263A\u250C\u2302");
    // The returning overload starts from nothing, so its result is the same text without the
    // leading "[".
    EXPECT_EQ(runtime::cp437ToUtf8(bytes), text.substr(1));
    std::string glyphs = "[";
    runtime::cp437ToUtf8(bytes, glyphs, Cp437Form::Glyph);
    EXPECT_EQ(glyphs, "[ A\u263A\u250C\u2302") << "a terminal shows byte 0 as a blank";
}

TEST(Cp437Text, ControlCharactersStandForTheirOwnBytesAndForeignOnesForNone) {
    // A raw control character is accepted as input although the text form never produces one. Byte
    // 9 can thus be read from a tab as well as from its picture U+25CB, and 127 from DEL as well
    // as from U+2302.
    EXPECT_EQ(runtime::cp437FromTextCharacter(U'\t'), 9);
    EXPECT_EQ(runtime::cp437FromTextCharacter(U'\x1b'), 27);
    EXPECT_EQ(runtime::cp437FromTextCharacter(0x7F), 127);
    EXPECT_EQ(runtime::cp437FromTextCharacter(U'\u2302'), 127);  // ⌂
    EXPECT_FALSE(runtime::cp437FromTextCharacter(U'\u010D'));    // č
    EXPECT_FALSE(runtime::cp437FromTextCharacter(0x9B));         // a C1 control
}

}  // namespace
