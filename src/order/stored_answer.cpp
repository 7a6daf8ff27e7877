// The stored form of a whole typed answer, in a file of its own: it composes the text with
// ICU, which only the web server's form needs. The terminal stores a typed letter at a time
// and, linking nothing that calls this, never loads ICU.
#include <algorithm>

#include "order/questions.hpp"
#include "text/transliterate.hpp"

namespace order {

std::optional<std::string> storedAnswer(Question question, std::string_view utf8,
                                        char32_t* refused) {
    std::optional<std::string> letters = runtime::editorText(utf8, refused);
    if (letters) {
        letters->resize(std::min(letters->size(), questionRule(question).capacity));
    }
    return letters;
}

}  // namespace order
