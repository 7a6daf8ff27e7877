/*
 * Moves fixed-size records between callers and a file through one buffer that mirrors a stretch of
 * it. readRecord and writeRecord work at position_ and advance it; when the buffer does not cover
 * the record, they flush its unwritten part and start it again there. Operations that go straight
 * to the file flush first, so that they see or keep what was written before. A file has to be
 * opened before records are moved, and closed with closeFile to keep its last writes.
 */
#include "platform/record_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/io_stop.hpp"

namespace runtime {

RecordFile::RecordFile(FileSystem& files, std::string name)
    : files_(&files), name_(std::move(name)) {}

// The handle goes over and leaves -1 behind, so just one of the two objects closes it. files_ is
// borrowed: the FileSystem must outlive the file.
RecordFile::RecordFile(RecordFile&& other) noexcept
    : files_(other.files_),
      name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      readOnly_(other.readOnly_),
      recordSize_(other.recordSize_),
      position_(other.position_),
      length_(other.length_),
      buffer_(std::move(other.buffer_)),
      bufferStart_(other.bufferStart_),
      bufferValid_(other.bufferValid_),
      dirtyFrom_(other.dirtyFrom_),
      dirtyTo_(other.dirtyTo_) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    // Without this test a self-assignment would close its own handle in release(). For another
    // file, release() drops whatever the target had not yet flushed.
    if (this != &other) {
        release();
        files_ = other.files_;
        name_ = std::move(other.name_);
        fd_ = std::exchange(other.fd_, -1);
        readOnly_ = other.readOnly_;
        recordSize_ = other.recordSize_;
        position_ = other.position_;
        length_ = other.length_;
        buffer_ = std::move(other.buffer_);
        bufferStart_ = other.bufferStart_;
        bufferValid_ = other.bufferValid_;
        dirtyFrom_ = other.dirtyFrom_;
        dirtyTo_ = other.dirtyTo_;
    }
    return *this;
}

RecordFile::~RecordFile() {
    release();
}

void RecordFile::release() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// O_CREAT selects a fresh file, otherwise the existing one is opened. recordSize must not be 0,
// since recordCount divides by it, nor exceed BUFFER_BYTES, since writeRecord copies a whole
// record into the buffer. A file still open is closed first, its buffered writes included.
void RecordFile::open(int flags, std::size_t recordSize) {
    if (fd_ >= 0) {
        closeFile(*this);
    }
    recordSize_ = recordSize;
    if ((flags & O_CREAT) != 0) {
        fd_ = files_->createFresh(name_, flags & ~(O_CREAT | O_TRUNC | O_EXCL));
        readOnly_ = false;
    } else {
        const OpenedForUpdate opened = files_->openForUpdate(name_);
        fd_ = opened.fd;
        readOnly_ = opened.readOnly;
    }
    // The handle is already held here, so a failed size query gives it back before the stop goes
    // on, and isOpen() is false afterwards.
    try {
        length_ = (flags & O_TRUNC) ? 0 : files_->sizeOf(fd_, name_);
    } catch (const IoStop&) {
        release();
        throw;
    }
    position_ = 0;
    if (buffer_.empty()) {
        buffer_.resize(BUFFER_BYTES);
    }
    bufferStart_ = 0;
    bufferValid_ = 0;
    dirtyFrom_ = dirtyTo_ = 0;
}

void RecordFile::flushBuffer() {
    if (dirtyTo_ > dirtyFrom_) {
        const std::size_t from = dirtyFrom_;
        const std::size_t to = dirtyTo_;
        // Cleared before the write, so that after a failed one a later closeFile does not try the
        // same bytes again.
        dirtyFrom_ = dirtyTo_ = 0;
        files_->writeAt(fd_, buffer_.data() + from, to - from, bufferStart_ + from, name_);
    }
}

void openForUpdate(RecordFile& f, std::size_t recordSize) {
    f.open(O_RDWR, recordSize);
}

bool isReadOnly(const RecordFile& f) {
    return f.readOnly_;
}

std::optional<FileIdentity> identityOf(const RecordFile& f) {
    if (f.fd_ < 0) {
        return std::nullopt;
    }
    return f.files_->identityOf(f.fd_);
}

void abandonFile(RecordFile& f) noexcept {
    f.dirtyFrom_ = f.dirtyTo_ = 0;
    f.bufferValid_ = 0;
    f.release();
}

void createFresh(RecordFile& f, std::size_t recordSize) {
    f.open(O_RDWR | O_CREAT | O_TRUNC, recordSize);
}

void seekRecord(RecordFile& f, std::int64_t n) {
    if (f.fd_ < 0) {
        ioStop(IO_INVALID_HANDLE, "seek " + f.name_);
    }
    // The range is not checked here: past the end atEof is true and a read stops with 100, while a
    // write there lengthens the file. A negative position stops at the next read or write.
    f.position_ = n * static_cast<std::int64_t>(f.recordSize_);
}

std::int32_t recordCount(const RecordFile& f) {
    // Rounds down: 250 bytes in records of 100 give 2, and trailingBytes returns the other 50.
    // Records still in the buffer count too.
    return static_cast<std::int32_t>(f.length_ / static_cast<std::int64_t>(f.recordSize_));
}

bool atEof(const RecordFile& f) {
    return f.position_ >= f.length_;
}

void readRecord(RecordFile& f, void* buffer) {
    if (f.fd_ < 0) {
        ioStop(IO_INVALID_HANDLE, "read " + f.name_);
    }
    const auto size = static_cast<std::int64_t>(f.recordSize_);
    if (f.position_ < 0 || f.position_ + size > f.length_) {
        ioStop(IO_READ_SHORT, "read " + f.name_);
    }
    const std::int64_t end = f.bufferStart_ + static_cast<std::int64_t>(f.bufferValid_);
    // The whole record must lie in the valid part. With records of 100 and 65536 valid bytes from
    // offset 0, the record at 65500 ends at 65600, so the buffer is filled again from 65500.
    if (f.position_ < f.bufferStart_ || f.position_ + size > end) {
        f.flushBuffer();
        f.bufferStart_ = f.position_;
        // If readAt stops, the old count would otherwise vouch for bytes of the previous stretch
        // at the new start.
        f.bufferValid_ = 0;
        f.bufferValid_ =
            f.files_->readAt(f.fd_, f.buffer_.data(), f.buffer_.size(), f.position_, f.name_);
        if (static_cast<std::int64_t>(f.bufferValid_) < size) {
            ioStop(IO_READ_SHORT, "read " + f.name_);
        }
    }
    std::memcpy(buffer, f.buffer_.data() + (f.position_ - f.bufferStart_), f.recordSize_);
    f.position_ += size;
}

// Leaves position_ and the buffer's stretch alone, so it can be mixed with readRecord. The flush
// is needed because the file itself is read and would lack records still buffered. A range past
// the end stops before anything is read; a count of 0 within it reads nothing.
void readRecordsAt(RecordFile& f, std::int64_t first, void* buffer, std::size_t count) {
    if (f.fd_ < 0) {
        ioStop(IO_INVALID_HANDLE, "read " + f.name_);
    }
    const auto size = static_cast<std::int64_t>(f.recordSize_);
    const auto bytes = static_cast<std::int64_t>(count) * size;
    if (first < 0 || first * size + bytes > f.length_) {
        ioStop(IO_READ_SHORT, "read " + f.name_);
    }
    if (count == 0) {
        return;
    }
    f.flushBuffer();
    const std::size_t got =
        f.files_->readAt(f.fd_, buffer, static_cast<std::size_t>(bytes), first * size, f.name_);
    if (static_cast<std::int64_t>(got) < bytes) {
        ioStop(IO_READ_SHORT, "read " + f.name_);
    }
}

void writeRecord(RecordFile& f, const void* buffer) {
    if (f.fd_ < 0) {
        ioStop(IO_INVALID_HANDLE, "write " + f.name_);
    }
    const auto size = static_cast<std::int64_t>(f.recordSize_);
    if (f.position_ < 0) {
        ioStop(IO_WRITE_SHORT, "write " + f.name_);
    }
    const auto capacity = static_cast<std::int64_t>(f.buffer_.size());
    const std::int64_t validEnd = f.bufferStart_ + static_cast<std::int64_t>(f.bufferValid_);
    // A write may overlap the valid bytes or follow directly on them, but not leave a gap, because
    // the bytes between would be stale and could be flushed as data. Nor may it run past the
    // buffer: with records of 100 from offset 0, 655 fit and the next one starts the buffer anew
    // at 65500.
    if (f.position_ < f.bufferStart_ || f.position_ > validEnd ||
        f.position_ + size > f.bufferStart_ + capacity) {
        f.flushBuffer();
        f.bufferStart_ = f.position_;
        f.bufferValid_ = 0;
    }
    const auto offset = static_cast<std::size_t>(f.position_ - f.bufferStart_);
    std::memcpy(f.buffer_.data() + offset, buffer, f.recordSize_);
    const std::size_t end = offset + f.recordSize_;
    if (f.dirtyTo_ == f.dirtyFrom_) {
        f.dirtyFrom_ = offset;
        f.dirtyTo_ = end;
    } else {
        // One range covers all unwritten bytes. Clean bytes caught between two writes are valid
        // copies of the file, so writing them again changes nothing.
        f.dirtyFrom_ = std::min(f.dirtyFrom_, offset);
        f.dirtyTo_ = std::max(f.dirtyTo_, end);
    }
    f.bufferValid_ = std::max(f.bufferValid_, end);
    f.position_ += size;
    f.length_ = std::max(f.length_, f.position_);
}

void closeFile(RecordFile& f) {
    if (f.fd_ < 0) {
        ioStop(IO_INVALID_HANDLE, "close " + f.name_);
    }
    try {
        f.flushBuffer();
    } catch (const IoStop&) {
        f.release();
        throw;
    }
    // The handle is given up before the call, so if close stops, the destructor does not close the
    // same number a second time.
    const int fd = std::exchange(f.fd_, -1);
    f.bufferValid_ = 0;
    f.files_->close(fd, f.name_);
}

void eraseFile(RecordFile& f) {
    f.files_->erase(f.name_);
}

void renameFile(RecordFile& f, const std::string& newName) {
    f.files_->rename(f.name_, newName);
    f.name_ = newName;
}

void publishFile(RecordFile& f, const std::string& newName) {
    // Unlike renameFile, the name changes before the step on disk, so f bears newName even when
    // putInPlace stops.
    const std::string work = std::exchange(f.name_, newName);
    f.files_->putInPlace(work, newName);
}

void flushFile(RecordFile& f) {
    f.flushBuffer();
    f.files_->sync(f.fd_, f.name_);
}

void setFileMode(RecordFile& f, mode_t mode) {
    if (f.fd_ < 0) {
        ioStop(IO_INVALID_HANDLE, "chmod " + f.name_);
    }
    f.files_->setMode(f.fd_, mode, f.name_);
}

std::vector<std::uint8_t> trailingBytes(RecordFile& f) {
    const std::int64_t whole =
        static_cast<std::int64_t>(recordCount(f)) * static_cast<std::int64_t>(f.recordSize_);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.length_ - whole));
    if (!bytes.empty()) {
        // Part of the tail may still be in the buffer. position_ stays where it was.
        f.flushBuffer();
        const std::size_t got = f.files_->readAt(f.fd_, bytes.data(), bytes.size(), whole, f.name_);
        bytes.resize(got);
    }
    return bytes;
}

// Writes at position_, so the caller must stand at the end of the last whole record. The buffer is
// emptied afterwards because it may hold an older copy of that place.
void writeTrailingBytes(RecordFile& f, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return;
    }
    f.flushBuffer();
    f.files_->writeAt(f.fd_, bytes.data(), bytes.size(), f.position_, f.name_);
    f.position_ += static_cast<std::int64_t>(bytes.size());
    f.length_ = std::max(f.length_, f.position_);
    f.bufferValid_ = 0;
    f.bufferStart_ = f.position_;
}

bool fileExists(const FileSystem& files, const std::string& name) {
    const FileStatus st = files.status(name);
    return st.exists && st.regular;
}

}  // namespace runtime
