/*
 * Puts failed file operations into words and ties them to the path they concern. An IoStop's
 * location is read as a verb, a space and a name: fileErrorInWords takes the verb and the cause,
 * fileErrorOf takes the name and joins it to the folder, and describeFileError returns the whole
 * message. The check of an output's file type stands apart and needs no IoStop.
 */
#include "katalog/base/file_error.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/file_system.hpp"

namespace katalog {

// The base class is initialised before the members, so its message is built while path and words
// still hold their text; only then are they moved.
FileError::FileError(std::string path, std::string words)
    : std::runtime_error(path + ": error: " + words),
      path_(std::move(path)),
      words_(std::move(words)) {}

std::optional<std::string> irregularOutput(const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is reported as one even when it leads to a
    // regular file.
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return runtime::kindOfFile(st.st_mode);
}

std::string irregularOutputWords(const std::string& kind) {
    return "is " + kind + ", not a regular file: it is left as it is";
}

std::string errnoInWords(int error) {
    switch (error) {
        case ENOENT:
            return "no such file or directory";
        case ENOTDIR:
            return "a part of the path is not a directory";
        case EISDIR:
            return "is a directory";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "the file system is read-only";
        case ENOSPC:
            return "no space left on the device";
        case EDQUOT:
            return "the disk quota is used up";
        case EFBIG:
            return "the file is too large";
        case EIO:
            return "the device reports an input/output error";
        case EMFILE:
        case ENFILE:
            return "too many open files";
        case ELOOP:
            return "a symbolic link stands at the name";
        default: {
            std::string text = std::strerror(error);
            if (!text.empty()) {
                // Lowered because the words follow "cannot read: "; the cast keeps a negative
                // char, which is undefined for tolower, out of the call.
                text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
            }
            return text;
        }
    }
}

std::string fileErrorInWords(const runtime::IoStop& stop) {
    const std::string& location = stop.location();
    std::string words;
    // The most specific cause wins: a detail text, then the code of a stop without an errno, then
    // the errno.
    if (!stop.detail().empty()) {
        words = stop.detail();
    } else if (stop.systemError() == 0) {
        words = stop.code() == runtime::IO_READ_SHORT ? "the file ends early"
                                                      : "the write stopped short";
    } else {
        words = errnoInWords(stop.systemError());
    }
    return "cannot " + location.substr(0, location.find(' ')) + ": " + words;
}

FileError fileErrorOf(const runtime::IoStop& stop, const std::string& directory) {
    const std::string& location = stop.location();
    const std::size_t space = location.find(' ');
    std::string name = space == std::string::npos ? "" : location.substr(space + 1);
    constexpr std::string_view DIRECTORY_PREFIX = "directory ";
    std::string path;
    // The name in "open directory games" is used as it stands, while "read data1a.cd" in folder
    // "cat" gives "cat/data1a.cd".
    if (name.starts_with(DIRECTORY_PREFIX)) {
        path = name.substr(DIRECTORY_PREFIX.size());
    } else if (directory.empty() || directory == "." || std::filesystem::path(name).is_absolute()) {
        path = name;
    } else {
        path = (std::filesystem::path(directory) / name).string();
    }
    return {path, fileErrorInWords(stop)};
}

std::string describeFileError(const runtime::IoStop& stop, const std::string& directory) {
    return fileErrorOf(stop, directory).what();
}

}  // namespace katalog
