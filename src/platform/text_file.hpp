// A plain text file read one line at a time: lines end at CR, LF or CR LF, a byte 26
// ends the file, a line keeps its first 255 characters.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/file_system.hpp"

namespace runtime {

class TextFile {
  public:
    static constexpr std::size_t MAX_LINE = 255;

    TextFile(FileSystem& files, std::string name);
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    void open();
    [[nodiscard]] bool atEnd();
    std::string readLine();
    void close();

  private:
    // The next byte without taking it, or -1 at the physical end.
    int peek();

    FileSystem& files_;
    std::string name_;
    int fd_ = -1;
    std::int64_t offset_ = 0;
    std::array<char, 4096> buffer_{};
    std::size_t filled_ = 0, next_ = 0;
};

}  // namespace runtime
