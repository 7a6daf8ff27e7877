#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "order/marking.hpp"
#include "order/saving.hpp"
#include "order/tag_codec.hpp"
#include "order/tag_file.hpp"
#include "order_dialogs/tag_dialogs.hpp"
#include "order_dialogs/tag_prompt.hpp"
#include "platform/io_stop.hpp"
#include "platform/record_file.hpp"
#include "texts/texts.hpp"

namespace order_dialogs {

namespace {

constexpr std::uint8_t FORCE_KEY = 'L';

using runtime::texts::LOAD_FAILED;
using runtime::texts::LOADED;
using runtime::texts::NO_SUCH_FILE;
using runtime::texts::NOT_VALID;

static_assert(decltype(order::TagBlock::fileName)::capacity == runtime::texts::FILE_NAME_FIELD);

// What Tab adds to a name typed at the question, as a shell completes it: the longest common
// beginning of the tag files in the folder whose names start with what is typed, less what
// is typed; nothing where no name matches, or several do and none of them is typed whole
// and nothing can be added. Only a name the load can open counts: one that fits the field
// and holds no ".".
std::optional<std::string> completeTagFileName(const std::string& folder, std::string_view typed) {
    constexpr std::string_view EXTENSION = ".ta4";
    std::optional<std::string> common;
    bool typedWhole = false;  // one of the names is what is typed
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code notFile;
        if (name.size() <= EXTENSION.size() || !name.ends_with(EXTENSION) ||
            !entry.is_regular_file(notFile)) {
            continue;
        }
        const std::string_view base =
            std::string_view(name).substr(0, name.size() - EXTENSION.size());
        if (base.size() > decltype(order::TagBlock::fileName)::capacity ||
            base.find('.') != std::string_view::npos || !order::isTagBaseName(base) ||
            !base.starts_with(typed)) {
            continue;
        }
        typedWhole = typedWhole || base == typed;
        if (!common) {
            common = std::string(base);
        } else {
            const auto [kept, other] =
                std::mismatch(common->begin(), common->end(), base.begin(), base.end());
            common->erase(kept, common->end());
        }
    }
    if (!common || (common->size() == typed.size() && !typedWhole)) {
        return std::nullopt;
    }
    return common->substr(typed.size());
}

// Asks for the file's name until one is typed, an empty answer refused with a notice. False
// when the user pressed Esc; the name then holds what was typed.
bool askFileName(runtime::Console& console, const runtime::FileSystem& files,
                 order::TagBlock& tag) {
    const ui::Completion complete = [&files](std::string_view typed) {
        return completeTagFileName(files.directory(), typed);
    };
    for (;;) {
        const ui::EditResult typed =
            askInBox(console, runtime::texts::ASK_LOAD_FILE, tag.fileName.capacity, complete);
        tag.fileName = typed.text;
        if (typed.escaped) {
            return false;
        }
        if (!tag.fileName.empty()) {
            return true;
        }
        noticeInBox(console, runtime::texts::ANSWER_EMPTY);
    }
}

// Reads the file into `block`, its customer texts unscrambled, and returns how many bytes it
// held; nothing when a file step failed, which a box has then said.
std::optional<std::size_t> readForLoad(runtime::Console& console, runtime::FileSystem& files,
                                       const std::string& name, order::TagBlock& block) {
    std::size_t got = 0;
    try {
        got = order::readTagFile(files, name, block);
    } catch (const runtime::IoStop&) {
        noticeInBox(console, LOAD_FAILED);
        return std::nullopt;
    }
    order::unscrambleCustomer(block);
    return got;
}

}  // namespace

void loadTagFile(runtime::Console& console, runtime::FileSystem& files,
                 catalogue::CatalogueState& catalogue, order::OrderState& order) {
    order::TagBlock& tag = order.tag;
    if (!askFileName(console, files, tag)) {
        return;
    }
    order::tagFileBaseName(tag);
    const std::string name = order::tagFilePath(tag);
    if (!order::isTagBaseName(tag.fileName.view()) || !runtime::fileExists(files, name)) {
        noticeInBox(console, NO_SUCH_FILE);
        return;
    }

    const std::optional<std::size_t> got = readForLoad(console, files, name, order.loadTag);
    if (!got) {
        return;
    }
    const order::LoadVerdict verdict = order::loadVerdict(*got, order.loadTag);
    if (verdict != order::LoadVerdict::Valid) {
        // Capital L forces a whole file in; a short one is never copied.
        const std::uint8_t key = noticeInBox(console, NOT_VALID);
        if (verdict == order::LoadVerdict::NotValid && key == FORCE_KEY) {
            order::takeForcedOrder(order, order.loadTag);
        }
        return;
    }

    // The total is counted before anything is copied, so a failing category file leaves
    // the order exactly as it was.
    std::int64_t used = 0;
    try {
        used = order::markedKb(catalogue, order.loadTag);
    } catch (const runtime::IoStop&) {
        noticeInBox(console, LOAD_FAILED);
        return;
    }
    order::takeLoadedOrder(order, order.loadTag, used);
    order::rememberTagFile(files, order, name);
    noticeInBox(console, LOADED);
}

}  // namespace order_dialogs
