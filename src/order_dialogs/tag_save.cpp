#include <optional>
#include <string>
#include <string_view>

#include "order/questions.hpp"
#include "order/saving.hpp"
#include "order/tag_codec.hpp"
#include "order/tag_file.hpp"
#include "order_dialogs/tag_dialogs.hpp"
#include "order_dialogs/tag_prompt.hpp"
#include "texts/texts.hpp"

namespace order_dialogs {

namespace {

namespace texts = runtime::texts;

// Asks one question until the stored answer passes its rule. A refused answer gets a notice,
// so that a customer whose save seems to go nowhere learns why: one too short, and a file
// name that gives no base name. False when the user pressed Esc; the field then holds what
// was typed.
template <std::size_t N>
bool ask(runtime::Console& console, order::Question question, runtime::Text<N>& field) {
    const order::QuestionRule rule = order::questionRule(question);
    for (;;) {
        const ui::EditResult answer = askInBox(console, rule.text, N);
        field = answer.text;
        if (answer.escaped) {
            return false;
        }
        const order::AnswerCheck check = order::checkAnswer(question, field.view());
        if (check == order::AnswerCheck::TooShort) {
            noticeInBox(console, rule.tooShort);
        } else if (check == order::AnswerCheck::Taken) {
            return true;
        } else {
            noticeInBox(console, texts::BAD_FILE_NAME);
        }
    }
}

// The four answers as typed, each also kept in the order's block; nothing after Esc.
std::optional<order::Answers> askCustomer(runtime::Console& console, order::TagBlock& tag) {
    using enum order::Question;
    if (ask(console, CustomerName, tag.customerName) && ask(console, Address, tag.address) &&
        ask(console, Phone, tag.phone) && ask(console, FileName, tag.fileName)) {
        return order::answersOf(tag);
    }
    return std::nullopt;
}

// Whether another program wrote the file at `name` since this one read or wrote it.
bool changedUnderUs(runtime::FileSystem& files, const order::OrderState& order,
                    const std::string& name) {
    if (!order.seen || order.seen->name != name) {
        return false;
    }
    const std::optional<runtime::FileIdentity> now = files.identityOf(name);
    return now && *now != order.seen->identity;
}

}  // namespace

void saveTagFile(runtime::Console& console, runtime::FileSystem& files, order::OrderState& order) {
    order::TagBlock& tag = order.tag;
    const std::uint8_t savedBefore = tag.saved;
    std::optional<order::Answers> answers;
    if (!order::saveAsks(tag)) {
        showInBox(console, texts::REUSING_CUSTOMER);
    } else if (answers = askCustomer(console, tag); !answers) {
        return;
    }
    tag = order::savedBlock(tag, answers);
    const std::string name = order::tagFilePath(tag);
    if (changedUnderUs(files, order, name)) {
        // The next S writes over it knowingly.
        order.seen.reset();
        tag.saved = savedBefore;
        noticeInBox(console, texts::SAVE_AGAIN);
        return;
    }
    if (!order::writeTagFile(files, tag)) {
        // Nothing reached the file, so the next S must not pretend the data are on disk.
        tag.saved = savedBefore;
        noticeInBox(console, texts::SAVE_FAILED);
        return;
    }
    order::rememberTagFile(files, order, name);
    noticeInBox(console, texts::SAVED);
}

void saveTagFileAs(runtime::Console& console, runtime::FileSystem& files,
                   order::OrderState& order) {
    order.tag.saved = 0;
    saveTagFile(console, files, order);
}

}  // namespace order_dialogs
