#include "katalog/base/record_store.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace katalog {

std::vector<std::uint8_t> readFileBytes(runtime::FileSystem& files, const std::string& name) {
    const int fd = files.open(name, O_RDONLY);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(files.sizeOf(fd, name)));
        const std::size_t got = files.readAt(fd, bytes.data(), bytes.size(), 0, name);
        bytes.resize(got);
    } catch (...) {
        files.close(fd, name);
        throw;
    }
    files.close(fd, name);
    return bytes;
}

FilePrefix readFilePrefix(runtime::FileSystem& files, const std::string& name, std::size_t limit) {
    const int fd = files.open(name, O_RDONLY);
    FilePrefix prefix;
    try {
        prefix.size = files.sizeOf(fd, name);
        prefix.bytes.resize(
            std::min(limit, static_cast<std::size_t>(std::max<std::int64_t>(prefix.size, 0))));
        prefix.bytes.resize(files.readAt(fd, prefix.bytes.data(), prefix.bytes.size(), 0, name));
    } catch (...) {
        files.close(fd, name);
        throw;
    }
    files.close(fd, name);
    return prefix;
}

void readInPieces(runtime::FileSystem& files, const std::string& name, std::size_t pieceBytes,
                  const std::function<bool(std::string_view)>& take) {
    const int fd = files.open(name, O_RDONLY);
    try {
        std::vector<char> piece(pieceBytes);
        for (std::int64_t offset = 0;;) {
            const std::size_t got = files.readAt(fd, piece.data(), piece.size(), offset, name);
            if (got == 0 || !take(std::string_view(piece.data(), got))) {
                break;
            }
            offset += static_cast<std::int64_t>(got);
        }
    } catch (...) {
        files.close(fd, name);
        throw;
    }
    files.close(fd, name);
}

namespace {

std::string errorInWords(const runtime::IoStop& stop) {
    switch (stop.systemError()) {
        case 0:
            return stop.code() == runtime::IO_READ_SHORT ? "the file ends early"
                                                         : "the write stopped short";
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
            std::string text = std::strerror(stop.systemError());
            if (!text.empty()) {
                text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
            }
            return text;
        }
    }
}

}  // namespace

std::string fileErrorInWords(const runtime::IoStop& stop) {
    const std::string& location = stop.location();
    return "cannot " + location.substr(0, location.find(' ')) + ": " + errorInWords(stop);
}

std::string describeFileError(const runtime::IoStop& stop, const std::string& directory) {
    const std::string& location = stop.location();
    const std::size_t space = location.find(' ');
    std::string name = space == std::string::npos ? "" : location.substr(space + 1);
    constexpr std::string_view DIRECTORY_PREFIX = "directory ";
    std::string path;
    if (name.starts_with(DIRECTORY_PREFIX)) {
        path = name.substr(DIRECTORY_PREFIX.size());
    } else if (directory.empty() || directory == "." || std::filesystem::path(name).is_absolute()) {
        path = name;
    } else {
        path = (std::filesystem::path(directory) / name).string();
    }
    return path + ": error: " + fileErrorInWords(stop);
}

CategoryContent splitRecords(const std::vector<std::uint8_t>& bytes) {
    CategoryContent content;
    const std::size_t whole = bytes.size() / catalogue::RECORD_SIZE;
    content.records.resize(whole);
    if (whole > 0) {
        std::memcpy(content.records.data(), bytes.data(), whole * catalogue::RECORD_SIZE);
    }
    content.trailing.assign(
        bytes.begin() + static_cast<std::ptrdiff_t>(whole * catalogue::RECORD_SIZE), bytes.end());
    return content;
}

CategoryContent readCategoryContent(runtime::FileSystem& files, const std::string& name) {
    return splitRecords(readFileBytes(files, name));
}

std::vector<std::uint8_t> recordBytes(const std::vector<catalogue::CdRecord>& records) {
    std::vector<std::uint8_t> bytes(records.size() * catalogue::RECORD_SIZE);
    if (!records.empty()) {
        std::memcpy(bytes.data(), records.data(), bytes.size());
    }
    return bytes;
}

void replaceFile(runtime::FileSystem& files, const std::string& name, const void* data,
                 std::size_t size) {
    try {
        files.replaceWith(name, data, size);
    } catch (const runtime::IoStop& stop) {
        // The failing call names the work file; the user knows the file it was to become.
        const std::string& location = stop.location();
        throw runtime::IoStop(stop.code(), location.substr(0, location.find(' ')) + " " + name,
                              stop.systemError());
    }
}

void writeRecordsInPlace(runtime::FileSystem& files, const std::string& name,
                         const std::vector<catalogue::CdRecord>& records) {
    const std::vector<std::uint8_t> bytes = recordBytes(records);
    replaceFile(files, name, bytes.data(), bytes.size());
}

}  // namespace katalog
