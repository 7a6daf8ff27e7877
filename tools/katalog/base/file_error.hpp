// The one error a katalog command fails with: the path as the user gave it and what went
// wrong in words, printed as "adir.csv: error: cannot read: is a directory". A file step's
// IoStop becomes one where the command knows the folder it worked in.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/io_stop.hpp"

namespace katalog {

class FileError : public std::runtime_error {
  public:
    FileError(std::string path, std::string words);
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& words() const { return words_; }

  private:
    std::string path_;
    std::string words_;
};

// What stands at an output's path when it is not a regular file ("a FIFO", "a symbolic
// link"): katalog puts a new file in place of a regular file only, so a device, a FIFO, a
// socket, a folder or a link is refused before any work. Empty when nothing or a regular
// file stands there.
std::optional<std::string> irregularOutput(const std::string& path);

// The refusal's words: "is a FIFO, not a regular file: it is left as it is".
std::string irregularOutputWords(const std::string& kind);

// An errno value as the tool says it: "no such file or directory".
std::string errnoInWords(int error);

// What a failed file operation did, in words: "cannot read: is a directory".
std::string fileErrorInWords(const runtime::IoStop& stop);

// The stop with its path: `directory` is the one the FileSystem worked in, so the path is
// the one the user gave.
FileError fileErrorOf(const runtime::IoStop& stop, const std::string& directory);
// Its printed form, "adir.csv: error: cannot read: is a directory".
std::string describeFileError(const runtime::IoStop& stop, const std::string& directory);

// Runs `work`, turning a file step's IoStop into a FileError that names the path.
template <typename Work>
auto withFileErrorsInWords(const std::string& directory, Work&& work) {
    try {
        return work();
    } catch (const runtime::IoStop& stop) {
        throw fileErrorOf(stop, directory);
    }
}

}  // namespace katalog
