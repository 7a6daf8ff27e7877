/*
 * Moves order blocks between memory and disk, and records which file the order now matches.
 * Writing scrambles a copy, so the caller's block stays readable. Of the two readers, readTagFile
 * throws and readStoredTagFile returns the failure as a value; both hand back the customer texts
 * still scrambled. Both close the descriptor when a read fails and keep the first error as the one
 * reported.
 */
#include "order/tag_file.hpp"

#include <fcntl.h>

#include <optional>

#include "order/tag_codec.hpp"

namespace order {

namespace {

void closeAfterFailure(runtime::FileSystem& files, int fd, const std::string& name) {
    try {
        files.close(fd, name);
    } catch (const runtime::IoStop&) {
        // The read failed already; that is the failure reported.
    }
}

}  // namespace

bool writeTagFile(runtime::FileSystem& files, const TagBlock& block) {
    if (!isTagBaseName(block.fileName.view())) {
        return false;
    }
    const std::string name = tagFilePath(block);
    TagBlock stored = block;
    scrambleCustomer(stored);
    try {
        files.replaceWith(name, &stored, sizeof stored);
    } catch (const runtime::IoStop&) {
        return false;
    }
    return true;
}

void rememberTagFile(runtime::FileSystem& files, OrderState& order, const std::string& name) {
    // The marks are now those of the file.
    order.marksChanged = false;
    // Without an identity `seen` is emptied, so a later save has nothing to compare the file with.
    const std::optional<runtime::FileIdentity> identity = files.identityOf(name);
    if (identity) {
        order.seen = TagFileSeen{name, *identity};
    } else {
        order.seen.reset();
    }
}

std::size_t readTagFile(runtime::FileSystem& files, const std::string& name, TagBlock& block) {
    TagBlock fresh{};
    const int fd = files.open(name, O_RDONLY);
    std::size_t got = 0;
    try {
        got = files.readAt(fd, &fresh, sizeof fresh, 0, name);
    } catch (const runtime::IoStop&) {
        closeAfterFailure(files, fd, name);
        throw;
    }
    files.close(fd, name);
    // Copied only after the read and the close have succeeded, so a failure in either leaves the
    // caller's block untouched.
    block = fresh;
    return got;
}

std::variant<StoredTagFile, runtime::IoStop> readStoredTagFile(runtime::FileSystem& files,
                                                               const std::string& name) {
    StoredTagFile stored;
    try {
        const int fd = files.open(name, O_RDONLY);
        try {
            stored.fileBytes = files.sizeOf(fd, name);
            stored.blockBytes = files.readAt(fd, &stored.block, sizeof stored.block, 0, name);
        } catch (const runtime::IoStop&) {
            // The inner handler exists only to close the descriptor; rethrowing lets the outer one
            // turn the stop into the result. A failed open goes straight to the outer handler, as
            // there is nothing to close.
            closeAfterFailure(files, fd, name);
            throw;
        }
        files.close(fd, name);
    } catch (const runtime::IoStop& stop) {
        return stop;
    }
    return stored;
}

}  // namespace order
