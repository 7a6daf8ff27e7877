// Saving the order: the four questions and their rules, the file's bytes, the snapshot
// rule after a load, and saves that fail without ending the program or losing the order.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "order/tag_codec.hpp"
#include "order/tag_file.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "support/tag_files.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::cp437;
using testing_support::Keys;
using testing_support::nextWait;
using testing_support::readBytes;
using testing_support::runScripted;
using testing_support::ScriptedRun;
using testing_support::TAG_HEADER;
using testing_support::TempDir;
using testing_support::writeTag;

// Each question is exactly 41 characters, the inner width of the box between the frame at columns
// 18 and 60. The tests compare whole rows, so a text of another length would break the row
// comparison even if the wording were right.
constexpr std::string_view ASK_NAME = "Upisite Vase ime i prezime..............:";
constexpr std::string_view ASK_ADDRESS = "Upisite Vasu adresu.....................:";
constexpr std::string_view ASK_PHONE = "Upisite Vas broj telefona...............:";
constexpr std::string_view ASK_FILE = "Upisite ime datoteke u koju snimiti tag.:";

// Enter ends the answer. The same script object is returned, so calls can be chained and nested.
Keys& answer(Keys& keys, std::string_view text) {
    return keys.text(text).enter();
}

Keys& answers(Keys& keys, std::string_view name, std::string_view address, std::string_view phone,
              std::string_view file) {
    // The innermost call runs first, so the name is typed before the address, then the telephone
    // and the file name. Every answer is sent as it stands; a refused one would push the following
    // texts into the wrong questions.
    return answer(answer(answer(answer(keys, name), address), phone), file);
}

// The question of the box shown at a key wait: the text row of a box at row 10.
std::string question(const testing_support::Frame& frame) {
    // Column 19 is the first one inside the left frame at column 18, row 11 lies just below the
    // top frame, and 41 is the full width of a question.
    return frame.text(19, 11, 41);
}

std::vector<std::uint8_t> fileBytes(const TempDir& dir, const std::string& name) {
    return readBytes(dir / name);
}

// Copies the raw file image, so the customer's texts stay scrambled in the result; call
// unscrambleCustomer on it before comparing them. The length bytes, marks and saved flag can be
// read directly. A file shorter than the block leaves the remaining fields zero, and a longer one
// is cut.
order::TagBlock blockOf(const std::vector<std::uint8_t>& bytes) {
    order::TagBlock block{};
    std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof block));
    return block;
}

// A tag file as a save writes it, from a plain block.
order::TagBlock loadedOrder() {
    // The file name inside the block, "stored", differs on purpose from the name the tests give
    // the file on disk. That shows which of the two a later save uses. With saved at 0, a save
    // after loading asks the questions.
    order::TagBlock block{};
    block.header = TAG_HEADER;
    block.marks.at(3, 1) = 1;
    block.customerName = "Mara Maric";
    block.address = "Vukovarska 5";
    block.phone = "555123";
    block.fileName = "stored";
    block.saved = 0;
    return block;
}

// The last space answers the key wait that follows the load. Without it the next command key would
// be consumed there instead of reaching the browser.
Keys& load(Keys& keys, std::string_view name) {
    return keys.byte('L').text(name).enter().byte(' ');
}

// Every test gets its own temporary directory with a fresh catalogue, so tag files of one test
// cannot be seen by another. The whole key script is built first and then played in one run; the
// tests look at the recorded frames and states afterwards.
struct SaveFixture : ::testing::Test {
    TempDir dir;
    void SetUp() override { testing_support::writeCatalogue(dir.path(), 30, 20, 20); }
    ScriptedRun run(const Keys& keys, const testing_support::RunOptions& options = {}) {
        return runScripted(dir.path(), keys, options);
    }
    [[nodiscard]] bool exists(const std::string& name) const { return fs::exists(dir / name); }
};

TEST_F(SaveFixture, AsksTheFourQuestionsInTheirBoxAndSaysTheFileIsSaved) {
    Keys keys = Keys().start().byte('S');
    std::vector<std::size_t> waits;
    for (const std::string_view text : {"Ivo Ivanovic", "Ilica 1", "123456", "order"}) {
        // The wait number is taken before the answer is queued, so its frame shows the question as
        // it stands before any character is typed. Taking it after the answer would give the frame
        // of the next question.
        waits.push_back(nextWait(keys));
        answer(keys, text);
    }
    // All four answers are queued by now, so this wait belongs to the box that reports the result,
    // and the space below closes it.
    const std::size_t done = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);

    const std::vector<std::string_view> questions = {ASK_NAME, ASK_ADDRESS, ASK_PHONE, ASK_FILE};
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const auto& frame = r.frame(waits[i]);
        // Two opposite corners, at 18,10 and 60,13, fix the position and size of the box: row 11
        // holds the question and row 12 the editor, with the cursor at its first column, 19.
        EXPECT_EQ(frame.text(18, 10, 1), cp437("┌"));
        EXPECT_EQ(frame.text(60, 13, 1), cp437("┘"));
        EXPECT_EQ(frame.text(18, 11, 43), cp437("│") + std::string(questions[i]) + cp437("│"));
        EXPECT_EQ(frame.screen.cursorX, 19);
        EXPECT_EQ(frame.screen.cursorY, 12);
        // Here the row comes first, unlike in text(): row 11, columns 18 to 60, so the frame
        // characters must have the same colours as the question.
        EXPECT_TRUE(frame.colours(11, 18, 60, 15, 1));
    }
    EXPECT_EQ(r.frame(done).text(27, 11, 24), cp437("│TA4 uspjesno snimljen!│"));
    EXPECT_EQ(r.frame(done).text(27, 10, 1), cp437("┌"));
    EXPECT_EQ(r.lastPass().order.tag.saved, 1);
    EXPECT_EQ(fileBytes(dir, "order.ta4").size(), order::TAG_BLOCK_SIZE);
}

TEST_F(SaveFixture, WritesTheBlockWithScrambledTextsAndTheChecksum) {
    // Marks: update 1 of category 1, updates 1 and 2 of category 2.
    Keys keys = Keys().start().byte(' ').byte('2').text("  ").byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "order").byte(' ');
    run(keys);

    // Starting from zeros makes the unused tail of every text field part of the check. "Ilica 1"
    // fills 7 of 30 characters, and the other 23 bytes must be plain zeros, not scrambled ones.
    std::vector<std::uint8_t> expected(order::TAG_BLOCK_SIZE, 0);
    // Builds a field as a length byte followed by its characters. The length is never scrambled,
    // and the cast keeps the sum in one byte, so it wraps at 256.
    const auto put = [&](std::size_t offset, std::string_view text, bool scrambled) {
        expected[offset] = static_cast<std::uint8_t>(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto code = static_cast<std::uint8_t>(text[i]);
            expected[offset + 1 + i] =
                scrambled ? static_cast<std::uint8_t>(code + order::SCRAMBLE_ADDEND) : code;
        }
    };
    put(0, "Dont chnge file4.5", false);
    // Marks start at 21 with three bytes per update, one for each category: update u of category c
    // is at 21 + (u - 1) * 3 + (c - 1). Update 2 of category 2 is therefore at 21 + 3 + 1 = 25.
    expected[21 + 0 * 3 + 0] = 1;
    expected[21 + 0 * 3 + 1] = 1;
    expected[21 + 1 * 3 + 1] = 1;
    // The customer's fields take 31 bytes each, a length and 30 characters: 12021, 12052, 12083,
    // then 12114. The file name takes 16 bytes, a length and 15 characters, which puts the
    // checksum at 12130.
    put(12021, "Ivo Ivanovic", true);
    put(12052, "Ilica 1", true);
    put(12083, "123456", true);
    put(12114, "order", false);
    // The checksum is two bytes with the low one first, so 51 is stored as 51, 0. The saved flag
    // follows at 12132 and is already 1 in the file itself.
    expected[12130] = 51;
    expected[12131] = 0;
    expected[12132] = 1;
    const std::vector<std::uint8_t> written = fileBytes(dir, "order.ta4");
    ASSERT_EQ(written.size(), expected.size());
    // Comparing byte by byte stops at the first difference and names its offset, which tells which
    // field is wrong. The size is asserted first so that no index runs past the written file.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(written[i], expected[i]) << "offset " << i;
    }
}

// Scrambling belongs to the file only. If a save left the scrambled texts in the order, these
// comparisons would fail, and a later save reusing the data would start from the wrong texts.
TEST_F(SaveFixture, TheBlockInMemoryStaysPlain) {
    Keys keys = Keys().start().byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "order").byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.lastPass().order.tag.customerName.str(), "Ivo Ivanovic");
    EXPECT_EQ(r.lastPass().order.tag.phone.str(), "123456");
    EXPECT_EQ(r.lastPass().order.tag.checksum.get(), 51);
}

constexpr std::string_view NAME_TOO_SHORT = " Prekratko! Najmanje 8 znakova. ";
constexpr std::string_view PHONE_TOO_SHORT = " Prekratko! Najmanje 6 znakova. ";
constexpr std::string_view ANSWER_EMPTY = " Upisite barem jedan znak! ";
constexpr std::string_view BAD_FILE_NAME = " Neispravno ime datoteke! ";

// One answer typed, and the notice a too short one is refused with (empty: none).
struct Typed {
    std::string_view text;
    std::string_view notice;
};

// The last four texts are the values expected in the order at the end, which may differ from what
// was typed: a name can be cut and a file name can lose its extension.
struct RuleCase {
    std::string_view label;
    std::vector<Typed> typed;  // every answer, refused ones included
    int asked;                 // how many times the questions were shown
    std::string_view name, address, phone, file;
};

// SaveFixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SaveRules : public SaveFixture, public ::testing::WithParamInterface<RuleCase> {};

// A refused answer says why and waits for a key, then the question comes again: one too
// short, and a file name that cannot name a tag file in the current folder.
TEST_P(SaveRules, RefusedAnswersAskTheSameQuestionAgain) {
    const RuleCase& c = GetParam();
    Keys keys = Keys().start().byte('S');
    std::vector<std::size_t> waits;
    std::vector<std::pair<std::size_t, std::string_view>> notices;
    // The script holds exactly the keys the rules call for. If the program accepted a text it
    // should refuse, or asked once more than expected, the following answers would land in the
    // wrong fields and the comparisons below would fail.
    for (const Typed& typed : c.typed) {
        waits.push_back(nextWait(keys));
        answer(keys, typed.text);
        // A key is queued only where a notice is expected. If a silent refusal did show one, it
        // would swallow the first character of the next answer, and "order" would be stored as
        // "rder".
        if (!typed.notice.empty()) {
            notices.emplace_back(nextWait(keys), typed.notice);
            keys.byte('x');
        }
    }
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    const auto& tag = r.lastPass().order.tag;
    EXPECT_EQ(tag.customerName.view(), c.name);
    EXPECT_EQ(tag.address.view(), c.address);
    EXPECT_EQ(tag.phone.view(), c.phone);
    EXPECT_EQ(tag.fileName.view(), c.file);
    EXPECT_EQ(tag.saved, 1);
    EXPECT_TRUE(exists(std::string(c.file) + ".ta4"));
    EXPECT_EQ(static_cast<int>(waits.size()), c.asked);
    for (const auto& [wait, notice] : notices) {
        // The notice is searched for in the whole row because the notices differ in length, so the
        // column where their text begins is not fixed here.
        EXPECT_NE(r.frame(wait).line(11).find(notice), std::string::npos)
            << "wait " << wait << ": " << r.frame(wait).line(11);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveRules,
    ::testing::Values(
        RuleCase{"NameOf7AskedAgain",
                 {{"Ivo Ivi", NAME_TOO_SHORT},
                  {"", NAME_TOO_SHORT},
                  {"Ivo Ivic", ""},
                  {"A", ""},
                  {"123456", ""},
                  {"order", ""}},
                 6,
                 "Ivo Ivic",
                 "A",
                 "123456",
                 "order"},
        RuleCase{"EmptyAddressAskedAgain",
                 {{"Ivo Ivanovic", ""},
                  {"", ANSWER_EMPTY},
                  {"Ilica 1", ""},
                  {"123456", ""},
                  {"order", ""}},
                 5,
                 "Ivo Ivanovic",
                 "Ilica 1",
                 "123456",
                 "order"},
        RuleCase{"PhoneOf5AskedAgain",
                 {{"Ivo Ivanovic", ""},
                  {"Ilica 1", ""},
                  {"12345", PHONE_TOO_SHORT},
                  {"ab345c", ""},
                  {"order", ""}},
                 5,
                 "Ivo Ivanovic",
                 "Ilica 1",
                 "ab345c",
                 "order"},
        // The editor takes no character past the 30th: the same name is saved.
        RuleCase{
            "NameOf35StoredAs30",
            {{"Ivo Ivanovic Ivanovic Ivanovic Ivic", ""}, {"x", ""}, {"123456", ""}, {"order", ""}},
            4,
            "Ivo Ivanovic Ivanovic Ivanovic",
            "x",
            "123456",
            "order"},
        RuleCase{"ExtensionIsReplaced",
                 {{"Ivo Ivanovic", ""}, {"x", ""}, {"123456", ""}, {"order.txt", ""}},
                 4,
                 "Ivo Ivanovic",
                 "x",
                 "123456",
                 "order"},
        // The editor stops at the 15th character, before the dot.
        RuleCase{"FileNameOf20CutTo15BeforeTheDot",
                 {{"Ivo Ivanovic", ""}, {"x", ""}, {"123456", ""}, {"abcdefghijklmnop.xyz", ""}},
                 4,
                 "Ivo Ivanovic",
                 "x",
                 "123456",
                 "abcdefghijklmno"},
        // Saved as ".ta4" before, a name every such answer shared. Such a name was once
        // asked again without a word; now a notice says why.
        RuleCase{"FileNameStartingWithADotIsAskedAgain",
                 {{"Ivo Ivanovic", ""},
                  {"x", ""},
                  {"123456", ""},
                  {".skriveno", BAD_FILE_NAME},
                  {"../x", BAD_FILE_NAME},
                  {"order", ""}},
                 6,
                 "Ivo Ivanovic",
                 "x",
                 "123456",
                 "order"},
        RuleCase{"FileNameWithASlashAskedAgain",
                 {{"Ivo Ivanovic", ""},
                  {"x", ""},
                  {"123456", ""},
                  {"moja/narudzba", BAD_FILE_NAME},
                  {"a/b", BAD_FILE_NAME},
                  {"", ANSWER_EMPTY},
                  {"order", ""}},
                 7,
                 "Ivo Ivanovic",
                 "x",
                 "123456",
                 "order"}),
    [](const auto& info) { return std::string(info.param.label); });

// A field's text as the saved file holds it: the length byte, then the characters,
// unscrambled for the customer's three texts.
std::string storedText(const std::vector<std::uint8_t>& bytes, std::size_t offset, bool scrambled) {
    std::string text;
    for (std::size_t i = 0; i < bytes[offset]; ++i) {
        const std::uint8_t code = bytes[offset + 1 + i];
        // The difference may be negative as an int; casting it back to one byte wraps it, which
        // exactly undoes the wrapped addition made when the field was scrambled.
        text.push_back(static_cast<char>(
            scrambled ? static_cast<std::uint8_t>(code - order::SCRAMBLE_ADDEND) : code));
    }
    return text;
}

// A special key types nothing (its scan code would save "Ivan" with Left, Left, Home,
// Delete as "IvanKKGS"): the answers are saved as typed.
TEST_F(SaveFixture, SpecialKeysInEveryQuestionTypeNothingIntoTheSavedBlock) {
    // Taken as characters, 75 is K, 71 is G and 83 is S, as in the example above; 59, 82 and 73
    // would likewise give a semicolon, R and I. The last code, 133, lies beyond ASCII.
    const std::vector<runtime::KeyEvent> specials = {
        runtime::KeyEvent::scan(75), runtime::KeyEvent::scan(75), runtime::KeyEvent::scan(71),
        runtime::KeyEvent::scan(83), runtime::KeyEvent::scan(59), runtime::KeyEvent::scan(82),
        runtime::KeyEvent::scan(73), runtime::KeyEvent::scan(133)};
    Keys keys = Keys().start().byte('S');
    std::vector<std::size_t> waits;
    for (const std::string_view text : {"Ivan Horvat", "Ilica 1", "123456", "order"}) {
        // The special keys arrive after the fourth character, with more text to come. This also
        // shows that Left and Home do not move the place where the rest is inserted. Every text
        // needs at least four characters, or substr(4) would throw.
        keys.text(text.substr(0, 4));
        for (const runtime::KeyEvent& key : specials) {
            keys.repeat(1, key);
        }
        keys.text(text.substr(4));
        // Taken before Enter, so the frame shows the finished answer still in the editor.
        waits.push_back(nextWait(keys));
        keys.enter();
    }
    keys.byte(' ');
    const ScriptedRun r = run(keys);

    const std::vector<std::string_view> shown = {"Ivan Horvat", "Ilica 1", "123456", "order"};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Twelve columns are one more than the longest answer, "Ivan Horvat" with 11, so at least
        // one blank after each text is checked and a stray character at its end would show.
        EXPECT_EQ(r.frame(waits[i]).text(19, 12, 12),
                  std::string(shown[i]) + std::string(12 - shown[i].size(), ' '));
    }
    const std::vector<std::uint8_t> saved = fileBytes(dir, "order.ta4");
    ASSERT_EQ(saved.size(), order::TAG_BLOCK_SIZE);
    EXPECT_EQ(storedText(saved, 12021, true), "Ivan Horvat");
    EXPECT_EQ(storedText(saved, 12052, true), "Ilica 1");
    EXPECT_EQ(storedText(saved, 12083, true), "123456");
    EXPECT_EQ(storedText(saved, 12114, false), "order");
}

// One text typed into one question, while the other three get ordinary answers.
struct TypedCase {
    std::string_view label;
    int question;  // 0..3: name, address, telephone, file name
    // One element for each code point, so a letter outside ASCII counts as one typed character,
    // whatever number of bytes it has in another encoding.
    std::u32string_view typed;
    std::string_view stored;  // what the box shows and the block holds
    int bells;                // one for each character refused
};

class SaveTyped : public SaveFixture, public ::testing::WithParamInterface<TypedCase> {};

// A customer's own letters are stored as the plain letters they are written with, within the
// bytes the editor takes; what has no such form rings the bell and is not stored.
TEST_P(SaveTyped, TheBoxShowsAndTheBlockHoldsThePlainLetters) {
    const TypedCase& c = GetParam();
    // This local list hides the helper function answers() within the test. The case replaces one
    // entry, so the other three questions are passed without a refusal.
    std::vector<std::u32string_view> answers = {U"Ivo Ivanovic", U"Ilica 1", U"123456", U"order"};
    answers[static_cast<std::size_t>(c.question)] = c.typed;
    Keys keys = Keys().start().byte('S');
    std::size_t shown = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        keys.typedText(answers[i]);
        if (static_cast<int>(i) == c.question) {
            shown = nextWait(keys);
        }
        keys.enter();
    }
    keys.byte(' ');
    const ScriptedRun r = run(keys);

    const std::string stored(c.stored);
    // The editor takes 15 characters for the file name and 30 for the others. The stored text of a
    // case must not be longer than that, or the subtraction for the padding would wrap.
    const std::size_t width = c.question == 3 ? 15 : 30;
    EXPECT_EQ(r.frame(shown).text(19, 12, static_cast<int>(width)),
              stored + std::string(width - stored.size(), ' '));
    EXPECT_EQ(r.bells, c.bells);
    // In the file name question the converted text also names the file on disk: "narudžba" must
    // produce narudzba.ta4.
    const std::vector<std::uint8_t> saved =
        fileBytes(dir, (c.question == 3 ? stored : std::string("order")) + ".ta4");
    ASSERT_EQ(saved.size(), order::TAG_BLOCK_SIZE);
    const std::size_t offsets[] = {12021, 12052, 12083, 12114};
    // The four offsets are the starts of the name, address, telephone and file name fields, in the
    // order of the questions.
    const std::size_t offset = offsets[c.question];
    EXPECT_EQ(saved[offset], stored.size()) << "the length counts the stored bytes";
    EXPECT_EQ(storedText(saved, offset, c.question != 3), stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveTyped,
    ::testing::Values(
        TypedCase{"CroatianName", 0, U"Đurđica Čačić", "Djurdjica Cacic", 0},
        TypedCase{"CroatianAddress", 1, U"Šetalište Žrtava fašizma 3", "Setaliste Zrtava fasizma 3",
                  0},
        TypedCase{"GermanName", 0, U"Jürgen Müller", "Jurgen Muller", 0},
        TypedCase{"OtherLatinLetters", 1, U"Straße Ærø Łódź é", "Strasse AEro Lodz e", 0},
        TypedCase{"CombiningCaronIsItsOwnCharacter", 0, U"Ivo Ivič", "Ivo Ivic", 1},
        TypedCase{"RefusedScriptsAndSymbols", 0, U"Иван Ivo 中 Ivic € 😀", " Ivo  Ivic  ", 7},
        TypedCase{"RefusedBytes", 2, U"091!234[567", "091234567", 2},
        TypedCase{"TelephoneWithACroatianLetter", 2, U"098 čćž", "098 ccz", 0},
        // "Đ" as "Dj" fills the last two bytes of 30; after 29 it would not fit and is not
        // half kept.
        TypedCase{"TwoLettersFillTheField", 0, U"Ivo Ivanovic Ivanovic Ivano Đ",
                  "Ivo Ivanovic Ivanovic Ivano Dj", 0},
        // A letter refused because the field is full rings the bell, as one with no plain
        // form does: the "Dj" that no longer fits is one refusal.
        TypedCase{"TwoLettersThatDoNotFitAreLeftOut", 0, U"Ivo Ivanovic Ivanovic IvanovićĐ",
                  "Ivo Ivanovic Ivanovic Ivanovic", 1},
        TypedCase{"FileName", 3, U"narudžba", "narudzba", 0},
        // The fifteen bytes are full after three "dj": each "đ" after them rings the bell.
        TypedCase{"FileNameFull", 3, U"ćevapčićiđđđđđđ", "cevapcicidjdjdj", 3},
        TypedCase{"AddressFull", 1, U"Ulica zrtava fasizma 12, 31400 Djakovo",
                  "Ulica zrtava fasizma 12, 31400", 8}),
    [](const auto& info) { return std::string(info.param.label); });

// Describes one field of the saved block together with the question that fills it.
struct LimitCase {
    std::string_view label;
    int question;        // 0..3: name, address, telephone, file name
    std::size_t offset;  // of the field in the saved block
    std::size_t limit;   // characters the field stores
};

// Shares the catalogue and directory of SaveFixture and adds the field to be filled.
class SaveLimits : public SaveFixture, public ::testing::WithParamInterface<LimitCase> {};

// Forty characters typed into one question: the editor takes the field's length and no
// more, so the box shows what the file then holds and its frame stays whole.
TEST_P(SaveLimits, TheEditorStopsAtTheFieldLengthInsideTheBox) {
    const LimitCase& c = GetParam();
    // Forty different characters, all of which the editor accepts, so the kept part can only be
    // the beginning of the text. None is a dot or a slash, so the same text also works as a file
    // name.
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    std::vector<std::string> typed = {"Ivo Ivanovic", "Ilica 1", "123456", "order"};
    typed[static_cast<std::size_t>(c.question)] = forty;
    Keys keys = Keys().start().byte('S');
    std::size_t full = 0;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        keys.text(typed[i]);
        if (static_cast<int>(i) == c.question) {
            // Taken after all forty characters but before Enter, when the ten or more that do not
            // fit have already been dropped.
            full = nextWait(keys);
        }
        keys.enter();
    }
    keys.byte(' ');
    const ScriptedRun r = run(keys);

    const testing_support::Frame& frame = r.frame(full);
    const std::string kept = forty.substr(0, c.limit);
    // The blank row of the box: its frame, the kept text, blanks up to the frame.
    EXPECT_EQ(frame.text(18, 12, 43),
              cp437("│") + kept + std::string(41 - c.limit, ' ') + cp437("│"));
    // The cursor stands just after the last kept character, at column 49 for a limit of 30 and 34
    // for 15; further typing must not move it on.
    EXPECT_EQ(frame.screen.cursorX, 19 + static_cast<int>(c.limit));
    EXPECT_EQ(frame.screen.cursorY, 12);
    EXPECT_EQ(frame.text(60, 13, 1), cp437("┘"));
    EXPECT_EQ(frame.text(61, 12, 1), " ");  // nothing beyond the frame

    // When the file name is the question under test, the cut text itself names the saved file.
    const std::string file = c.question == 3 ? kept : "order";
    const std::vector<std::uint8_t> saved = fileBytes(dir, file + ".ta4");
    ASSERT_EQ(saved.size(), order::TAG_BLOCK_SIZE);
    EXPECT_EQ(saved[c.offset], c.limit);
    EXPECT_EQ(storedText(saved, c.offset, c.question != 3), kept);
}

// The offsets follow from the field sizes: each text field takes its limit plus one length byte,
// so 12021 + 31 = 12052, and so on up to 12114.
INSTANTIATE_TEST_SUITE_P(Table, SaveLimits,
                         ::testing::Values(LimitCase{"Name", 0, 12021, 30},
                                           LimitCase{"Address", 1, 12052, 30},
                                           LimitCase{"Telephone", 2, 12083, 30},
                                           LimitCase{"FileName", 3, 12114, 15}),
                         [](const auto& info) { return std::string(info.param.label); });

// A refused answer is explained before the question comes back, so that a first save that
// seems to go nowhere says why.
TEST_F(SaveFixture, ARefusedAnswerIsExplainedThenTheSameQuestionAskedEmpty) {
    Keys keys = Keys().start().byte('S');
    answer(keys, "Ivo Ivi");
    const std::size_t notice = nextWait(keys);
    keys.esc();  // any key closes the notice, Esc too
    const std::size_t again = nextWait(keys);
    answer(keys, "Ivo Ivic");
    const std::size_t second = nextWait(keys);
    // Unlike the Esc that closed the notice, this one is pressed in a question and ends the save.
    keys.esc();
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.frame(notice).text(23, 11, NAME_TOO_SHORT.size()), NAME_TOO_SHORT);
    EXPECT_EQ(r.frame(notice).text(22, 10, 1), cp437("┌"));
    EXPECT_EQ(question(r.frame(again)), ASK_NAME);
    // Eight blanks cover the seven characters of the refused "Ivo Ivi", so any remainder of it
    // would be seen.
    EXPECT_EQ(r.frame(again).text(19, 12, 8), "        ");  // the editor starts empty
    EXPECT_EQ(question(r.frame(second)), ASK_ADDRESS);
}

TEST_F(SaveFixture, ASlashInTheFileNameIsRefusedAndNothingIsWrittenOutsideTheDirectory) {
    fs::create_directory(dir / "sub");
    Keys keys = Keys().start().byte('S');
    answers(keys, "Ivo Ivanovic", "x", "123456", "sub/order");
    const std::size_t notice = nextWait(keys);
    keys.byte('x');
    const std::size_t again = nextWait(keys);
    keys.esc();
    const ScriptedRun r = run(keys);
    // The notice is a box at row 10 as the short name's is: its frame, its colours.
    const testing_support::Frame& told = r.frame(notice);
    const std::string framed = cp437("│") + std::string(BAD_FILE_NAME) + cp437("│");
    const std::size_t at = told.line(11).find(framed);
    ASSERT_NE(at, std::string::npos) << told.line(11);
    const int x = static_cast<int>(at) + 1;
    EXPECT_EQ(told.text(x, 10, 1), cp437("┌"));
    EXPECT_TRUE(told.colours(11, x, x + static_cast<int>(BAD_FILE_NAME.size()) + 1, 15, 1));
    EXPECT_EQ(question(r.frame(again)), ASK_FILE);
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
    EXPECT_EQ(r.lastPass().order.tag.saved, 0);
}

TEST_F(SaveFixture, SecondSaveReusesTheDataWithoutAsking) {
    Keys keys = Keys().start().byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "order").byte(' ');
    keys.byte(' ').byte('s');  // one more mark, then S again
    // No answers are queued after the second S. This wait is the result box itself, which would be
    // a question if the program asked again.
    const std::size_t reusing = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    const auto& frame = r.frame(reusing);
    // "TA4 uspjesno snimljen!" drawn over "Koristim prijasnje podatke...Snimam!".
    EXPECT_EQ(frame.text(20, 11, 38), cp437("│Korist│TA4 uspjesno snimljen!│nimam!│"));
    EXPECT_EQ(r.lastPass().order.tag.saved, 1);
    const order::TagBlock written = blockOf(fileBytes(dir, "order.ta4"));
    EXPECT_EQ(written.marks.at(1, 1), 1);  // the mark made after the first save
    // Only the length is compared, because the text is still scrambled in a block read straight
    // from the file.
    EXPECT_EQ(written.customerName.length, 12);
    EXPECT_EQ(written.saved, 1);
}

TEST_F(SaveFixture, EscAtTheThirdQuestionKeepsTheAnswersAndWritesNothing) {
    Keys keys = Keys().start().byte('S');
    // "0981" is shorter than the six characters a telephone needs, but Esc leaves without applying
    // that rule, so the partial text is kept in the order.
    answer(answer(keys, "Ivo Ivanovic"), "Ilica 1").text("0981").esc();
    keys.byte('S');
    const std::size_t askedAgain = nextWait(keys);
    keys.esc();
    const ScriptedRun r = run(keys);
    ASSERT_GE(r.passes.size(), 2U);
    // Each command ends one pass, so the first entry is the state just after the first S was left
    // with Esc.
    const auto& afterEsc = r.passes[0].order.tag;
    EXPECT_EQ(afterEsc.customerName.str(), "Ivo Ivanovic");
    EXPECT_EQ(afterEsc.address.str(), "Ilica 1");
    EXPECT_EQ(afterEsc.phone.str(), "0981");
    EXPECT_EQ(afterEsc.saved, 0);
    EXPECT_EQ(question(r.frame(askedAgain)), ASK_NAME);
    EXPECT_EQ(r.frame(askedAgain).text(19, 12, 12), std::string(12, ' '));
    // Looks for any tag file at all, since a file written under an unexpected name would also be
    // wrong.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".ta4") << entry.path();
    }
}

// Changed with the mended save: a save after a load used to write the loaded customer under
// the loaded name with `saved` 0, throwing the typed answers away; it writes what was asked.
TEST_F(SaveFixture, AfterALoadSaveAsWritesTheTypedAnswersUnderTheTypedName) {
    writeTag(dir / "disk.ta4", loadedOrder());
    const std::vector<std::uint8_t> loadedBytes = fileBytes(dir, "disk.ta4");
    Keys keys = Keys().start();
    load(keys, "disk").byte('A');
    const std::size_t asked = nextWait(keys);
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "other.txt").byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(question(r.frame(asked)), ASK_NAME);
    EXPECT_FALSE(exists("stored.ta4")) << "the loaded file's stored name is not used";
    EXPECT_EQ(fileBytes(dir, "disk.ta4"), loadedBytes) << "the loaded file is untouched";
    const order::TagBlock written = blockOf(fileBytes(dir, "other.ta4"));
    order::TagBlock plain = written;
    order::unscrambleCustomer(plain);
    EXPECT_EQ(plain.customerName.str(), "Ivo Ivanovic");
    EXPECT_EQ(plain.address.str(), "Ilica 1");
    EXPECT_EQ(plain.phone.str(), "123456");
    EXPECT_EQ(plain.fileName.str(), "other");
    EXPECT_EQ(plain.marks.at(3, 1), 1) << "the loaded marks travel with the order";
    EXPECT_EQ(written.saved, 1);
    EXPECT_TRUE(order::hasValidChecksum(plain));
    EXPECT_EQ(r.lastPass().order.tag.saved, 1);
    EXPECT_EQ(r.lastPass().order.tag.customerName.str(), "Ivo Ivanovic");
}

// Changed with the mended save: after a load every S used to ask again, as the loaded file's
// `saved` 0 was written back; the answered save stores `saved` 1, so the next S reuses them.
TEST_F(SaveFixture, AfterALoadTheAnsweredSaveIsReusedByTheNextS) {
    writeTag(dir / "disk.ta4", loadedOrder());
    Keys keys = Keys().start();
    load(keys, "disk").byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "other").byte(' ').byte('S');
    const std::size_t reusing = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.frame(reusing).text(20, 11, 38), cp437("│Korist│TA4 uspjesno snimljen!│nimam!│"));
    EXPECT_FALSE(exists("stored.ta4"));
    EXPECT_EQ(blockOf(fileBytes(dir, "other.ta4")).saved, 1);
}

// A loaded file is written over only when its name is the one typed.
TEST_F(SaveFixture, AfterALoadTheLoadedFileIsWrittenWhenItsNameIsTyped) {
    writeTag(dir / "disk.ta4", loadedOrder());
    Keys keys = Keys().start();
    load(keys, "disk").byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "disk").byte(' ');
    const ScriptedRun r = run(keys);
    order::TagBlock plain = blockOf(fileBytes(dir, "disk.ta4"));
    order::unscrambleCustomer(plain);
    EXPECT_EQ(plain.customerName.str(), "Ivo Ivanovic");
    EXPECT_EQ(plain.saved, 1);
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
}

TEST_F(SaveFixture, AfterTheOrderIsResetTheAnswersAreSaved) {
    writeTag(dir / "disk.ta4", loadedOrder());
    Keys keys = Keys().start();
    // C asks for confirmation and d gives it. The reset also drops the loaded data, so the answers
    // below are stored and other.ta4 appears.
    load(keys, "disk").byte('C').byte('d').byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "other").byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_TRUE(exists("other.ta4"));
    EXPECT_EQ(r.lastPass().order.tag.saved, 1);
    EXPECT_EQ(r.lastPass().order.tag.customerName.str(), "Ivo Ivanovic");
}

TEST_F(SaveFixture, ASaveWithAnEmptyTelephoneNumberStoresChecksumZero) {
    // Only a file forced in past the validity test brings an empty number.
    order::TagBlock block = loadedOrder();
    block.phone = "";
    // With saved at 1 the save reuses the data, so no question can refuse the empty number before
    // it reaches the checksum.
    block.saved = 1;
    writeTag(dir / "empty.ta4", block);
    // The second L answers the notice about the invalid file and loads it anyway, in place of the
    // space that load() would send.
    Keys keys = Keys().start().byte('L').text("empty").enter().byte('L').byte('S').byte(' ');
    const ScriptedRun r = run(keys);
    const order::TagBlock written = blockOf(fileBytes(dir, "stored.ta4"));
    EXPECT_EQ(written.checksum.get(), 0);
    EXPECT_EQ(written.phone.length, 0);
    // The ending is checked as well, since an empty number must not stop the program while the
    // checksum is worked out.
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
}

// A notice in the system's words on row 10: " Snimanje nije uspjelo! " from column 26.
void expectSaveFailedNotice(const testing_support::Frame& frame) {
    EXPECT_EQ(frame.text(26, 11, 26), cp437("│ Snimanje nije uspjelo! │"));
    EXPECT_EQ(frame.text(26, 10, 1), cp437("┌"));
}

TEST_F(SaveFixture, ADirectoryInTheWayIsAFailedSaveAndTheProgramGoesOn) {
    // A directory that already has the target name makes the save fail at the point where the file
    // should take its place.
    fs::create_directory(dir / "order.ta4");
    Keys keys = Keys().start().byte(' ').byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "order");
    const std::size_t failed = nextWait(keys);
    keys.byte(' ').byte('S');
    const std::size_t askedAgain = nextWait(keys);
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "good").byte(' ').esc();
    const ScriptedRun r = run(keys);
    expectSaveFailedNotice(r.frame(failed));
    EXPECT_EQ(question(r.frame(askedAgain)), ASK_NAME);
    EXPECT_TRUE(fs::is_directory(dir / "order.ta4"));
    EXPECT_TRUE(exists("good.ta4"));
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
    ASSERT_GE(r.passes.size(), 2U);
    // The first pass is the mark and the second the failed save. The mark, the used figure and the
    // answers survive it, while saved stays 0, which is why the next S asks again.
    const auto& afterFailure = r.passes[1].order;
    EXPECT_EQ(afterFailure.tag.saved, 0);
    EXPECT_EQ(afterFailure.tag.marks.at(1, 1), 1);
    EXPECT_EQ(afterFailure.used, 100);
    EXPECT_EQ(afterFailure.tag.customerName.str(), "Ivo Ivanovic");
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // A failed save must also clean up its working file, which has .work in its name.
        EXPECT_EQ(entry.path().filename().string().find(".work"), std::string::npos);
    }
}

TEST_F(SaveFixture, AStoredFileNameThatLeavesTheDirectoryIsAFailedSave) {
    order::TagBlock block = loadedOrder();
    // The name comes from the block of a loaded file, so it never passed through the question that
    // refuses a slash. The save itself has to reject it, and with saved at 1 it gets there without
    // asking anything.
    block.fileName = "sub/escape";
    block.saved = 1;
    writeTag(dir / "disk.ta4", block);
    fs::create_directory(dir / "sub");
    Keys keys = Keys().start();
    load(keys, "disk").byte('S');
    const std::size_t failed = nextWait(keys);
    keys.byte(' ').esc();
    const ScriptedRun r = run(keys);
    expectSaveFailedNotice(r.frame(failed));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
    // The flag keeps its loaded value: a failure while reusing data does not turn the order back
    // into an unsaved one.
    EXPECT_EQ(r.lastPass().order.tag.saved, 1);
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
}

TEST_F(SaveFixture, ASymbolicLinkAtTheNameIsReplacedNotWrittenThrough) {
    testing_support::writeBytes(dir / "target.bin", std::string_view("keep me"));
    // The link's target is relative and resolves inside the test directory, so a write through the
    // link would change target.bin.
    fs::create_symlink("target.bin", dir / "order.ta4");
    Keys keys = Keys().start().byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "order").byte(' ');
    run(keys);
    // This has to be checked on the link itself, because file_size follows links and could not
    // tell a replaced link from one written through.
    EXPECT_FALSE(fs::is_symlink(dir / "order.ta4"));
    EXPECT_EQ(fs::file_size(dir / "order.ta4"), order::TAG_BLOCK_SIZE);
    const std::vector<std::uint8_t> target = fileBytes(dir, "target.bin");
    EXPECT_EQ(std::string(target.begin(), target.end()), "keep me");
}

TEST_F(SaveFixture, AnExistingFileKeepsItsPermissionBits) {
    testing_support::writeBytes(dir / "order.ta4", std::string_view("old"));
    // Group may read and others have no access, which differs from the usual default for new
    // files. A replacement that did not copy the bits of the old file would be noticed.
    fs::permissions(dir / "order.ta4",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Keys keys = Keys().start().byte('S');
    answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "order").byte(' ');
    run(keys);
    EXPECT_EQ(fs::status(dir / "order.ta4").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::file_size(dir / "order.ta4"), order::TAG_BLOCK_SIZE);
}

// Every file operation of a save made to fail in turn: the program goes on, the order in
// memory is what it was, and the existing tag file holds its old bytes (or, when only the
// final directory flush fails, the whole new file: the rename had already happened).
struct FaultCase {
    std::string_view label;
    bool reusing;  // the save reuses the data (`saved` 1) or asks for them
};

// Each case plays the same script up to the failing save, so the operation numbers counted in a
// clean run also fit the runs with a fault.
class SaveFaults : public SaveFixture, public ::testing::WithParamInterface<FaultCase> {
  protected:
    // Marks record 0, saves once (the old file), marks record 1 and saves again: the second
    // save is the one that fails.
    struct Script {
        Keys keys;
        std::size_t notice = 0;  // the key wait of the failing save's closing box
    };
    // A clean run passes false. A run with a fault passes true, which adds one more save after the
    // failed one to show that the order can still be written.
    static Script script(bool failingSaveStillToCome) {
        Script out;
        Keys& keys = out.keys;
        keys.start().byte(' ').byte('S');
        // The first space closes the result box of the first save, and the second marks the next
        // record, so that the two saves write different files.
        answers(keys, "Ivo Ivanovic", "Ilica 1", "123456", "order").byte(' ').byte(' ');
        if (GetParam().reusing) {
            keys.byte('S');
        } else {
            // After the first save S would reuse the data, so A is used to make the program ask.
            keys.byte('A');
            answers(keys, "Ana Anic Anic", "Trg 2", "654321", "order");
        }
        out.notice = nextWait(keys);
        keys.byte(' ');
        if (failingSaveStillToCome) {
            keys.byte('S');
            // A failed save that had asked leaves saved at 0, so S asks the four questions again.
            // After a failed reuse the flag is still 1 and S saves at once.
            if (!GetParam().reusing) {
                answers(keys, "Ana Anic Anic", "Trg 2", "654321", "order");
            }
            keys.byte(' ');
        }
        keys.esc().byte('d');  // Esc asks while marks are unsaved; d leaves
        return out;
    }
};

TEST_P(SaveFaults, EveryFileOperationOfASaveMayFailWithoutLosingAnything) {
    const bool reusing = GetParam().reusing;
    // A clean run tells which operations belong to the second save: those counted
    // between the end of the pass before it and the end of its own pass.
    std::vector<std::uint64_t> opsAfterPass;
    std::vector<std::uint8_t> firstSave;
    std::vector<std::uint8_t> secondSave;
    {
        TempDir clean;
        testing_support::writeCatalogue(clean.path(), 30, 20, 20);
        testing_support::RunOptions counting;
        // The operation count grows over the whole run, so recording it after every pass gives the
        // limits of each command's share.
        counting.hooks.afterPass = [&](const browser::Program& program) {
            opsAfterPass.push_back(program.files.operationCount());
            // The second pass is the first save. Its file is copied now because the second save
            // will replace it.
            if (opsAfterPass.size() == 2) {
                firstSave = readBytes(clean / "order.ta4");
            }
        };
        const ScriptedRun r = runScripted(clean.path(), script(false).keys, counting);
        ASSERT_EQ(r.outcome.ending, browser::Ending::Farewell);
        secondSave = readBytes(clean / "order.ta4");
    }
    // If both saves wrote the same bytes, the comparison after a failure could not tell the old
    // file from the new one.
    ASSERT_NE(firstSave, secondSave);
    // Passes: Space, S, Space, then the second save.
    ASSERT_GE(opsAfterPass.size(), 4U);
    // With counts of 40 after the third pass and 48 after the fourth, operations 41 to 48 would
    // belong to the second save.
    const std::uint64_t first = opsAfterPass[2] + 1;
    const std::uint64_t last = opsAfterPass[3];
    // At least six operations are required, the five named in the message and the flush of the
    // directory that ends the save.
    ASSERT_GE(last, first + 5) << "a save is at least open, write, flush, close, rename";

    // Every round starts in a new directory with the same catalogue, so a fault leaves nothing
    // behind for the next one.
    for (std::uint64_t failAt = first; failAt <= last; ++failAt) {
        SCOPED_TRACE("operation " + std::to_string(failAt));
        TempDir faulty;
        testing_support::writeCatalogue(faulty.path(), 30, 20, 20);
        testing_support::RunOptions options;
        options.faults = runtime::FaultPlan{failAt, 5};
        std::vector<std::uint8_t> fileAfterFailure;
        options.hooks.afterPass = [&](const browser::Program& program) {
            // Takes the file once, after the first pass that reaches the failing operation. Later
            // passes include the repeated save, which would overwrite the evidence. The first save
            // has already created the file, so it is not empty and the copy is not repeated.
            if (fileAfterFailure.empty() && program.files.operationCount() >= failAt) {
                fileAfterFailure = readBytes(faulty / "order.ta4");
            }
        };
        const Script failing = script(true);
        const ScriptedRun r = runScripted(faulty.path(), failing.keys, options);
        ASSERT_EQ(r.outcome.ending, browser::Ending::Farewell);
        // Space, S, Space, the failing save, the repeated save and the exit make six passes.
        ASSERT_GE(r.passes.size(), 6U);

        // The third pass ends just before the failing save and the fourth with it.
        const order::OrderState& before = r.passes[2].order;
        const order::OrderState& after = r.passes[3].order;
        EXPECT_EQ(after.used, before.used);
        EXPECT_EQ(after.loaded, before.loaded);
        EXPECT_EQ(after.tag.saved, reusing ? 1 : 0);
        EXPECT_EQ(std::memcmp(&after.tag.marks, &before.tag.marks, sizeof before.tag.marks), 0);
        if (reusing) {
            // When the data are reused, the whole block must be identical byte for byte. When they
            // are asked for, the new answers remain in the order, so only the marks and the
            // counters are compared with the state before.
            EXPECT_EQ(std::memcmp(&after.tag, &before.tag, sizeof before.tag), 0);
        } else {
            EXPECT_EQ(after.tag.customerName.str(), "Ana Anic Anic");
        }
        expectSaveFailedNotice(r.frame(failing.notice));
        // Until the last operation the old file is still in place. If only the last one fails, the
        // new file is already there, although the notice reports a failed save.
        EXPECT_EQ(fileAfterFailure, failAt < last ? firstSave : secondSave);
        // The save after the failure works and writes the whole new order.
        EXPECT_EQ(readBytes(faulty / "order.ta4"), secondSave);
        // No working file may remain, whichever operation failed and after the successful repeat
        // as well.
        for (const auto& entry : fs::directory_iterator(faulty.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".work"), std::string::npos);
        }
    }
}

// Both ways into a save are run through every fault, since they leave a different saved flag and
// different texts behind.
INSTANTIATE_TEST_SUITE_P(Table, SaveFaults,
                         ::testing::Values(FaultCase{"Reusing", true}, FaultCase{"Asking", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
