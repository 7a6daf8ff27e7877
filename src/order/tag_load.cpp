/*
 * Runs the load dialogue from the typed name to the adopted order. The file is read into
 * order.loadTag, unscrambled and checked there, and its marked kilobytes are counted before
 * order.tag is replaced. Each failure on the way shows a notice and returns. The name typed at the
 * start goes directly into order.tag, and the path is derived from it.
 */
#include <fcntl.h>

#include <string_view>

#include "browser/program.hpp"
#include "order/tag_codec.hpp"
#include "order/tag_file.hpp"
#include "order/tag_prompt.hpp"
#include "runtime/io_stop.hpp"
#include "runtime/record_file.hpp"

namespace order {

namespace {

constexpr std::uint8_t FORCE_KEY = 'L';

constexpr std::string_view ASK_FILE = "Upisite ime datoteke koju zelite ucitati...:";
constexpr std::string_view NO_SUCH_FILE = "Datoteka pod tim imenom ne postoji!";
constexpr std::string_view NOT_VALID = "TA4 file nije valjan!!!";
constexpr std::string_view LOADED = "Datoteka uspjesno ucitana!";
constexpr std::string_view LOAD_FAILED = " Ucitavanje nije uspjelo! ";

// The box is sized by its question, so a question at least as long as the field keeps the typed
// name within the frame.
static_assert(ASK_FILE.size() >= decltype(TagBlock::fileName)::capacity);

void closeAfterFailure(runtime::FileSystem& files, int fd, const std::string& name) {
    try {
        files.close(fd, name);
    } catch (const runtime::IoStop&) {
        // The read failed already; that is the failure reported.
    }
}

}  // namespace

std::size_t readTagFile(runtime::FileSystem& files, const std::string& name, TagBlock& block) {
    TagBlock fresh{};
    const int fd = files.open(name, O_RDONLY);
    std::size_t got = 0;
    try {
        got = files.readAt(fd, &fresh, sizeof fresh, 0, name);
    } catch (const runtime::IoStop&) {
        closeAfterFailure(files, fd, name);
        // Rethrows the read's failure, since closeAfterFailure has swallowed one from the close.
        throw;
    }
    files.close(fd, name);
    block = fresh;
    return got;
}

void rememberTagFile(browser::Program& program, const std::string& name) {
    const std::optional<runtime::FileIdentity> identity = program.files.identityOf(name);
    if (identity) {
        program.order.seen = TagFileSeen{name, *identity};
    } else {
        program.order.seen.reset();
    }
}

std::int32_t markedKb(catalogue::CatalogueState& catalogue, const TagBlock& block) {
    // Summed as the stored 32-bit total would wrap, never as an overflow.
    std::uint32_t total = 0;
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        catalogue::forEachRecord(catalogue, c, [&](const catalogue::CdRecord& record) {
            // The category is part of the lookup because the same update number has a separate
            // mark in each category.
            if (isMarked(block, record.update.get(), c)) {
                total += static_cast<std::uint32_t>(record.sizeKb.get());
            }
        });
    }
    return static_cast<std::int32_t>(total);
}

void loadTagFile(browser::Program& program) {
    OrderState& order = program.order;
    TagBlock& tag = order.tag;
    do {
        const browser::EditResult typed = askInBox(program, ASK_FILE, tag.fileName.capacity);
        tag.fileName = typed.text;
        if (typed.escaped) {
            return;
        }
    } while (tag.fileName.empty());
    tagFileBaseName(tag);
    const std::string name = tagFilePath(tag);
    // The name rule is tested first, so a name that breaks it is not looked up on disk.
    if (!isTagBaseName(tag.fileName.view()) || !runtime::fileExists(program.files, name)) {
        noticeInBox(program, NO_SUCH_FILE);
        return;
    }

    std::size_t got = 0;
    try {
        got = readTagFile(program.files, name, order.loadTag);
    } catch (const runtime::IoStop&) {
        noticeInBox(program, LOAD_FAILED);
        return;
    }
    // Has to precede hasValidChecksum, which averages the plain character codes of the telephone
    // number.
    unscrambleCustomer(order.loadTag);
    // A short file can still carry a telephone number, but its missing tail is zero, so the length
    // is judged apart from the checksum.
    const bool whole = got == TAG_BLOCK_SIZE;
    if (!whole || !hasValidChecksum(order.loadTag)) {
        // Capital L forces a whole file in; a short one is never copied.
        const std::uint8_t key = noticeInBox(program, NOT_VALID);
        if (whole && key == FORCE_KEY) {
            tag = order.loadTag;
        }
        return;
    }

    // The total is counted before anything is copied, so a failing category file leaves
    // the order exactly as it was.
    std::int32_t used = 0;
    try {
        used = markedKb(program.catalogue, order.loadTag);
    } catch (const runtime::IoStop&) {
        noticeInBox(program, LOAD_FAILED);
        return;
    }
    tag = order.loadTag;
    order.used = used;
    // Records the file's identity so that a later save can tell whether the file has been replaced
    // since.
    rememberTagFile(program, name);
    // Shown without waiting, so that `loaded` is already set when the key is read below.
    showInBox(program, LOADED);
    order.loaded = 1;
    program.console.readKey();
}

}  // namespace order
