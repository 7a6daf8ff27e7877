/*
 * Exercises the listing, moving and making of inbox orders on real files in a temporary shop
 * folder. An order's state follows from where its file lies: waiting in the inbox itself, done in
 * made, refused in failed, with a small note file beside it in the last two. The tests put tag
 * files in with chosen arrival times, call the inbox functions directly or through runMake and
 * runKatalog, and then check both the printed text and the files left on disk. Orders are handled
 * oldest first, so the times given to put decide the expected sequence.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "katalog/base/code_page.hpp"
#include "katalog/base/exit_status.hpp"
#include "katalog/cli.hpp"
#include "katalog/inbox/inbox_folder.hpp"
#include "katalog/inbox/inbox_list.hpp"
#include "katalog/inbox/inbox_make.hpp"
#include "support/fixtures.hpp"
#include "support/tag_files.hpp"

namespace katalog::inbox {
namespace {

namespace fs = std::filesystem;
using testing_support::makeRecord;
using testing_support::TempDir;
using testing_support::writeBytes;
using testing_support::writeCategory;

// A file that cannot be opened gives an empty string rather than an error, so a missing note shows
// up as a failed comparison in the calling test.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Marks go to category 1 only: {1, 9} sets marks (1, 1) and (9, 1). The checksum is left at zero
// here, so an order that should be accepted needs it put right when the file is written, as put
// does by default.
order::TagBlock orderBlock(const std::string& customer, std::initializer_list<int> updates) {
    order::TagBlock block{};
    block.header = testing_support::TAG_HEADER;
    block.customerName = customer;
    block.address = "Ilica 5";
    block.phone = "012345";
    block.fileName = "narudzba";
    block.saved = 1;
    for (const int update : updates) {
        block.marks.at(update, 1) = 1;
    }
    return block;
}

// Sets the modification time into the past. A larger number means an older order, which is listed
// and made earlier; explicit ages keep the sequence independent of how fast the test writes its
// files.
void setArrival(const fs::path& file, int secondsAgo) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

// A shop: a catalogue of two games on master 7 (the second's master folder missing its
// directory) and one on master 8, which is not there.
class InboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(shop / "cat");
        fs::create_directories(shop / "inbox");
        fs::create_directories(shop / "masters" / "7" / "RACER");
        // 3000 bytes stay within the 3 kB (3072 bytes) that the catalogue states for this title.
        writeBytes(shop / "masters" / "7" / "RACER" / "RACER.EXE", std::string(3000, 'r'));
        // The last value of each record is the update number that orderBlock marks. Update 1 can
        // be made, update 2 needs a master that SetUp leaves out, and update 3 states 700000 kB,
        // too much for an image. Changing these numbers changes which orders fail in the tests
        // below.
        writeCategory(shop / "cat", 1,
                      {makeRecord({"Racer", "R", 1, 3, "7", "\\RACER", 1}),
                       makeRecord({"Lost", "L", 1, 3, "8", "\\LOST", 2}),
                       makeRecord({"Huge", "H", 1, 700000, "7", "\\RACER", 3})});
        writeCategory(shop / "cat", 2, {});
        writeCategory(shop / "cat", 3, {});
    }

    fs::path put(const std::string& name, const order::TagBlock& block, int secondsAgo,
                 testing_support::Checksum checksum = testing_support::Checksum::Fixed) {
        fs::path path = inbox() / name;
        testing_support::writeTag(path, block, checksum);
        // The time must be set after the tag is written, since writing the file would reset it to
        // now.
        setArrival(path, secondsAgo);
        return path;
    }

    [[nodiscard]] fs::path inbox() const { return shop / "inbox"; }

    // Arguments that work as they stand; tests change one at a time to provoke a refusal. The
    // discs folder is not created by SetUp: runMake succeeds without it, while the test that calls
    // makeOrder directly creates it first.
    [[nodiscard]] MakeArguments makeArguments() const {
        MakeArguments args;
        args.inbox = inbox().string();
        args.directory = (shop / "cat").string();
        args.masters = (shop / "masters").string();
        args.out = (shop / "discs").string();
        return args;
    }

    // Reads the catalogue and the inbox afresh on each call, so it reflects the files as they are
    // at that moment. The catalogue must be readable, because the optional result is dereferenced
    // unchecked.
    std::vector<ListedOrder> listed() {
        CategoryRecords categories;
        DiagnosticList read;
        runtime::FileSystem catalogue((shop / "cat").string());
        categories = *readCategories(catalogue, read);
        Cp437Converter converter;
        return listOrders(findOrders(inbox()), categories, converter);
    }

    // GoogleTest builds a new fixture for each test, so files moved or made in one test are not
    // seen by the next.
    TempDir shop;
};

TEST(InboxNames, OrdersNotesAndImages) {
    // The extension counts in either case, but a name beginning with a dot is not an order, even
    // with the right extension, and neither is the bare extension without its dot.
    const std::vector<std::pair<std::string, bool>> names = {
        {"ivana.ta4", true},   {"IVANA.TA4", true},  {"-rf.ta4", true},
        {".ivana.ta4", false}, {"ivana.iso", false}, {".incoming-1-1.part", false},
        {"ta4", false},        {"", false}};
    for (const auto& [name, order] : names) {
        EXPECT_EQ(isOrderName(name), order) << name;
    }
    // The state picks the note's extension, which replaces the order's own; the stem keeps its
    // case.
    EXPECT_EQ(noteName("ivana-2.ta4", OrderState::Made), "ivana-2.image");
    EXPECT_EQ(noteName("IVANA.TA4", OrderState::Failed), "IVANA.reason");
    EXPECT_EQ(imageStem("ivana.ta4"), "ivana");
    // A leading dash gets an underscore in front, so that the image's name cannot be taken for an
    // option on a command line. Other stems are unchanged.
    EXPECT_EQ(imageStem("-rf.ta4"), "_-rf");
    EXPECT_EQ(imageStem("--help.ta4"), "_--help");
    // A carriage return with its line feed counts as one break, so no empty piece appears between
    // a and b.
    EXPECT_EQ(oneLine("a\r\nb\nc"), "a; b; c");
}

TEST_F(InboxTest, ListsOldestFirstWithStatesAndReasons) {
    put("new.ta4", orderBlock("Ivana Horvat", {1}), 100);
    // AsGiven keeps the block's zero checksum, which does not match the telephone number.
    put("bad.ta4", orderBlock("Marko", {1}), 300, testing_support::Checksum::AsGiven);
    writeBytes(inbox() / "junk.ta4", std::string("not an order"));
    setArrival(inbox() / "junk.ta4", 50);
    // Update 1 is in the catalogue and update 9 is not; one unknown mark is enough to show the
    // whole order as failed.
    put("gone.ta4", orderBlock("Ana", {1, 9}), 40);
    fs::create_directories(inbox() / "made");
    fs::create_directories(inbox() / "failed");
    const fs::path made = put("made.ta4", orderBlock("Petra", {1}), 500);
    // A rename keeps the modification time, so the order still counts as 500 seconds old in its
    // new folder.
    fs::rename(made, inbox() / "made" / "made.ta4");
    writeBytes(inbox() / "made" / "made.image", std::string("discs/made.iso\n"));
    const fs::path failed = put("failed.ta4", orderBlock("Ivo", {2}), 400);
    fs::rename(failed, inbox() / "failed" / "failed.ta4");
    writeBytes(inbox() / "failed" / "failed.reason", std::string("no master CD 8\nand more\n"));

    const std::vector<ListedOrder> orders = listed();
    std::vector<std::string> names;
    names.reserve(orders.size());
    for (const ListedOrder& order : orders) {
        names.push_back(order.order.name);
    }
    // The three folders are merged into one sequence by age: 500, 400, 300, 100, 50 and 40
    // seconds.
    EXPECT_EQ(names, (std::vector<std::string>{"made.ta4", "failed.ta4", "bad.ta4", "new.ta4",
                                               "junk.ta4", "gone.ta4"}));
    EXPECT_EQ(orders[0].shown, OrderState::Made);
    EXPECT_EQ(orders[0].note, "discs/made.iso");
    EXPECT_EQ(orders[1].shown, OrderState::Failed);
    EXPECT_EQ(orders[1].note, "no master CD 8; and more");
    // Waiting, but katalog order would refuse them: shown failed, with its words.
    EXPECT_EQ(orders[2].shown, OrderState::Failed);
    EXPECT_NE(orders[2].note.find("the telephone checksum does not match"), std::string::npos);
    EXPECT_EQ(orders[3].shown, OrderState::New);
    EXPECT_EQ(orders[3].customer, "Ivana Horvat");
    EXPECT_EQ(orders[3].titles, 1U);
    // The size comes from the catalogue record of update 1, as the tag block built here states
    // none.
    EXPECT_EQ(orders[3].totalKb, 3);
    EXPECT_EQ(orders[4].shown, OrderState::Failed);
    EXPECT_FALSE(orders[4].note.empty());
    EXPECT_EQ(orders[5].shown, OrderState::Failed);
    EXPECT_NE(orders[5].note.find("update 9 is marked in"), std::string::npos);

    const std::string text = formatListing(orders, ReportFormat::Text);
    EXPECT_NE(text.find("made discs/made.iso\n"), std::string::npos);
    EXPECT_NE(text.find("Ivana Horvat"), std::string::npos);
    // The four failed are the one in the failed folder and three still waiting in the inbox: bad,
    // junk and gone.
    EXPECT_TRUE(text.ends_with("6 orders: 1 new, 1 made, 4 failed\n")) << text;
    const std::string csv = formatListing(orders, ReportFormat::Csv);
    EXPECT_TRUE(csv.starts_with("arrived,reference,customer,titles,total_kb,state,note\n"));
    EXPECT_NE(csv.find(",new.ta4,Ivana Horvat,1,3,new,\n"), std::string::npos) << csv;
    const std::string json = formatListing(orders, ReportFormat::Json);
    // JSON splits the note in two by state: a failed order fills reason and leaves image empty.
    // CSV has a single note column for both.
    EXPECT_NE(json.find("\"reference\":\"failed.ta4\",\"customer\":\"Ivo\",\"titles\":1,"
                        "\"total_kb\":3,\"state\":\"failed\",\"image\":\"\","
                        "\"reason\":\"no master CD 8; and more\"}"),
              std::string::npos)
        << json;
}

// Only the text table shortens. Five findings show three and count the other two, exactly three
// are shown whole with no count, and CSV keeps them all.
TEST(InboxTable, AReasonOfManyFindingsKeepsItsFirstThreeOnTheLine) {
    ListedOrder many;
    many.order.name = "many.ta4";
    many.shown = OrderState::Failed;
    many.note = "one; two; three; four; five";
    ListedOrder three = many;
    three.note = "one; two; three";
    const std::string text = formatListing({many, three}, ReportFormat::Text);
    EXPECT_NE(text.find("failed: one; two; three; and 2 more findings\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("failed: one; two; three\n"), std::string::npos) << text;
    EXPECT_NE(formatListing({many}, ReportFormat::Csv).find("one; two; three; four; five"),
              std::string::npos);
}

TEST_F(InboxTest, AMoveNeverReplacesADoneOrderOfTheSameName) {
    put("ivana.ta4", orderBlock("Ivana", {1}), 10);
    // The made folder does not exist yet, so this also shows that the move creates it.
    EXPECT_EQ(moveOrder(inbox(), "ivana.ta4", OrderState::Made, "discs/ivana.iso"),
              MoveResult::Moved);
    EXPECT_FALSE(fs::exists(inbox() / "ivana.ta4"));
    EXPECT_EQ(slurp(inbox() / "made" / "ivana.image"), "discs/ivana.iso\n");

    put("ivana.ta4", orderBlock("Another Ivana", {1}), 5);
    // A taken name leaves everything as it was: the second order stays in the inbox and the first
    // one's note keeps its image path.
    EXPECT_EQ(moveOrder(inbox(), "ivana.ta4", OrderState::Made, "discs/other.iso"),
              MoveResult::NameTaken);
    EXPECT_TRUE(fs::exists(inbox() / "ivana.ta4"));
    EXPECT_EQ(slurp(inbox() / "made" / "ivana.image"), "discs/ivana.iso\n");
    EXPECT_EQ(moveOrder(inbox(), "nobody.ta4", OrderState::Failed, "x"), MoveResult::Gone);
}

TEST_F(InboxTest, AnOrderLockedByAnotherRunIsLeftAlone) {
    const fs::path path = put("ivana.ta4", orderBlock("Ivana", {1}), 10);
    // A flock lock belongs to the open file description, not to the process, so this separate open
    // conflicts with the one in makeOrder and can play the part of another run.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    CategoryRecords categories;
    DiagnosticList read;
    runtime::FileSystem catalogue((shop / "cat").string());
    categories = *readCategories(catalogue, read);
    fs::create_directories(shop / "discs");
    const std::vector<InboxOrder> orders = findOrders(inbox());
    // Must be an ASSERT, since orders[0] is used from here on.
    ASSERT_EQ(orders.size(), 1U);
    const OrderResult busy = makeOrder(makeArguments(), orders[0], categories, {});
    EXPECT_EQ(busy.outcome, Outcome::Busy);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(shop / "discs" / "ivana.iso"));
    ::close(held);
    // Closing the descriptor released the lock, so the same listed entry can now be made without
    // finding the orders again.
    const OrderResult made = makeOrder(makeArguments(), orders[0], categories, {});
    EXPECT_EQ(made.outcome, Outcome::Made) << made.text;
    EXPECT_TRUE(fs::exists(inbox() / "made" / "ivana.ta4"));
    EXPECT_TRUE(fs::exists(shop / "discs" / "ivana.iso"));
    EXPECT_TRUE(fs::exists(shop / "discs" / "ivana.txt"));
    // Listed once more by a run that saw it before it moved: it is not made again.
    EXPECT_EQ(makeOrder(makeArguments(), orders[0], categories, {}).outcome, Outcome::Busy);
}

TEST_F(InboxTest, EachBadOrderFailsWithItsReasonAndTheNextIsMade) {
    put("lost.ta4", orderBlock("Ivo", {2}), 50);
    put("good.ta4", orderBlock("Ivana", {1}), 40);
    put("huge.ta4", orderBlock("Ana", {3}), 30);
    std::ostringstream out;
    std::ostringstream err;
    // One failed order is enough for this exit status, even though the run goes on and makes the
    // good one.
    EXPECT_EQ(runMake(makeArguments(), out, err), EXIT_INPUT_PROBLEM);
    const std::string printed = out.str();
    EXPECT_NE(printed.find("[1/3] lost.ta4: failed: Lost (Igre, update 2): no master CD 8"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("[2/3] good.ta4: made: wrote "), std::string::npos) << printed;
    EXPECT_NE(printed.find("[3/3] huge.ta4: failed: the titles take 700000 kB by the catalogue"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(printed.ends_with("1 made, 2 failed: lost.ta4, huge.ta4\n")) << printed;
    EXPECT_TRUE(fs::exists(inbox() / "failed" / "lost.ta4"));
    EXPECT_NE(slurp(inbox() / "failed" / "lost.reason").find("no master CD 8"), std::string::npos);
    EXPECT_TRUE(fs::exists(inbox() / "made" / "good.ta4"));
    EXPECT_FALSE(fs::exists(inbox() / "good.ta4"));

    // Its master found and the order moved back, it is made; its old reason goes.
    fs::create_directories(shop / "masters" / "8" / "LOST");
    writeBytes(shop / "masters" / "8" / "LOST" / "LOST.EXE", std::string(3000, 'l'));
    fs::rename(inbox() / "failed" / "lost.ta4", inbox() / "lost.ta4");
    std::ostringstream again;
    // The huge order is still in the failed folder and is not tried again, so this run sees only
    // the lost one and ends with EXIT_DONE.
    EXPECT_EQ(runMake(makeArguments(), again, err), EXIT_DONE) << again.str();
    EXPECT_TRUE(fs::exists(inbox() / "made" / "lost.ta4"));
    EXPECT_FALSE(fs::exists(inbox() / "failed" / "lost.reason"));
}

TEST_F(InboxTest, PlacesThatCannotServeAreRefusedBeforeAnyOrderIsTouched) {
    put("ivana.ta4", orderBlock("Ivana", {1}), 10);
    writeBytes(shop / "afile", std::string("x"));
    fs::create_directories(shop / "elsewhere");
    struct Case {
        std::string what;
        std::function<void(MakeArguments&)> change;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"inbox is a file", [&](MakeArguments& a) { a.inbox = (shop / "afile").string(); },
         "is not a folder"},
        {"inbox missing", [&](MakeArguments& a) { a.inbox = (shop / "none").string(); },
         "is not there"},
        {"masters missing", [&](MakeArguments& a) { a.masters = (shop / "none").string(); },
         "the masters folder"},
        {"out among masters",
         [&](MakeArguments& a) { a.out = (shop / "masters" / "discs").string(); },
         "among the masters"},
        {"out is a file", [&](MakeArguments& a) { a.out = (shop / "afile").string(); },
         "is not a folder"},
        {"no catalogue", [&](MakeArguments& a) { a.directory = (shop / "elsewhere").string(); },
         "cannot be read"},
    };
    for (const Case& c : cases) {
        // Starts from working arguments each time, so that the one change is the only possible
        // cause of the refusal.
        MakeArguments args = makeArguments();
        c.change(args);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runMake(args, out, err), EXIT_INPUT_PROBLEM) << c.what;
        EXPECT_NE(err.str().find(c.said), std::string::npos) << c.what << ": " << err.str();
        EXPECT_NE(err.str().find("nothing made"), std::string::npos) << c.what;
        EXPECT_TRUE(fs::exists(inbox() / "ivana.ta4")) << c.what;
    }
    // The link is made after the loop so that it cannot cause the refusals above. Its target must
    // stay empty, which shows that nothing was written through it.
    fs::create_directory_symlink(shop / "elsewhere", inbox() / "failed");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runMake(makeArguments(), out, err), EXIT_INPUT_PROBLEM);
    EXPECT_NE(err.str().find("failed is a link"), std::string::npos) << err.str();
    EXPECT_TRUE(fs::exists(inbox() / "ivana.ta4"));
    EXPECT_TRUE(fs::is_empty(shop / "elsewhere"));
}

TEST_F(InboxTest, TheCommandLineListsAndMakes) {
    put("ivana.ta4", orderBlock("Ivana", {1}), 10);
    // These strings must outlive both blocks below, because argv holds only pointers into them.
    const std::string orders = "--orders=" + inbox().string();
    const std::string dir = "--dir=" + (shop / "cat").string();
    const std::string masters = "--masters=" + (shop / "masters").string();
    const std::string discs = "--out=" + (shop / "discs").string();
    {
        const std::vector<const char*> argv = {"katalog",   "inbox",    orders.c_str(),
                                               dir.c_str(), "--format", "csv"};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runKatalog(static_cast<int>(argv.size()), argv.data(), out, err), EXIT_DONE)
            << err.str();
        // Listing leaves the order waiting in the inbox; the make run that follows depends on
        // that.
        EXPECT_NE(out.str().find(",ivana.ta4,Ivana,1,3,new,"), std::string::npos) << out.str();
    }
    {
        // The inbox's options may come after make too.
        const std::vector<const char*> argv = {
            "katalog",       "inbox",       "make",     orders.c_str(), dir.c_str(),
            masters.c_str(), discs.c_str(), "--verify", "--jobs",       "2"};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runKatalog(static_cast<int>(argv.size()), argv.data(), out, err), EXIT_DONE)
            << out.str() << err.str();
        // With no failures the summary ends right after the count, with no colon or list of names.
        EXPECT_NE(out.str().find("1 made, 0 failed\n"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("verified "), std::string::npos) << out.str();
    }
    EXPECT_TRUE(fs::exists(inbox() / "made" / "ivana.ta4"));
}

}  // namespace
}  // namespace katalog::inbox
