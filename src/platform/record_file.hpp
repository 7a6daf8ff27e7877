// Files of fixed-size records: position in records, length in bytes, a buffer of its own
// so that repeated small reads and writes of nearby positions cost memory copies rather
// than system calls. Every call reaches the disk through the FileSystem; a failure stops
// the program with its error code (a read that finds less than a whole record: 100).
// openForUpdate opens for reading only where writing is refused; createFresh makes the file
// fresh, never writing through what stood at its name.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

namespace runtime {

class RecordFile {
  public:
    RecordFile() = default;
    RecordFile(FileSystem& files, std::string name);
    RecordFile(RecordFile&& other) noexcept;
    RecordFile& operator=(RecordFile&& other) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    // Closes without flushing checks: a file still open here is left as the last flush
    // wrote it. Callers close their files explicitly.
    ~RecordFile();

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

    // The operations on a file, found through their RecordFile argument (call them
    // unqualified).
    // Opens the file at its name for reading and writing, at record 0.
    friend void openForUpdate(RecordFile& f, std::size_t recordSize);
    // Makes a new, empty work file at its name, at record 0.
    friend void createFresh(RecordFile& f, std::size_t recordSize);
    friend void seekRecord(RecordFile& f, std::int64_t n);
    // The whole records the file holds.
    friend std::int32_t recordCount(const RecordFile& f);
    friend bool atEof(const RecordFile& f);
    friend void readRecord(RecordFile& f, void* buffer);
    // Reads `count` whole records from record `first` on straight into `buffer`, in one
    // call, past the file's own buffer: for a reader that keeps a buffer of its own for each
    // of several places in the file, as the sort's merge does for its runs.
    friend void readRecordsAt(RecordFile& f, std::int64_t first, void* buffer, std::size_t count);
    friend void writeRecord(RecordFile& f, const void* buffer);
    friend void closeFile(RecordFile& f);
    friend void eraseFile(RecordFile& f);
    friend void renameFile(RecordFile& f, const std::string& newName);
    // Puts a closed work file in place (FileSystem::putInPlace, the folder flushed too); it
    // is then no work file.
    friend void publishFile(RecordFile& f, const std::string& newName);
    // Opened by openForUpdate where writing was refused: for reading only.
    friend bool isReadOnly(const RecordFile& f);
    // The file the open handle reads, empty when it is closed.
    friend std::optional<FileIdentity> identityOf(const RecordFile& f);
    // Closes without a flush or a check, after a failure that already ends the work.
    friend void abandonFile(RecordFile& f) noexcept;
    // Writes what is buffered and makes the disk hold it (fsync).
    friend void flushFile(RecordFile& f);
    friend void setFileMode(RecordFile& f, mode_t mode);
    // The bytes after the last whole record, which recordCount leaves out.
    friend std::vector<std::uint8_t> trailingBytes(RecordFile& f);
    // Appends bytes that are not a whole record (kept trailing bytes of a damaged file).
    friend void writeTrailingBytes(RecordFile& f, const std::vector<std::uint8_t>& bytes);

    static constexpr std::size_t BUFFER_BYTES = 64 * 1024;

  private:
    void open(int flags, std::size_t recordSize);
    void flushBuffer();
    void release() noexcept;

    FileSystem* files_ = nullptr;
    std::string name_;
    int fd_ = -1;
    bool readOnly_ = false;
    std::size_t recordSize_ = 1;
    std::int64_t position_ = 0;  // in bytes
    std::int64_t length_ = 0;    // in bytes, including what is still buffered
    std::vector<std::uint8_t> buffer_;
    std::int64_t bufferStart_ = 0;             // file offset of buffer_[0]
    std::size_t bufferValid_ = 0;              // bytes of buffer_ that mirror the file
    std::size_t dirtyFrom_ = 0, dirtyTo_ = 0;  // buffered bytes not yet written
};

// True when a plain file (not a directory) of exactly that name exists.
bool fileExists(const FileSystem& files, const std::string& name);

}  // namespace runtime
