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

// The base name the file would get is the text before the first ".".
bool namesTagFile(std::string_view fileName) {
    return isTagBaseName(fileName.substr(0, fileName.find('.')));
}

// A question, the fewest characters its answer may have, and the notice that says so.
struct Question {
    std::string_view text;
    std::size_t minimum;
    std::string_view tooShort;
};

constexpr Question NAME_QUESTION{texts::ASK_NAME, texts::MIN_NAME, texts::NAME_TOO_SHORT};
constexpr Question ADDRESS_QUESTION{texts::ASK_ADDRESS, texts::MIN_ADDRESS, texts::ANSWER_EMPTY};
constexpr Question PHONE_QUESTION{texts::ASK_PHONE, texts::MIN_PHONE, texts::PHONE_TOO_SHORT};
constexpr Question FILE_QUESTION{texts::ASK_SAVE_FILE, texts::MIN_FILE, texts::ANSWER_EMPTY};

// Asks one question until the stored answer has at least its minimum of characters (and,
// for the file name, gives a base name a tag file may have). A short answer is refused with
// a notice, so that a customer whose first save seems to go nowhere learns why. False when
// the user pressed Esc; the field then holds what was typed.
template <std::size_t N>
bool ask(runtime::Console& console, const Question& question, runtime::Text<N>& field,
         bool isFileName = false) {
    for (;;) {
        const ui::EditResult answer = askInBox(console, question.text, N);
        field = answer.text;
        if (answer.escaped) {
            return false;
        }
        if (field.size() < question.minimum) {
            noticeInBox(console, question.tooShort);
        } else if (!isFileName || namesTagFile(field.view())) {
            return true;
        } else {
            noticeInBox(console, texts::BAD_FILE_NAME);
        }
    }
}

bool askCustomer(runtime::Console& console, TagBlock& tag) {
    return ask(console, NAME_QUESTION, tag.customerName) &&
           ask(console, ADDRESS_QUESTION, tag.address) && ask(console, PHONE_QUESTION, tag.phone) &&
           ask(console, FILE_QUESTION, tag.fileName, true);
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
