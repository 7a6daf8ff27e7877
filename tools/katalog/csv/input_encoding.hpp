// The encoding of an input that is not UTF-8: the UTF-16 or UTF-32 its first bytes show, a
// guess at the 8-bit code page a spreadsheet wrote it in, from how often it uses the bytes
// that tell windows-1250 and iso-8859-2 apart, and the conversion to UTF-8 through iconv of
// a text that comes in pieces.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace katalog {

// How often each byte of 128..255 occurs in the input.
struct HighByteCounts {
    std::array<std::size_t, 128> counts{};
    void add(std::string_view bytes);
};

// "windows-1250" or "iso-8859-2", whichever the counts point to; windows-1250 where they
// cannot tell.
std::string likelyEncoding(const HighByteCounts& counts);

// The bytes a text needs at most for unicodeForm to tell its form.
inline constexpr std::size_t UNICODE_FORM_BYTES = 4;

struct UnicodeForm {
    std::string encoding;  // as iconv names it: "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"
    std::size_t markLength = 0;  // the byte-order mark's, 0 when there is none
};

// The UTF-16 or UTF-32 form of a text from its first bytes: a byte-order mark (what a
// spreadsheet's "Unicode text" starts with), or else a first character from US-ASCII
// with the zero bytes of one of those forms. None for UTF-8 and the 8-bit code pages.
std::optional<UnicodeForm> unicodeForm(std::string_view start);

class EncodingDecoder {
  public:
    // Throws std::invalid_argument when iconv knows no such encoding.
    explicit EncodingDecoder(const std::string& encoding);
    ~EncodingDecoder();
    EncodingDecoder(const EncodingDecoder&) = delete;
    EncodingDecoder& operator=(const EncodingDecoder&) = delete;

    // Appends the UTF-8 of the next piece to `out`; false, with the place in error(), at a
    // byte the encoding has no character for. A character split between two pieces is
    // completed by the next one.
    bool decode(std::string_view piece, std::string& out);
    // False when the input ended inside a character.
    bool finish();

    struct Failure {
        std::size_t line = 0;
        std::string bytes;   // up to four bytes from the one no character starts with
        bool atEnd = false;  // the input ended inside a character
    };
    [[nodiscard]] const std::optional<Failure>& error() const { return error_; }

  private:
    iconv_t handle_;
    std::string pending_;  // the start of a character the last piece ended inside
    std::size_t line_ = 1;
    bool afterCr_ = false;
    std::optional<Failure> error_;
};

}  // namespace katalog
