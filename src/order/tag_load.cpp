#include <fcntl.h>

#include <optional>
#include <string_view>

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

static_assert(ASK_FILE.size() >= decltype(TagBlock::fileName)::capacity);

void closeAfterFailure(runtime::FileSystem& files, int fd, const std::string& name) {
    try {
        files.close(fd, name);
    } catch (const runtime::IoStop&) {
        // The read failed already; that is the failure reported.
    }
}

// Asks for the file's name until one is typed. False when the user pressed Esc; the name
// then holds what was typed.
bool askFileName(runtime::Console& console, TagBlock& tag) {
    do {
        const ui::EditResult typed = askInBox(console, ASK_FILE, tag.fileName.capacity);
        tag.fileName = typed.text;
        if (typed.escaped) {
            return false;
        }
    } while (tag.fileName.empty());
    return true;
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
        throw;
    }
    files.close(fd, name);
    block = fresh;
    return got;
}

void rememberTagFile(runtime::FileSystem& files, OrderState& order, const std::string& name) {
    const std::optional<runtime::FileIdentity> identity = files.identityOf(name);
    if (identity) {
        order.seen = TagFileSeen{name, *identity};
    } else {
        order.seen.reset();
    }
}

std::int32_t markedKb(catalogue::CatalogueState& catalogue, const TagBlock& block) {
    // Summed as the stored 32-bit total would wrap, never as an overflow.
    std::uint32_t total = 0;
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        catalogue::forEachRecord(catalogue, c, [&](const catalogue::CdRecord& record) {
            if (isMarked(block, record.update.get(), c)) {
                total += static_cast<std::uint32_t>(record.sizeKb.get());
            }
        });
    }
    return static_cast<std::int32_t>(total);
}

namespace {

// Reads the file into `block`, its customer texts unscrambled, and returns how many bytes it
// held; nothing when a file step failed, which a box has then said.
std::optional<std::size_t> readForLoad(runtime::Console& console, runtime::FileSystem& files,
                                       const std::string& name, TagBlock& block) {
    std::size_t got = 0;
    try {
        got = readTagFile(files, name, block);
    } catch (const runtime::IoStop&) {
        noticeInBox(console, LOAD_FAILED);
        return std::nullopt;
    }
    unscrambleCustomer(block);
    return got;
}

}  // namespace

void loadTagFile(runtime::Console& console, runtime::FileSystem& files,
                 catalogue::CatalogueState& catalogue, OrderState& order) {
    TagBlock& tag = order.tag;
    if (!askFileName(console, tag)) {
        return;
    }
    tagFileBaseName(tag);
    const std::string name = tagFilePath(tag);
    if (!isTagBaseName(tag.fileName.view()) || !runtime::fileExists(files, name)) {
        noticeInBox(console, NO_SUCH_FILE);
        return;
    }

    const std::optional<std::size_t> got = readForLoad(console, files, name, order.loadTag);
    if (!got) {
        return;
    }
    const bool whole = *got == TAG_BLOCK_SIZE;
    if (!whole || !hasValidChecksum(order.loadTag)) {
        // Capital L forces a whole file in; a short one is never copied.
        const std::uint8_t key = noticeInBox(console, NOT_VALID);
        if (whole && key == FORCE_KEY) {
            tag = order.loadTag;
        }
        return;
    }

    // The total is counted before anything is copied, so a failing category file leaves
    // the order exactly as it was.
    std::int32_t used = 0;
    try {
        used = markedKb(catalogue, order.loadTag);
    } catch (const runtime::IoStop&) {
        noticeInBox(console, LOAD_FAILED);
        return;
    }
    tag = order.loadTag;
    order.used = used;
    rememberTagFile(files, order, name);
    showInBox(console, LOADED);
    order.loaded = 1;
    console.readKey();
}

}  // namespace order
