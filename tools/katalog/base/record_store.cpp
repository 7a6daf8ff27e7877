/*
 * Moves category files between disk and memory as raw record bytes. Reading goes either through
 * readFileBytes and splitRecords, which hold the whole file, or through readInPieces and
 * readRecordBatches, which reuse one buffer and carry a split record over to the next piece.
 * Writing turns records back into bytes and hands them to replaceFile. Records are copied byte for
 * byte, so a CdRecord's memory layout has to be its layout in the file.
 */
#include "katalog/base/record_store.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

namespace katalog {

std::vector<std::uint8_t> readFileBytes(runtime::FileSystem& files, const std::string& name) {
    const int fd = files.open(name, O_RDONLY);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(files.sizeOf(fd, name)));
        const std::size_t got = files.readAt(fd, bytes.data(), bytes.size(), 0, name);
        // Cuts the buffer to what was really read, so a file that turned out shorter than its size
        // leaves no zero bytes at the end.
        bytes.resize(got);
    } catch (...) {
        // Also reached when the allocation fails. The close for the normal path stands outside the
        // try, so a throw from it cannot lead to a second close here.
        files.close(fd, name);
        throw;
    }
    files.close(fd, name);
    return bytes;
}

void readInPieces(runtime::FileSystem& files, const std::string& name, std::size_t pieceBytes,
                  const std::function<bool(std::string_view)>& take) {
    const int fd = files.open(name, O_RDONLY);
    try {
        std::vector<char> piece(pieceBytes);
        for (std::int64_t offset = 0;;) {
            const std::size_t got = files.readAt(fd, piece.data(), piece.size(), offset, name);
            // An empty file ends here without a call to `take`. The view points into `piece`,
            // which the next read overwrites, so `take` must copy what it wants to keep.
            if (got == 0 || !take(std::string_view(piece.data(), got))) {
                break;
            }
            // Advances by the bytes received, not by the piece size, so a short read leaves no
            // gap.
            offset += static_cast<std::int64_t>(got);
        }
    } catch (...) {
        files.close(fd, name);
        throw;
    }
    files.close(fd, name);
}

std::vector<std::uint8_t> readRecordBatches(
    runtime::FileSystem& files, const std::string& name,
    const std::function<void(std::span<const catalogue::CdRecord>)>& take) {
    std::vector<catalogue::CdRecord> batch(RECORD_BATCH);
    // A piece may end inside a record; its first bytes wait here for the next piece.
    std::vector<std::uint8_t> pending;
    pending.reserve(catalogue::RECORD_SIZE);
    readInPieces(files, name, RECORD_BATCH * catalogue::RECORD_SIZE, [&](std::string_view piece) {
        std::size_t filled = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
        std::size_t left = piece.size();
        // Completes the record the last piece broke off. If records were 100 bytes, with 30
        // waiting and a piece of 250, 70 bytes finish the first record, the next 100 make a second
        // and 80 wait again.
        if (!pending.empty()) {
            const std::size_t more = std::min(left, catalogue::RECORD_SIZE - pending.size());
            pending.insert(pending.end(), bytes, bytes + more);
            bytes += more;
            left -= more;
            // Even this piece did not complete the record, so reading goes on with nothing to give
            // yet.
            if (pending.size() < catalogue::RECORD_SIZE) {
                return true;
            }
            std::memcpy(&batch[filled++], pending.data(), catalogue::RECORD_SIZE);
            pending.clear();
        }
        while (left >= catalogue::RECORD_SIZE) {
            if (filled == batch.size()) {
                take(std::span<const catalogue::CdRecord>(batch.data(), filled));
                filled = 0;
            }
            std::memcpy(&batch[filled++], bytes, catalogue::RECORD_SIZE);
            bytes += catalogue::RECORD_SIZE;
            left -= catalogue::RECORD_SIZE;
        }
        // The rest, shorter than a record, has to be saved now, because the piece's buffer is
        // reused after this call.
        pending.assign(bytes, bytes + left);
        // Each piece hands over what it completed, so a batch may be short before the end of the
        // file, but it is never empty. The span is valid during the call only.
        if (filled > 0) {
            take(std::span<const catalogue::CdRecord>(batch.data(), filled));
        }
        return true;
    });
    return pending;
}

CategoryContent splitRecords(const std::vector<std::uint8_t>& bytes) {
    CategoryContent content;
    const std::size_t whole = bytes.size() / catalogue::RECORD_SIZE;
    content.records.resize(whole);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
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

Diagnostic noCatalogue(const std::string& directory, std::string_view hint) {
    const bool here = directory == ".";
    // The zeros and the empty field below make formatDiagnostic leave out line, record and field.
    return {Severity::Error,
            here ? "katalog" : directory,
            0,
            0,
            "",
            std::string("no catalogue in ") + (here ? "the current folder" : "the folder") +
                ": data1a.cd, data2a.cd and data3a.cd are missing (" + std::string(hint) + ")"};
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
        // Keeps the operation word and swaps the name; code and errno pass through unchanged, so
        // fileErrorInWords still finds the same reason.
        throw runtime::IoStop(stop.code(), location.substr(0, location.find(' ')) + " " + name,
                              stop.systemError());
    }
}

// The new file holds exactly these records: trailing bytes that splitRecords set apart are not
// written back, and an empty vector gives an empty file.
void writeRecordsInPlace(runtime::FileSystem& files, const std::string& name,
                         const std::vector<catalogue::CdRecord>& records) {
    const std::vector<std::uint8_t> bytes = recordBytes(records);
    replaceFile(files, name, bytes.data(), bytes.size());
}

}  // namespace katalog
