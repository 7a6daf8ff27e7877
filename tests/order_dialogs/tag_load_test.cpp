// Loading a tag file: finding it, the validity test and what a capital L forces in, the
// recount of the marked kilobytes, and loads whose file steps fail.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "order/tag_codec.hpp"
#include "order/tag_file.hpp"
#include "screen/keys.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "support/tag_files.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Checksum;
using testing_support::cp437;
using testing_support::Keys;
using testing_support::nextWait;
using testing_support::runScripted;
using testing_support::ScriptedRun;
using testing_support::TAG_HEADER;
using testing_support::tagBytes;
using testing_support::TempDir;

// Marks updates 1 and 2 of category 1 (100 kB each) and 5 of category 3.
order::TagBlock storedOrder() {
    // Value-initialised, so every mark and field not set below is zero and the recounted total
    // comes from the three marks alone.
    order::TagBlock block{};
    block.header = TAG_HEADER;
    block.marks.at(1, 1) = 1;
    block.marks.at(2, 1) = 1;
    block.marks.at(5, 3) = 1;
    block.customerName = "Mara Maric";
    block.address = "Vukovarska 5";
    block.phone = "555123";
    // Differs from the names the tests store the block under, so an assertion can tell the name
    // inside the file from the name typed.
    block.fileName = "stored";
    // With this set, a later S writes the file without asking for the customer's details first.
    block.saved = 1;
    return block;
}

// Reads one line of a message box, both side borders included, from where a centred box of that
// width must start. LOADED has 26 characters, so the column is 38 - 13 = 25 and 28 cells are read;
// the 44-character question starts at 38 - 22 = 16. A box of another width or position gives a
// different string, so the comparison checks placement as well as wording.
std::string boxText(const testing_support::Frame& frame, std::string_view text) {
    const int column = 38 - static_cast<int>(text.size()) / 2;
    return frame.text(column, 11, static_cast<int>(text.size()) + 2);
}

// Builds the expected value for boxText. Only the borders need converting to the screen's
// character set, since the messages are plain ASCII.
std::string framed(std::string_view text) {
    return cp437("│") + std::string(text) + cp437("│");
}

constexpr std::string_view LOADED = "Datoteka uspjesno ucitana!";
constexpr std::string_view NO_SUCH_FILE = "Datoteka pod tim imenom ne postoji!";
constexpr std::string_view NOT_VALID = "TA4 file nije valjan!!!";
// The blanks at both ends belong to the message and count towards its width, and so towards the
// column boxText works out.
constexpr std::string_view LOAD_FAILED = " Ucitavanje nije uspjelo! ";

// Gives each test its own directory with a catalogue of 30, 20 and 20 records. A test may
// overwrite a category file before it calls run, because the program reads the directory only
// then.
struct LoadFixture : ::testing::Test {
    TempDir dir;
    void SetUp() override { testing_support::writeCatalogue(dir.path(), 30, 20, 20); }
    void writeTag(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        testing_support::writeBytes(dir / name, bytes);
    }
    // Every call plays the keys from the start on the same directory, so files left by one run are
    // there for the next. The fault tests depend on this: they repeat one script and change only
    // the failing operation.
    ScriptedRun run(const Keys& keys, const testing_support::RunOptions& options = {}) const {
        return runScripted(dir.path(), keys, options);
    }
};

// An empty name is refused with a notice where it was asked again silently, then the
// question comes back empty.
TEST_F(LoadFixture, AnEmptyNameIsExplainedThenAskedAgain) {
    constexpr std::string_view ANSWER_EMPTY = " Upisite barem jedan znak! ";
    constexpr std::string_view ASK = "Upisite ime datoteke koju zelite ucitati...:";
    writeTag("order.ta4", tagBytes(storedOrder()));
    Keys keys = Keys().start().byte('L').enter();
    // nextWait gives the number of the frame shown when the keys added so far are used up. It
    // therefore has to be called before the answer to that frame is appended.
    const std::size_t notice = nextWait(keys);
    keys.byte(' ');
    const std::size_t again = nextWait(keys);
    keys.text("order").enter().byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(notice), ANSWER_EMPTY), framed(ANSWER_EMPTY));
    EXPECT_EQ(boxText(r.frame(again), ASK), framed(ASK));
    // The blank that closed the notice must not turn up as the first character of the new answer.
    // A blank would look the same here, so the successful load of "order" below is the stronger
    // proof.
    EXPECT_EQ(r.frame(again).text(17, 12, 5), "     ");
    EXPECT_EQ(r.frame(again).text(16, 11, 2), cp437("│U"));
    EXPECT_EQ(r.lastPass().order.loaded, 1);
    EXPECT_EQ(r.lastPass().order.tag.customerName.str(), "Mara Maric");
}

// One row of the completion table. The label becomes part of the test's name, so it has to be
// unique and made of letters and digits.
struct CompletionCase {
    std::string_view label;
    std::string_view typed;
    std::string_view shown;  // what the question's field holds after Tab
    // One bell when Tab can add nothing, except where the typed text is already the whole of a
    // single match.
    int bells;
};

class LoadCompletion : public LoadFixture, public ::testing::WithParamInterface<CompletionCase> {};

// Tab at the question completes the name from the folder's tag files as a shell does: the
// longest common beginning of the names that start with what is typed. Files the load could
// not open under a typed name (another extension, a "." in the name, one longer than the
// field) and folders take no part.
TEST_P(LoadCompletion, TabCompletesFromTheFoldersTagFiles) {
    const CompletionCase& c = GetParam();
    // The four names that may be completed; three of them begin with "na" and two of those with
    // "nabava".
    for (const char* name : {"narudzba.ta4", "nabava1.ta4", "nabava2.ta4", "mara.ta4"}) {
        writeTag(name, tagBytes(storedOrder()));
    }
    for (const char* name : {"zora.txt", "zo.ra.ta4", "zoraaaaaaaaaaaaaaaaa.ta4", "TA4"}) {
        writeTag(name, tagBytes(storedOrder()));
    }
    // A folder with the right extension, so that only the check of the entry's kind can keep it
    // out.
    fs::create_directory(dir / "zorica.ta4");
    Keys keys = Keys().start().byte('L').text(c.typed).byte(runtime::keys::TAB);
    const std::size_t shown = nextWait(keys);
    // Leaves the question without loading, as the test is about the field alone.
    keys.esc();
    const ScriptedRun r = run(keys);
    const std::string field(c.shown);
    // Padded to the field's full 15 cells, so characters left over behind the completed name would
    // fail too: "narudzba" must be followed by 7 blanks.
    EXPECT_EQ(r.frame(shown).text(17, 12, 15), field + std::string(15 - field.size(), ' '));
    EXPECT_EQ(r.bells, c.bells);
}

// "nab" fits nabava1 and nabava2 and grows to their common beginning "nabava"; a second Tab from
// there adds nothing and rings. "na" also fits narudzba, which leaves "na" as the common
// beginning. "zo" fits only entries that take no part, so it behaves like a name with no match.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadCompletion,
    ::testing::Values(CompletionCase{"OneMatch", "nar", "narudzba", 0},
                      CompletionCase{"OneMatchTypedWhole", "mara", "mara", 0},
                      CompletionCase{"SeveralShareABeginning", "nab", "nabava", 0},
                      CompletionCase{"SeveralAndNothingToAdd", "na", "na", 1},
                      CompletionCase{"SeveralAfterTheirBeginning", "nabava", "nabava", 1},
                      CompletionCase{"None", "x", "x", 1},
                      CompletionCase{"NoneThatTheLoadCouldOpen", "zo", "zo", 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LoadFixture, ACompletedNameLoadsAsTyped) {
    writeTag("narudzba.ta4", tagBytes(storedOrder()));
    // Enter follows the Tab directly: the completed text has to be the real answer and not just
    // what is drawn.
    Keys keys = Keys().start().byte('L').text("n").byte(runtime::keys::TAB).enter();
    const std::size_t loaded = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(loaded), LOADED), framed(LOADED));
    EXPECT_EQ(r.lastPass().order.loaded, 1);
}

TEST_F(LoadFixture, AValidFileReplacesTheOrderAndRecountsTheTotal) {
    writeTag("order.ta4", tagBytes(storedOrder()));
    // The small l opens the question just as the capital does; the two differ only at the later
    // notice about an invalid file.
    Keys keys = Keys().start().byte('l');
    const std::size_t prompt = nextWait(keys);
    keys.text("order").enter();
    const std::size_t loaded = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(prompt), "Upisite ime datoteke koju zelite ucitati...:"),
              framed("Upisite ime datoteke koju zelite ucitati...:"));
    // The first cell inside the box's left border, where typing starts.
    EXPECT_EQ(r.frame(prompt).screen.cursorX, 17);
    EXPECT_EQ(r.frame(prompt).screen.cursorY, 12);
    EXPECT_EQ(boxText(r.frame(loaded), LOADED), framed(LOADED));
    const order::OrderState& state = r.lastPass().order;
    // Recounted from the sizes in the catalogue: three marked records of 100 kB each.
    EXPECT_EQ(state.used, 300);
    EXPECT_EQ(state.loaded, 1);
    EXPECT_EQ(state.tag.saved, 1);
    EXPECT_EQ(state.tag.customerName.str(), "Mara Maric");
    EXPECT_EQ(state.tag.phone.str(), "555123");
    EXPECT_EQ(state.tag.marks.at(5, 3), 1);
    // The name stored in the file, not the one it was found under.
    EXPECT_EQ(state.tag.fileName.str(), "stored");
    // The box's column is the box's own.
    EXPECT_EQ(r.frame(loaded).text(25, 10, 1), cp437("┌"));
    // After a successful load the order's block and the block read from the file agree in every
    // byte, not just in the fields checked above.
    EXPECT_EQ(std::memcmp(&state.tag, &state.loadTag, sizeof state.tag), 0);
}

class LoadNames : public LoadFixture, public ::testing::WithParamInterface<std::string_view> {};

// Whatever follows the dot is dropped before ".ta4" is added, so "order.xyz" and "order." both
// lead to order.ta4. That is the only tag file in the directory, so loaded can become 1 only if it
// was found.
TEST_P(LoadNames, AllLookForTheBaseNameWithTa4) {
    writeTag("order.ta4", tagBytes(storedOrder()));
    const ScriptedRun r = run(Keys().start().byte('L').text(GetParam()).enter().byte(' '));
    EXPECT_EQ(r.lastPass().order.loaded, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, LoadNames,
                         ::testing::Values("order", "order.ta4", "order.xyz", "order."),
                         [](const auto& info) { return testing_support::caseName(info.param); });

TEST_F(LoadFixture, ATwentyCharacterNameKeepsItsFirstFifteen) {
    writeTag("abcdefghijklmno.ta4", tagBytes(storedOrder()));
    // Of the 20 characters typed, a to o are kept and p to t are lost, which gives exactly the
    // name of the file written above.
    const ScriptedRun r =
        run(Keys().start().byte('L').text("abcdefghijklmnopqrst").enter().byte(' '));
    EXPECT_EQ(r.lastPass().order.loaded, 1);
}

// The name stops at 15 characters in the box too: what is shown is the name looked for.
TEST_F(LoadFixture, TheTypedNameStopsAtFifteenInsideTheBox) {
    Keys keys = Keys().start().byte('L').text("abcdefghijklmnopqrst");
    const std::size_t typed = nextWait(keys);
    keys.enter().byte(' ');
    const ScriptedRun r = run(keys);
    const testing_support::Frame& frame = r.frame(typed);
    // The prompt's box covers columns 16..61; its blank row starts at column 17.
    EXPECT_EQ(frame.text(16, 12, 46),
              cp437("│") + "abcdefghijklmno" + std::string(29, ' ') + cp437("│"));
    // The field starts at column 17, and 17 + 15 = 32 is the cell after the last character kept.
    EXPECT_EQ(frame.screen.cursorX, 32);
    // No file of this name exists, so the name seen here comes from the answer and not from a
    // loaded block.
    EXPECT_EQ(r.lastPass().order.tag.fileName.str(), "abcdefghijklmno");
}

// A special key types nothing (its scan code would make "or", Left, "der" look for
// "orKder.ta4"): the name is looked for as typed.
TEST_F(LoadFixture, SpecialKeysInTheNameTypeNothing) {
    writeTag("order.ta4", tagBytes(storedOrder()));
    Keys keys = Keys().start().byte('L').text("or");
    // Each of these codes is also a printable ASCII character, as 75 is K, so a question that took
    // the second byte of a special key for text would change the name.
    for (const std::uint8_t scan : {75, 71, 83, 59, 80}) {
        keys.scan(scan);
    }
    keys.text("der").enter();
    const std::size_t done = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(done), LOADED), framed(LOADED));
    EXPECT_EQ(r.lastPass().order.loaded, 1);
}

TEST_F(LoadFixture, AMissingFileChangesNothingButTheFileName) {
    // The Space first marks update 1 of category 1 for 100 kB, which gives the failed load
    // something to lose.
    Keys keys = Keys().start().byte(' ').byte('L').text("nowhere.ta4").enter();
    const std::size_t missing = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(missing), NO_SUCH_FILE), framed(NO_SUCH_FILE));
    const order::OrderState& state = r.lastPass().order;
    // The typed name is stored without its extension even though the load failed.
    EXPECT_EQ(state.tag.fileName.str(), "nowhere");
    EXPECT_EQ(state.tag.marks.at(1, 1), 1);
    EXPECT_EQ(state.used, 100);
    EXPECT_EQ(state.loaded, 0);
}

TEST_F(LoadFixture, ANameWithASlashIsNotLookedFor) {
    fs::create_directory(dir / "sub");
    // The file does exist at that path, so the notice comes from the slash in the name and not
    // from a missing file.
    testing_support::writeBytes(dir / "sub" / "order.ta4", tagBytes(storedOrder()));
    Keys keys = Keys().start().byte('L').text("sub/order").enter();
    const std::size_t missing = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(missing), NO_SUCH_FILE), framed(NO_SUCH_FILE));
    EXPECT_EQ(r.lastPass().order.loaded, 0);
}

TEST_F(LoadFixture, ADirectoryOfThatNameIsNotAFile) {
    fs::create_directory(dir / "order.ta4");
    Keys keys = Keys().start().byte('L').text("order").enter();
    const std::size_t missing = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(missing), NO_SUCH_FILE), framed(NO_SUCH_FILE));
}

TEST_F(LoadFixture, EscAtThePromptKeepsTheTypedNameCutTo15) {
    // Esc gives up the load but not the text: the name goes into the order all the same, under the
    // same limit of 15 characters as after Enter.
    const ScriptedRun r = run(Keys().start().byte('L').text("abcdefghijklmnop.q").esc());
    EXPECT_EQ(r.lastPass().order.tag.fileName.str(), "abcdefghijklmno");
    EXPECT_EQ(r.lastPass().order.loaded, 0);
}

// One answer to the notice about an invalid file, and whether the file's block is then expected in
// the order.
struct InvalidCase {
    std::string_view label;
    runtime::KeyEvent key;
    bool copied;
};

class WrongChecksum : public LoadFixture, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(WrongChecksum, OnlyACapitalLForcesTheFileIn) {
    order::TagBlock block = storedOrder();
    block.checksum = 7;
    // AsGiven keeps tagBytes from replacing the planted checksum with a right one, which would
    // make the file valid.
    writeTag("bad.ta4", tagBytes(block, Checksum::AsGiven));
    Keys keys = Keys().start().byte(' ').byte('L').text("bad").enter();
    const std::size_t invalid = nextWait(keys);
    // Adds the event itself rather than a byte, so that the special key can go through the same
    // line as the plain ones.
    keys.repeat(1, GetParam().key);
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(invalid), NOT_VALID), framed(NOT_VALID));
    const order::OrderState& state = r.lastPass().order;
    // A forced file brings its marks and data, but the total and `loaded` stay.
    EXPECT_EQ(state.used, 100);
    EXPECT_EQ(state.loaded, 0);
    if (GetParam().copied) {
        EXPECT_EQ(state.tag.customerName.str(), "Mara Maric");
        EXPECT_EQ(state.tag.fileName.str(), "stored");
        EXPECT_EQ(state.tag.marks.at(5, 3), 1);
        EXPECT_EQ(state.tag.saved, 1);
    } else {
        EXPECT_EQ(state.tag.customerName.str(), "");
        // Without the forcing key only the typed name has changed; the mark set by the Space
        // before the load is still there.
        EXPECT_EQ(state.tag.fileName.str(), "bad");
        EXPECT_EQ(state.tag.marks.at(5, 3), 0);
        EXPECT_EQ(state.tag.marks.at(1, 1), 1);
    }
}

// The small l is in the table because it is accepted for opening the question, yet here it refuses
// like any other key.
INSTANTIATE_TEST_SUITE_P(
    Table, WrongChecksum,
    ::testing::Values(InvalidCase{"CapitalL", runtime::KeyEvent::byte('L'), true},
                      InvalidCase{"SmallL", runtime::KeyEvent::byte('l'), false},
                      InvalidCase{"Enter", runtime::KeyEvent::byte(13), false},
                      InvalidCase{"SpecialKey", runtime::KeyEvent::scan(77), false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LoadFixture, AForcedFileSavesWithAFreshChecksum) {
    order::TagBlock block = storedOrder();
    block.checksum = 7;
    writeTag("bad.ta4", tagBytes(block, Checksum::AsGiven));
    // The first L opens the question and the second forces the file in. S then writes under the
    // name held in the block, so the result is stored.ta4 and not bad.ta4.
    run(Keys().start().byte('L').text("bad").enter().byte('L').byte('S').byte(' '));
    order::TagBlock written{};
    const std::vector<std::uint8_t> bytes = testing_support::readBytes(dir / "stored.ta4");
    // Must hold before the copy below, which reads exactly that many bytes from the vector.
    ASSERT_EQ(bytes.size(), sizeof written);
    std::memcpy(&written, bytes.data(), sizeof written);
    // The customer's fields are scrambled on disk, so they are restored before the checksum is
    // tested.
    order::unscrambleCustomer(written);
    EXPECT_TRUE(order::hasValidChecksum(written));
}

TEST_F(LoadFixture, AnEmptyTelephoneNumberIsNotValid) {
    order::TagBlock block = storedOrder();
    block.phone = "";
    block.checksum = 0;
    writeTag("empty.ta4", tagBytes(block, Checksum::AsGiven));
    Keys keys = Keys().start().byte('L').text("empty").enter();
    const std::size_t invalid = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(invalid), NOT_VALID), framed(NOT_VALID));
    EXPECT_EQ(r.lastPass().order.loaded, 0);
}

TEST_F(LoadFixture, AShortFileIsNotValidAndNothingIsCopiedWhateverTheKey) {
    std::vector<std::uint8_t> bytes = tagBytes(storedOrder());
    // One byte less than a full block, the longest file that is still too short.
    bytes.resize(order::TAG_BLOCK_SIZE - 1);
    writeTag("short.ta4", bytes);
    Keys keys = Keys().start().byte(' ').byte('L').text("short").enter();
    const std::size_t invalid = nextWait(keys);
    // The same L that forces in a wrong checksum must have no effect here, because there is no
    // complete block to copy.
    keys.byte('L').esc();
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(invalid), NOT_VALID), framed(NOT_VALID));
    const order::OrderState& state = r.lastPass().order;
    EXPECT_EQ(state.tag.customerName.str(), "");
    EXPECT_EQ(state.tag.marks.at(5, 3), 0);
    EXPECT_EQ(state.tag.marks.at(1, 1), 1);
    EXPECT_EQ(state.used, 100);
    // An ordinary end of the program: the unusable file did not stop the run.
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
}

TEST_F(LoadFixture, AnEmptyFileIsNotValid) {
    writeTag("zero.ta4", {});
    Keys keys = Keys().start().byte('L').text("zero").enter();
    const std::size_t invalid = nextWait(keys);
    keys.byte('L').esc();
    const ScriptedRun r = run(keys);
    EXPECT_EQ(boxText(r.frame(invalid), NOT_VALID), framed(NOT_VALID));
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
}

TEST_F(LoadFixture, ALongerFileIsTakenOnItsFirstBlock) {
    std::vector<std::uint8_t> bytes = tagBytes(storedOrder());
    // The 500 extra bytes lie behind the block and must affect neither the checksum test nor the
    // marks.
    bytes.resize(bytes.size() + 500, 0xEE);
    writeTag("long.ta4", bytes);
    const ScriptedRun r = run(Keys().start().byte('L').text("long").enter().byte(' '));
    EXPECT_EQ(r.lastPass().order.loaded, 1);
    EXPECT_EQ(r.lastPass().order.used, 300);
}

TEST_F(LoadFixture, AReadOnlyFileLoads) {
    writeTag("order.ta4", tagBytes(storedOrder()));
    // Replaces all permissions with reading by the owner, so opening the file for writing would be
    // denied to an ordinary user. The check at the end shows that the load did not change them
    // back.
    fs::permissions(dir / "order.ta4", fs::perms::owner_read);
    const ScriptedRun r = run(Keys().start().byte('L').text("order").enter().byte(' '));
    EXPECT_EQ(r.lastPass().order.loaded, 1);
    EXPECT_EQ(fs::status(dir / "order.ta4").permissions(), fs::perms::owner_read);
}

TEST_F(LoadFixture, AMarkForAnUpdateNotInTheCatalogueAddsNothingButIsSavedAgain) {
    order::TagBlock block = storedOrder();
    block.marks.at(3999, 2) = 1;  // category 2 has updates 1..20 only
    writeTag("order.ta4", tagBytes(block));
    const ScriptedRun r =
        run(Keys().start().byte('L').text("order").enter().byte(' ').byte('S').byte(' '));
    // The total is summed over catalogue records, so a mark without a record adds nothing: 300
    // from the usual three. The mark itself is kept and goes out again with the next save.
    EXPECT_EQ(r.lastPass().order.used, 300);
    EXPECT_EQ(r.lastPass().order.tag.marks.at(3999, 2), 1);
    const std::vector<std::uint8_t> saved = testing_support::readBytes(dir / "stored.ta4");
    // The marks start at byte 21 with three bytes per update, one for each category. Update 3999
    // starts at 21 + 3 * 3998 = 12,015, and category 2 is the byte after that, 12,016.
    EXPECT_EQ(saved.at(21 + 3 * 3998 + 1), 1);
}

TEST_F(LoadFixture, RecordsSharingAnUpdateNumberAllCount) {
    std::vector<catalogue::CdRecord> records = testing_support::numberedRecords(30);
    // Now two records carry update 1, so its single mark counts 100 + 40 kB. With update 2 and the
    // one in category 3 the total is 340.
    records[20].update = 1;
    records[20].sizeKb = 40;
    testing_support::writeCategory(dir.path(), 1, records);
    writeTag("order.ta4", tagBytes(storedOrder()));
    const ScriptedRun r = run(Keys().start().byte('L').text("order").enter().byte(' '));
    EXPECT_EQ(r.lastPass().order.used, 340);
}

TEST_F(LoadFixture, ATotalAboveTheCapacityLoadsInFullAndShowsNegativeFreeSpace) {
    testing_support::writeCategory(dir.path(), 1, testing_support::numberedRecords(30, 400000));
    writeTag("order.ta4", tagBytes(storedOrder()));
    Keys keys = Keys().start().byte('L').text("order").enter().byte(' ');
    const std::size_t list = nextWait(keys);
    keys.esc();
    const ScriptedRun r = run(keys);
    // The capacity limits marking, not loading: 400,000 + 400,000 + 100 = 800,100, and the list
    // shows 650,000 - 800,100 = -150,100 as free.
    EXPECT_EQ(r.lastPass().order.used, 800100);
    EXPECT_NE(r.frame(list).line(23).find("-150100 kB"), std::string::npos)
        << r.frame(list).line(23);
}

TEST_F(LoadFixture, ATrailingPartialRecordIsNotCounted) {
    std::vector<std::uint8_t> bytes = testing_support::readBytes(dir / "data3a.cd");
    // Sixty bytes do not make a whole record. They go behind category 3, which holds one of the
    // marked titles, so the recount does read this file.
    bytes.resize(bytes.size() + 60, 0x01);
    testing_support::writeBytes(dir / "data3a.cd", bytes);
    writeTag("order.ta4", tagBytes(storedOrder()));
    const ScriptedRun r = run(Keys().start().byte('L').text("order").enter().byte(' ').esc());
    EXPECT_EQ(r.lastPass().order.used, 300);
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
}

// Every file operation of a load made to fail in turn: the program goes on with the order
// it had, and says the load did not work.
TEST_F(LoadFixture, EveryFileOperationOfALoadMayFailWithoutLosingTheOrder) {
    writeTag("order.ta4", tagBytes(storedOrder()));
    Keys keys = Keys().start().byte(' ').byte('L').text("order").enter();
    const std::size_t closing = nextWait(keys);
    keys.byte(' ').esc();
    std::vector<std::uint64_t> opsAfterPass;
    testing_support::RunOptions counting;
    // Notes the running number of file operations after each pass. The first pass is the Space and
    // the second the whole load with its question and notice, so the load's operations lie between
    // the two values.
    counting.hooks.afterPass = [&](const browser::Program& program) {
        opsAfterPass.push_back(program.files.operationCount());
    };
    // A run without faults comes first to number the operations. The same keys on the same files
    // repeat that numbering, so failAt hits a known step in the later runs.
    ASSERT_EQ(run(keys, counting).outcome.ending, browser::Ending::Farewell);
    ASSERT_GE(opsAfterPass.size(), 2U);
    // If the counts were 10 and 14, the load would own operations 11 to 14 and the loop would fail
    // each of them once.
    const std::uint64_t first = opsAfterPass[0] + 1;
    const std::uint64_t last = opsAfterPass[1];
    // Guards against a loop that runs too few times, or not at all, and passes without testing
    // anything.
    ASSERT_GE(last, first + 2) << "a load opens, reads and closes its file";

    for (std::uint64_t failAt = first; failAt <= last; ++failAt) {
        SCOPED_TRACE("operation " + std::to_string(failAt));
        testing_support::RunOptions options;
        options.faults = runtime::FaultPlan{failAt, 5};
        const ScriptedRun r = run(keys, options);
        ASSERT_EQ(r.outcome.ending, browser::Ending::Farewell);
        // The same frame number holds the success notice when nothing fails, so the failure notice
        // has to take its place rather than add another wait.
        EXPECT_EQ(boxText(r.frame(closing), LOAD_FAILED), framed(LOAD_FAILED));
        // Pass 1 is the load itself, looked at before the Esc that ends the run.
        const order::OrderState& state = r.passes.at(1).order;
        EXPECT_EQ(state.used, 100);
        EXPECT_EQ(state.loaded, 0);
        EXPECT_EQ(state.tag.marks.at(1, 1), 1);
        EXPECT_EQ(state.tag.marks.at(5, 3), 0);
        EXPECT_EQ(state.tag.customerName.str(), "");
    }
}

TEST_F(LoadFixture, AFailingCategoryFileDuringTheRecountLeavesTheOrder) {
    // Big enough categories that the recount reads from disk rather than from the buffer
    // the list screen filled.
    testing_support::writeCatalogue(dir.path(), 30, 20, 1200);
    writeTag("order.ta4", tagBytes(storedOrder()));
    // The q has no effect on the list and serves as a first pass, so opsAfterPass[0] covers
    // everything done before the load.
    Keys keys = Keys().start().byte('q').byte('L').text("order").enter();
    const std::size_t closing = nextWait(keys);
    keys.byte(' ').esc();
    std::vector<std::uint64_t> opsAfterPass;
    testing_support::RunOptions counting;
    counting.hooks.afterPass = [&](const browser::Program& program) {
        opsAfterPass.push_back(program.files.operationCount());
    };
    ASSERT_EQ(run(keys, counting).outcome.ending, browser::Ending::Farewell);
    // The tag file's open, read and close come first; every later operation of the pass
    // is a read of a category file.
    const std::uint64_t recountRead = opsAfterPass.at(0) + 4;
    // Makes sure the recount really goes to disk, with at least three operations from this one on;
    // otherwise the fault could hit something else.
    ASSERT_LE(recountRead + 2, opsAfterPass.at(1));
    testing_support::RunOptions options;
    options.faults = runtime::FaultPlan{recountRead, 5};
    const ScriptedRun r = run(keys, options);
    ASSERT_EQ(r.outcome.ending, browser::Ending::Farewell);
    EXPECT_EQ(boxText(r.frame(closing), LOAD_FAILED), framed(LOAD_FAILED));
    EXPECT_EQ(r.lastPass().order.loaded, 0);
    // The tag file had been read in full and was valid, yet none of it reached the order: the
    // block is taken over only when the recount has succeeded.
    EXPECT_EQ(r.lastPass().order.tag.customerName.str(), "");
}

// The stored name of bytes 255 is no tag file name: S fails and writes nothing, rather than
// create a file of that name without asking.
TEST_F(LoadFixture, DamagedLengthBytesForcedInStayInsideTheirFieldsAndTheNameIsNotSaved) {
    // Every length byte 255, above each field's capacity: the texts are read as full.
    std::vector<std::uint8_t> junk(order::TAG_BLOCK_SIZE, 0xFF);
    junk[12132] = 1;  // saved: the next S writes without asking
    writeTag("junk.ta4", junk);
    // The second L answers the notice about the invalid file and forces the damaged block into the
    // order.
    Keys keys = Keys().start().byte('L').text("junk").enter().byte('L');
    keys.byte('W').byte(' ').byte('S');
    const std::size_t saved = nextWait(keys);
    keys.byte(' ').esc();
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
    // A length byte of 255 is cut to the field's capacity of 15, so the view ends inside the field
    // instead of running into what follows.
    EXPECT_EQ(r.lastPass().order.tag.fileName.view(), std::string(15, '\xFF'));
    EXPECT_EQ(boxText(r.frame(saved), " Snimanje nije uspjelo! "),
              framed(" Snimanje nije uspjelo! "));
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(15, '\xFF') + ".ta4")));
    // Three category files and junk.ta4 make 4. Counting the entries also catches a file written
    // under some other name, which the check above would miss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4)
        << "only the catalogue and junk.ta4";
}

}  // namespace
