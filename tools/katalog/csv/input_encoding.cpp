/*
 * Finds out how a text that may not be UTF-8 is encoded and turns it into UTF-8. unicodeForm looks
 * at the first bytes for UTF-16 or UTF-32, likelyEncoding picks one of two code pages from the
 * bytes HighByteCounts has added up, and EncodingDecoder converts through iconv. The decoder
 * carries an unfinished character, the line number and the first failure from one decode to the
 * next, so pieces must come in order and finish must follow the last.
 */
#include "katalog/csv/input_encoding.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace katalog {

namespace {

// windows-1250 puts letters and quotes where iso-8859-2 has the C1 controls, which no text
// uses; iso-8859-2 puts Š, Ž, š, ž, Ś, ś, Ź, ź, Ą, ą where windows-1250 has symbols.
bool windows1250Only(unsigned byte) {
    return byte >= 0x80 && byte <= 0x9F;
}

bool iso88592Letter(unsigned byte) {
    switch (byte) {
        case 0xA1:
        case 0xA6:
        case 0xA9:
        case 0xAC:
        case 0xAE:
        case 0xB1:
        case 0xB6:
        case 0xB9:
        case 0xBC:
        case 0xBE:
            return true;
        default:
            return false;
    }
}

}  // namespace

void HighByteCounts::add(std::string_view bytes) {
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x80) {
            ++counts[byte - 0x80];
        }
    }
}

// One byte that windows-1250 alone uses outweighs any number of the others: 0x9A once and 0xB9
// five times give windows-1250, 0xB9 alone gives iso-8859-2.
std::string likelyEncoding(const HighByteCounts& counts) {
    std::size_t windows = 0;
    std::size_t iso = 0;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const std::size_t n = counts.counts[byte - 0x80];
        windows += windows1250Only(byte) ? n : 0;
        iso += iso88592Letter(byte) ? n : 0;
    }
    return windows == 0 && iso > 0 ? "iso-8859-2" : "windows-1250";
}

std::optional<UnicodeForm> unicodeForm(std::string_view start) {
    const auto startsWith = [start](std::string_view bytes) { return start.starts_with(bytes); };
    using std::literals::string_view_literals::operator""sv;
    // This mark begins with the two bytes of the UTF-16LE mark, so it has to be tried first. The
    // sv suffix keeps the zero bytes, at which the length of a plain literal would end.
    if (startsWith("\xFF\xFE\0\0"sv)) {
        return UnicodeForm{"UTF-32LE", 4};
    }
    if (startsWith("\0\0\xFE\xFF"sv)) {
        return UnicodeForm{"UTF-32BE", 4};
    }
    if (startsWith("\xFF\xFE"sv)) {
        return UnicodeForm{"UTF-16LE", 2};
    }
    if (startsWith("\xFE\xFF"sv)) {
        return UnicodeForm{"UTF-16BE", 2};
    }
    if (start.size() < UNICODE_FORM_BYTES) {
        return std::nullopt;
    }
    const auto zero = [start](std::size_t i) { return start[i] == '\0'; };
    const auto ascii = [start](std::size_t i) {
        const auto byte = static_cast<unsigned char>(start[i]);
        return byte > 0 && byte < 0x80;
    };
    // Without a mark the zero bytes decide: 41 00 00 00 is UTF-32LE, while 41 00 42 00 is
    // UTF-16LE, which takes two US-ASCII characters to show.
    if (ascii(0) && zero(1) && zero(2) && zero(3)) {
        return UnicodeForm{"UTF-32LE", 0};
    }
    if (zero(0) && zero(1) && zero(2) && ascii(3)) {
        return UnicodeForm{"UTF-32BE", 0};
    }
    if (ascii(0) && zero(1) && ascii(2) && zero(3)) {
        return UnicodeForm{"UTF-16LE", 0};
    }
    if (zero(0) && ascii(1) && zero(2) && ascii(3)) {
        return UnicodeForm{"UTF-16BE", 0};
    }
    return std::nullopt;
}

EncodingDecoder::EncodingDecoder(const std::string& encoding)
    : handle_(::iconv_open("UTF-8", encoding.c_str())) {
    // iconv_open reports failure as the handle (iconv_t)-1.
    if (reinterpret_cast<std::intptr_t>(handle_) == -1) {
        throw std::invalid_argument("iconv knows no encoding \"" + encoding + "\"");
    }
}

EncodingDecoder::~EncodingDecoder() {
    ::iconv_close(handle_);
}

bool EncodingDecoder::decode(std::string_view piece, std::string& out) {
    if (error_) {
        return false;
    }
    std::string input = std::move(pending_);
    pending_.clear();
    input.append(piece);
    // iconv's interface takes non-const pointers but does not write through the input.
    char* in = input.data();
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        std::array<char, 16384> buffer{};
        char* to = buffer.data();
        std::size_t toLeft = buffer.size();
        const std::size_t result = ::iconv(handle_, &in, &inLeft, &to, &toLeft);
        const std::size_t produced = buffer.size() - toLeft;
        // Lines are counted in the UTF-8 (in UTF-16 a byte 10 is part of many characters),
        // as the CSV reader counts them: CR LF, LF or CR alone.
        for (const char ch : std::string_view(buffer.data(), produced)) {
            // A CR counts at once and an LF right after it does not, even when the two come in
            // different buffers or pieces.
            line_ += ch == '\r' || (ch == '\n' && !afterCr_) ? 1 : 0;
            afterCr_ = ch == '\r';
        }
        out.append(buffer.data(), produced);
        if (result != static_cast<std::size_t>(-1)) {
            continue;
        }
        // The buffer is full; iconv has moved in and inLeft past what it converted, so the loop
        // goes on with an empty buffer.
        if (errno == E2BIG) {
            continue;
        }
        if (errno == EINVAL) {
            // EINVAL means the input ends inside a character; its bytes wait for the next piece,
            // or for finish to report them.
            pending_.assign(in, inLeft);
            return true;
        }
        // What came before the bad byte is already in out and counted in line_.
        error_ = Failure{line_, std::string(in, std::min<std::size_t>(inLeft, 4)), false};
        return false;
    }
    return true;
}

bool EncodingDecoder::finish() {
    if (!error_ && !pending_.empty()) {
        error_ = Failure{line_, pending_.substr(0, 4), true};
    }
    return !error_;
}

}  // namespace katalog
