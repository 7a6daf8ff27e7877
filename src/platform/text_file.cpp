/*
 * Reads a file forward through a small buffer, one line per call. peek() refills the buffer when
 * it is used up, and atEnd() and readLine() look at bytes through it alone, so a line or a CR LF
 * pair may straddle two fills.
 */
#include "platform/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace runtime {

namespace {
constexpr int END_OF_TEXT = 26;
}

TextFile::TextFile(FileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}

TextFile::~TextFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TextFile::open() {
    fd_ = files_.open(name_, O_RDONLY);
    offset_ = 0;
    filled_ = next_ = 0;
}

int TextFile::peek() {
    if (next_ == filled_) {
        filled_ = files_.readAt(fd_, buffer_.data(), buffer_.size(), offset_, name_);
        offset_ += static_cast<std::int64_t>(filled_);
        next_ = 0;
        if (filled_ == 0) {
            return -1;
        }
    }
    // The cast keeps byte 255 apart from the -1 of the end.
    return static_cast<unsigned char>(buffer_[next_]);
}

bool TextFile::atEnd() {
    const int ch = peek();
    return ch < 0 || ch == END_OF_TEXT;
}

std::string TextFile::readLine() {
    std::string line;
    // Byte 26 is not taken, so atEnd() stays true and further calls return empty lines.
    for (int ch = peek(); ch >= 0 && ch != END_OF_TEXT; ch = peek()) {
        ++next_;
        if (ch == '\r') {
            if (peek() == '\n') {
                ++next_;
            }
            break;
        }
        if (ch == '\n') {
            break;
        }
        // Of 300 characters the last 45 are read and dropped, so the next call starts on the next
        // line.
        if (line.size() < MAX_LINE) {
            line.push_back(static_cast<char>(ch));
        }
    }
    return line;
}

void TextFile::close() {
    files_.close(std::exchange(fd_, -1), name_);
}

}  // namespace runtime
