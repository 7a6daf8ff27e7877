// The four questions a save asks and the one rule of each answer: how many characters its
// field stores, the fewest it must have and the notice a shorter one gets, the letters a
// typed text is stored as, and for the file name the base name it must give. The terminal's
// boxes and the web server's form both ask through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "order/tag_block.hpp"

namespace order {

enum class Question : std::uint8_t { CustomerName, Address, Phone, FileName };

inline constexpr std::array<Question, 4> QUESTIONS = {Question::CustomerName, Question::Address,
                                                      Question::Phone, Question::FileName};

struct QuestionRule {
    std::string_view text;      // the question as its box asks it
    std::size_t capacity;       // the characters its field stores
    std::size_t minimum;        // the fewest an answer may have
    std::string_view tooShort;  // the notice for a shorter answer
};

[[nodiscard]] QuestionRule questionRule(Question question);

enum class AnswerCheck : std::uint8_t {
    Taken,
    TooShort,    // fewer characters than the question's minimum
    NoFileName,  // a file name answer whose text before the first "." names no tag file
};

// The verdict on an answer as its field stores it (code page 437 bytes, cut to the field).
[[nodiscard]] AnswerCheck checkAnswer(Question question, std::string_view stored);

// The stored form of a text typed in UTF-8: its letters through the one transliteration, cut
// to the question's field. Nothing when a character has no stored form; `refused` then holds
// it (U+FFFD for bytes that are not UTF-8).
[[nodiscard]] std::optional<std::string> storedAnswer(Question question, std::string_view utf8,
                                                      char32_t* refused = nullptr);

// The customer's four answers as the questions store them.
struct Answers {
    std::string customerName;
    std::string address;
    std::string phone;
    std::string fileName;
};

// The answers a block holds.
[[nodiscard]] Answers answersOf(const TagBlock& block);

}  // namespace order
