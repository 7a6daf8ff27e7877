#include <optional>
#include <string>
#include <string_view>

#include "order/tag_codec.hpp"
#include "order/tag_file.hpp"
#include "order_dialogs/tag_dialogs.hpp"
#include "order_dialogs/tag_prompt.hpp"
#include "runtime/texts.hpp"

namespace order {

namespace {

namespace texts = runtime::texts;

// The questions are as long as the fields the texts' table names, at least; these are the
// block's fields, so an answer never reaches the frame of its box.
static_assert(decltype(TagBlock::customerName)::capacity == texts::CUSTOMER_NAME_FIELD);
static_assert(decltype(TagBlock::address)::capacity == texts::ADDRESS_FIELD);
static_assert(decltype(TagBlock::phone)::capacity == texts::PHONE_FIELD);
static_assert(decltype(TagBlock::fileName)::capacity == texts::FILE_NAME_FIELD);

constexpr std::size_t MIN_NAME = 8;
constexpr std::size_t MIN_ADDRESS = 1;
constexpr std::size_t MIN_PHONE = 6;
constexpr std::size_t MIN_FILE = 1;

// The base name the file would get is the text before the first ".".
bool namesTagFile(std::string_view fileName) {
    return isTagBaseName(fileName.substr(0, fileName.find('.')));
}

// Asks one question until the stored answer has at least `minimum` characters (and, for
// the file name, gives a base name a tag file may have). False when the user pressed Esc;
// the field then holds what was typed.
template <std::size_t N>
bool ask(runtime::Console& console, std::string_view question, runtime::Text<N>& field,
         std::size_t minimum, bool isFileName = false) {
    for (;;) {
        const ui::EditResult answer = askInBox(console, question, N);
        field = answer.text;
        if (answer.escaped) {
            return false;
        }
        if (field.size() >= minimum && (!isFileName || namesTagFile(field.view()))) {
            return true;
        }
    }
}

bool askCustomer(runtime::Console& console, TagBlock& tag) {
    return ask(console, texts::ASK_NAME, tag.customerName, MIN_NAME) &&
           ask(console, texts::ASK_ADDRESS, tag.address, MIN_ADDRESS) &&
           ask(console, texts::ASK_PHONE, tag.phone, MIN_PHONE) &&
           ask(console, texts::ASK_SAVE_FILE, tag.fileName, MIN_FILE, true);
}

}  // namespace

void saveTagFile(runtime::Console& console, runtime::FileSystem& files, OrderState& order) {
    TagBlock& tag = order.tag;
    const std::uint8_t savedBefore = tag.saved;
    if (tag.saved == 1) {
        showInBox(console, texts::REUSING_CUSTOMER);
    } else {
        const TagBlock snapshot = tag;
        if (!askCustomer(console, tag)) {
            return;
        }
        tag.saved = 1;
        // A loaded order is written as it was loaded: the answers only confirm the save.
        if (order.loaded == 1) {
            tag = snapshot;
        }
    }
    tag.checksum = phoneChecksum(tag.phone);
    tagFileBaseName(tag);
    const std::string name = tagFilePath(tag);
    if (order.seen && order.seen->name == name) {
        const std::optional<runtime::FileIdentity> now = files.identityOf(name);
        if (now && *now != order.seen->identity) {
            // Another program wrote that file since this one read or wrote it; the next S
            // writes over it knowingly.
            order.seen.reset();
            tag.saved = savedBefore;
            noticeInBox(console, texts::SAVE_AGAIN);
            return;
        }
    }
    if (!writeTagFile(files, tag)) {
        // Nothing reached the file, so the next S must not pretend the data are on disk.
        tag.saved = savedBefore;
        noticeInBox(console, texts::SAVE_FAILED);
        return;
    }
    rememberTagFile(files, order, name);
    noticeInBox(console, texts::SAVED);
}

void saveTagFileAs(runtime::Console& console, runtime::FileSystem& files, OrderState& order) {
    order.tag.saved = 0;
    saveTagFile(console, files, order);
}

}  // namespace order
