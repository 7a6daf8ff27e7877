/*
 * Gives each question about an order its wording, field length, least length and complaint, and
 * judges the answers by the same rule. checkAnswer takes its minimum from questionRule, so what is
 * asked and what is accepted cannot drift apart.
 */
#include "order/questions.hpp"

#include "order/tag_codec.hpp"
#include "texts/texts.hpp"

namespace order {

namespace {

namespace texts = runtime::texts;

// The questions are as long as the fields the texts' table names, at least; these are the
// block's fields, so an answer never reaches the frame of its box.
static_assert(decltype(TagBlock::customerName)::capacity == texts::CUSTOMER_NAME_FIELD);
static_assert(decltype(TagBlock::address)::capacity == texts::ADDRESS_FIELD);
static_assert(decltype(TagBlock::phone)::capacity == texts::PHONE_FIELD);
static_assert(decltype(TagBlock::fileName)::capacity == texts::FILE_NAME_FIELD);

}  // namespace

QuestionRule questionRule(Question question) {
    switch (question) {
        case Question::CustomerName:
            return {texts::ASK_NAME, texts::CUSTOMER_NAME_FIELD, texts::MIN_NAME,
                    texts::NAME_TOO_SHORT};
        case Question::Address:
            return {texts::ASK_ADDRESS, texts::ADDRESS_FIELD, texts::MIN_ADDRESS,
                    texts::ANSWER_EMPTY};
        case Question::Phone:
            return {texts::ASK_PHONE, texts::PHONE_FIELD, texts::MIN_PHONE, texts::PHONE_TOO_SHORT};
        case Question::FileName:
            break;
    }
    // The file name question leaves the switch to end here, which also gives a value outside the
    // enumeration a defined result.
    return {texts::ASK_SAVE_FILE, texts::FILE_NAME_FIELD, texts::MIN_FILE, texts::ANSWER_EMPTY};
}

AnswerCheck checkAnswer(Question question, std::string_view stored) {
    // An answer of exactly the minimum length passes. Length is judged first, so a file name that
    // is too short reports TooShort, not NoFileName.
    if (stored.size() < questionRule(question).minimum) {
        return AnswerCheck::TooShort;
    }
    if (question == Question::FileName && !namesTagFile(stored)) {
        return AnswerCheck::NoFileName;
    }
    return AnswerCheck::Taken;
}

Answers answersOf(const TagBlock& block) {
    // The values are matched by position, so their order has to follow the members of Answers.
    return {block.customerName.str(), block.address.str(), block.phone.str(), block.fileName.str()};
}

}  // namespace order
