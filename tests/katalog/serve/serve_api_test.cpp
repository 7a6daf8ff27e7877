// katalog serve through HTTP: a small client against the server on an ephemeral port
// of 127.0.0.1, on catalogue folders made by the tests. The order's bytes are compared with
// the tag file the terminal browser's S writes in a scripted run through the same marks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http_client.hpp"
#include "katalog/serve/api.hpp"
#include "katalog/serve/catalogue_view.hpp"
#include "katalog/serve/inbox.hpp"
#include "katalog/serve/server.hpp"
#include "order/tag_codec.hpp"
#include "platform/file_system.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "support/tag_files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Keys;
using testing_support::makeRecord;
using testing_support::numberedRecords;
using testing_support::readBytes;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCategory;

namespace serve = katalog::serve;

// Goes through the iterator range, so zero bytes survive and the length is the vector's. A tag
// file turned into a string this way can be compared directly with an HTTP body.
std::string asString(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A server over a catalogue folder, with an inbox, and a client of it.
class Served {
  public:
    // Port 0 lets the system pick a free port, so servers of several tests can run side by side.
    // The real number is known only once server_ is built, which is why client_ asks it for port()
    // last. The default of 5 orders a minute is enough for tests that are not about the limiter;
    // those that are pass their own figures.
    Served(const fs::path& catalogueDir, const fs::path& inboxDir,
           serve::InboxLimits inboxLimits = {}, std::size_t perMinute = 5)
        : catalogue_(std::make_unique<runtime::FileSystem>(catalogueDir.string())),
          inbox_(std::make_unique<runtime::FileSystem>(inboxDir.string()), inboxLimits),
          limiter_(perMinute),
          api_(catalogue_, serve::pageAssets(), &inbox_, limiter_),
          server_(api_, "127.0.0.1", 0),
          client_("127.0.0.1", server_.port()) {}
    const testing_support::HttpClient& client() { return client_; }
    // This is the same view the running server answers from, so a test can load a category's whole
    // copy here and then see how the next HTTP answer is made.
    serve::CatalogueView& catalogue() { return catalogue_; }

    // For answers expected to be JSON. A status other than the expected one is reported but the
    // body is still parsed, so the caller's own checks also run and show what came instead.
    json getJson(const std::string& path, int status = 200) {
        const testing_support::HttpResult result = client_.Get(path);
        EXPECT_TRUE(result) << path;
        // The ASSERT macros leave with a plain return and so cannot stand in a function that
        // returns json. A request that got no answer is recorded by the EXPECT above and yields a
        // null json here, because reading the missing result below would not be valid.
        if (!result) {
            return {};
        }
        EXPECT_EQ(result->status, status) << path << " " << result->body;
        return json::parse(result->body);
    }
    // The result is handed back unchecked, so a caller has to make sure an answer came before
    // reading its status or body.
    testing_support::HttpResult post(const std::string& path, const json& body) {
        return client_.Post(path, body.dump(), "application/json");
    }

  private:
    // The order of these members matters. They are built from top to bottom, and api_ is given the
    // catalogue, the inbox and the limiter, server_ is given api_, and client_ needs the server's
    // port. They go in reverse, so the client and the server are gone before the objects they
    // reach.
    serve::CatalogueView catalogue_;
    serve::Inbox inbox_;
    serve::RateLimiter limiter_;
    serve::Api api_;
    serve::RunningServer server_;
    testing_support::HttpClient client_;
};

// The four answers over an order of one game (an order of nothing is refused).
json answers(const std::string& name, const std::string& address, const std::string& phone,
             const std::string& file) {
    // The marks are an object from the category's number, as a string, to a list of update
    // numbers, not of row positions. Here title 1 of category 1 is marked. Tests that need other
    // marks replace the whole "marks" entry.
    return {{"customerName", name},
            {"address", address},
            {"phone", phone},
            {"fileName", file},
            {"marks", {{"1", {1}}}}};
}

// GoogleTest builds a new fixture for each test, so each starts from these three categories and an
// empty inbox and may rewrite either folder. A Served made in a test body is destroyed before the
// fixture, so its server stops while shop still exists.
class ServeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(shop.path() / "inbox");
        fs::create_directory(shop.path() / "cat");
        // Forty titles of 1000 kB come to 40,000 kB, far under the 650,000 of a CD, so no choice
        // of marks in this category alone runs into the limit. The larger titles of category 2 are
        // there for that.
        writeCategory(cat(), 1, numberedRecords(40, 1000));
        writeCategory(cat(), 2, numberedRecords(20, 300000));
        writeCategory(cat(), 3, numberedRecords(5));
    }
    fs::path cat() const { return shop.path() / "cat"; }
    fs::path inbox() const { return shop.path() / "inbox"; }
    TempDir shop;
};

TEST_F(ServeTest, TheCatalogueItsCategoriesAndTheirRowsPageByPage) {
    Served served(cat(), inbox());
    const json info = served.getJson("/api/catalogue");
    ASSERT_EQ(info["categories"].size(), 3U);
    EXPECT_EQ(info["categories"][0]["name"], "Igre");
    EXPECT_EQ(info["categories"][1]["name"], "Aplikacije");
    EXPECT_EQ(info["categories"][2]["name"], "CD aplikacije/igre");
    // The count is the number of records in the whole category, the same figure a rows answer
    // gives beside its page.
    EXPECT_EQ(info["categories"][0]["count"], 40);
    EXPECT_EQ(info["capacityKb"], 650000);
    EXPECT_EQ(info["notices"]["spaceLeft"], "OSTALO MJESTA NA CD-U");
    EXPECT_EQ(info["sortKeys"][3]["name"], "Datum(update)");

    // The page asked for runs past the end: 36 + 18 is 54, but the category ends at 40, so 40 - 36
    // = 4 rows come back and the status is still 200.
    const json page = served.getJson("/api/rows?category=1&from=36&count=18");
    EXPECT_EQ(page["count"], 40);
    ASSERT_EQ(page["rows"].size(), 4U);  // the last four of forty
    EXPECT_EQ(page["rows"][0]["name"], "TITLE 0036");
    // Positions count from 0 over the whole category and not from the top of the page, while
    // update numbers in these records begin at 1. Row 36 therefore carries update 37.
    EXPECT_EQ(page["rows"][0]["position"], 36);
    EXPECT_EQ(page["rows"][0]["update"], 37);
    EXPECT_EQ(page["rows"][0]["sizeKb"], 1000);
    // A start far past the end is an empty page and not an error. The request also leaves out
    // count, which the server then supplies itself.
    EXPECT_EQ(served.getJson("/api/rows?category=1&from=400")["rows"].size(), 0U);
}

// The first page of a category just read comes from its own records, before the whole copy
// is read; it must be the page the whole copy gives, at the file's end and past it too.
TEST_F(ServeTest, AFirstPageReadAloneIsThePageTheWholeCopyGives) {
    struct Case {
        std::size_t from;
        std::size_t count;
        std::size_t rows;
    };
    // With 40 records the cases are a full page, a page cut by the end (40 - 30 = 10), the last
    // record alone, a start exactly at the end and a start far beyond it.
    for (const Case& c :
         {Case{0, 18, 18}, Case{30, 18, 10}, Case{39, 1, 1}, Case{40, 5, 0}, Case{4000, 18, 0}}) {
        SCOPED_TRACE(c.from);
        // A new view for each case. Once category(1) has been called further down, this view holds
        // the whole copy, and a second case on it would be answered from the copy instead of being
        // read alone.
        serve::CatalogueView view(std::make_unique<runtime::FileSystem>(cat().string()));
        // This has to come before the call to category(1), which loads the copy that the page is
        // then compared with.
        const serve::FilePage alone = view.filePage(1, c.from, c.count);
        ASSERT_EQ(alone.whole.snapshot, nullptr);  // read alone, not from a copy
        const std::shared_ptr<const serve::CategorySnapshot> whole = view.category(1).snapshot;
        ASSERT_NE(whole, nullptr);
        // Both ways must give one version, or a browser that got its first page from the file and
        // its next from the copy would believe the catalogue had changed in between.
        EXPECT_EQ(alone.version, whole->version());
        EXPECT_EQ(alone.size, 40U);
        ASSERT_EQ(alone.records.size(), c.rows);
        for (std::size_t i = 0; i < c.rows; ++i) {
            // The records are compared as raw bytes, so a difference in any field shows, including
            // those no answer prints. Index i of the page is index from + i of the copy: for the
            // case starting at 30, the page's record 9 is the copy's record 39.
            EXPECT_EQ(std::memcmp(&alone.records[i], &whole->records()[c.from + i],
                                  sizeof(catalogue::CdRecord)),
                      0)
                << i;
        }
        // Once the copy is current, pages come from it.
        EXPECT_EQ(view.filePage(1, c.from, c.count).whole.snapshot, whole);
    }
    // Through the server, the answer's bytes are the same both ways.
    for (const std::string page : {"/api/rows?category=1&from=30&count=18",
                                   "/api/rows?category=2&count=18", "/api/rows?category=3"}) {
        SCOPED_TRACE(page);
        // A new server for each path, so that the first request finds no copy in memory. The calls
        // to category() below then load all three, and the second request takes the other way.
        Served served(cat(), inbox());
        const testing_support::HttpResult first = served.client().Get(page);
        ASSERT_TRUE(first);
        (void)served.catalogue().category(1);
        (void)served.catalogue().category(2);
        (void)served.catalogue().category(3);
        const testing_support::HttpResult again = served.client().Get(page);
        ASSERT_TRUE(again);
        EXPECT_EQ(first->status, 200);
        // The bodies are compared as text and not as parsed JSON, so even the order of keys and
        // the way numbers are written must agree.
        EXPECT_EQ(first->body, again->body);
    }
}

// A copy is kept until the folder's notices say a file may have changed; a file replaced as
// katalog import replaces it, by a rename, is then served anew.
TEST_F(ServeTest, AFileReplacedWhileServedIsServedAnew) {
    Served served(cat(), inbox());
    const json before = served.getJson("/api/rows?category=1&count=1");
    // Asking twice with nothing changed must give the same version. Otherwise the loop below would
    // end at the first difference without the replaced file having been seen.
    EXPECT_EQ(served.getJson("/api/rows?category=1&count=1")["version"], before["version"]);
    TempDir elsewhere;
    writeCategory(elsewhere.path(), 1, {makeRecord({.name = "NEW TITLE", .update = 1})});
    // The new file is first copied into the served folder under another name. A rename within one
    // folder swaps the directory entry in one step, so the server finds either the old data1a.cd
    // or the new one, and no half-copied file under that name.
    fs::copy_file(elsewhere.path() / "data1a.cd", cat() / ".data1a.new");
    fs::rename(cat() / ".data1a.new", cat() / "data1a.cd");
    json after;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Word of a changed file reaches the server some time after the rename, so the first answers
    // may still be the old ones. The loop asks until the version differs and gives up after five
    // seconds.
    do {
        after = served.getJson("/api/rows?category=1&sort=2&count=1");
    } while (after["version"] == before["version"] && std::chrono::steady_clock::now() < until);
    // The loop also ends when its time runs out, so the version has to be checked once more here.
    EXPECT_NE(after["version"], before["version"]);
    EXPECT_EQ(after["count"], 1);
    EXPECT_EQ(after["rows"][0]["name"], "NEW TITLE");
}

// While another program holds the folder, a page is never read alone: the copy at hand is
// served, and with none the answer is that the catalogue is changing.
TEST_F(ServeTest, APageIsNotReadAloneWhileTheFolderIsHeld) {
    serve::CatalogueView view(std::make_unique<runtime::FileSystem>(cat().string()));
    // With no wait allowed, a held lock shows at once as Busy. Otherwise the call below would
    // first spend the view's waiting time on a lock that this same thread holds and cannot let go
    // meanwhile.
    view.setLockWait(std::chrono::milliseconds(0));
    runtime::FileSystem other(cat().string());
    {
        // The lock is taken through a second FileSystem object on the same folder, which plays the
        // part of the other program. It lasts to the end of this block, so that the whole copy can
        // be read just after it.
        const runtime::FolderLock lock = other.lockFolder();
        const serve::FilePage none = view.filePage(1, 0, 18);
        EXPECT_EQ(none.whole.snapshot, nullptr);
        EXPECT_EQ(none.whole.problem, serve::ViewProblem::Busy);
        EXPECT_TRUE(none.records.empty());
    }
    const std::shared_ptr<const serve::CategorySnapshot> held = view.category(1).snapshot;
    ASSERT_NE(held, nullptr);
    // The lock is taken before the file is rewritten. From here on the view has a copy of 40
    // records in memory and a file of 3 on disk that it may not read.
    const runtime::FolderLock lock = other.lockFolder();
    writeCategory(cat(), 1, numberedRecords(3));
    const serve::FilePage during = view.filePage(1, 0, 18);
    // Comparing the pointers shows that the very copy read earlier is served, and not a new one
    // that happens to have the same content.
    EXPECT_EQ(during.whole.snapshot, held);
}

// The four sort keys give exactly the order in which the terminal's Z leaves the file: more
// than one chunk of records with equal keys, so the chunk sort's exchanges and the merge's
// preference for the earlier chunk both show.
TEST_F(ServeTest, EachSortKeyGivesTheOrderTheTerminalsSortWrites) {
    std::vector<catalogue::CdRecord> records;
    records.reserve(250);
    // The letters and CD numbers repeat, with 7 names, 3 codes and 11 numbers over 250 records, so
    // about 36 records share each name and ties are plentiful. The update numbers are all
    // different, since 37 and 250 have no common factor: they run 1, 38, 75 and so on through a
    // shuffled 1 to 250. The directory, D0 to D249, is unique and tells the records apart.
    for (int i = 0; i < 250; ++i) {
        records.push_back(makeRecord({.name = std::string(1, static_cast<char>('A' + i % 7)),
                                      .code = std::string(1, static_cast<char>('a' + i % 3)),
                                      .sizeKb = i,
                                      .cdNumber = std::to_string(i % 11),
                                      .directory = "D" + std::to_string(i),
                                      .update = static_cast<std::int16_t>(1 + (i * 37) % 250)}));
    }
    for (int key = 1; key <= 4; ++key) {
        SCOPED_TRACE(key);
        // Each key gets its own folder, because Z rewrites data1a.cd and the next key must start
        // from the unsorted records again.
        TempDir copy;
        writeCategory(copy.path(), 1, records);
        writeCategory(copy.path(), 2, numberedRecords(20));
        writeCategory(copy.path(), 3, numberedRecords(20));
        Served served(copy.path(), inbox());
        // Both pages are fetched before the terminal runs. Once Z has rewritten the file, the
        // server would be sorting records that are already in order, and the comparison would say
        // little about ties. The 250 rows come as 200 and then 50.
        const json page = served.getJson("/api/rows?category=1&sort=" + std::to_string(key) +
                                         "&from=0&count=200");
        const json rest = served.getJson("/api/rows?category=1&sort=" + std::to_string(key) +
                                         "&from=200&count=200");
        Keys keys = Keys().start();
        // X is pressed key - 1 times to step from the first sort key to the wanted one: not at all
        // for key 1, three times for key 4. Z then sorts.
        for (int x = 1; x < key; ++x)
            keys.byte('X');
        keys.byte('Z');
        (void)runScripted(copy.path(), keys);
        const std::vector<catalogue::CdRecord> sorted =
            testing_support::readRecords(copy.path() / "data1a.cd");
        ASSERT_EQ(sorted.size(), 250U);
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            // Row i of the file is on the first page below 200 and on the second from there on, so
            // i = 203 is row 3 of the second page.
            const json& row = i < 200 ? page["rows"][i] : rest["rows"][i - 200];
            // Because each directory occurs once, equal directories mean the same record.
            // Comparing names would let two records with the same name change places unnoticed.
            ASSERT_EQ(row["directory"], sorted[i].directory.str()) << i;
        }
    }
}

TEST_F(ServeTest, TheSearchFindsTheNextTitleBelowInAnyCaseAndAccent) {
    // Category 1 is replaced before the server starts, so the rows are 0 to 3 in this order. Byte
    // 0x81 is the letter ü in the DOS code page, as the catalogue file stores it.
    writeCategory(cat(), 1,
                  {makeRecord({.name = "Carobnjak", .update = 1}),
                   makeRecord({.name = std::string("M\x81ller Tools"), .update = 2}),
                   makeRecord({.name = "Zagreb", .update = 3}),
                   makeRecord({.name = "carobnjak 2", .update = 4})});
    Served served(cat(), inbox());
    struct Case {
        const char* query;
        int from;
        // Held as json so that a case can expect either a row number or null.
        json found;
    };
    // The search begins at the row from itself: "carobnjak" from 0 finds row 0, and from 1 it
    // finds row 3. It does not wrap round, so "zagreb" from 3 misses row 2. The escapes are Č, Ü
    // and a snowman; the first two match the plain letters, while the snowman and an empty query
    // find nothing.
    const Case cases[] = {
        {"carobnjak", 0, 0}, {"%C4%8Carobnjak", 0, 0},  {"CAROBNJAK", 1, 3},
        {"muller", 0, 1},    {"M%C3%9CLLER", 0, 1},     {"zagreb", 3, nullptr},
        {"", 0, nullptr},    {"%E2%98%83", 0, nullptr},
    };
    for (const Case& c : cases) {
        const json answer = served.getJson("/api/search?category=1&from=" + std::to_string(c.from) +
                                           "&q=" + c.query);
        EXPECT_EQ(answer["found"], c.found) << c.query;
        if (c.found.is_null()) {
            EXPECT_EQ(answer["notice"], "  Podatak nije nadjen!  ");
        }
    }
}

// The same marks, answers and file name as the terminal's S in a scripted run: the page's
// order downloads as the very same bytes. The page's Croatian letters are the letters the
// terminal's editor stores for them.
TEST_F(ServeTest, SavedOrderIsTheTerminalsTagFileByteForByte) {
    // Space marks a title and moves to the next. Two Spaces mark titles 1 and 2 and leave the
    // cursor on 3, Down passes over it, and the third Space marks 4. Then 2 switches to the second
    // category, where Space marks title 1. The marks in the request below must say the same, or
    // the files would differ.
    Keys keys = Keys().start().byte(' ').byte(' ').down().byte(' ').byte('2').byte(' ');
    // S asks its four questions in the order name, address, phone and file name, and Enter closes
    // each answer.
    keys.byte('S').text("Djurdjica Cacic").enter().text("Ilica 5, Zagreb").enter();
    keys.text("01 234 567").enter().text("djurdjica.ta4").enter().byte(' ');
    (void)runScripted(cat(), keys);
    const std::string terminal = asString(readBytes(cat() / "djurdjica.ta4"));
    // The terminal writes its tag file into the catalogue folder. It is taken away once its bytes
    // are in memory, so the server starts on a folder with the catalogue alone.
    fs::remove(cat() / "djurdjica.ta4");

    Served served(cat(), inbox());
    // The name is sent with its Croatian letters, while the script typed "Djurdjica Cacic". Equal
    // bytes at the end therefore also show that Đ was stored as Dj and č and ć as c.
    json body = answers("Đurđica Čačić", "Ilica 5, Zagreb", "01 234 567", "djurdjica.ta4");
    body["marks"] = {{"1", {1, 2, 4}}, {"2", {1}}};
    const testing_support::HttpResult result = served.post("/api/order/save", body);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(result->get_header_value("Content-Disposition"),
              "attachment; filename=\"djurdjica.ta4\"");
    // The size is checked on its own first, so a short or overlong file is reported as such before
    // two blocks of binary data are compared.
    ASSERT_EQ(result->body.size(), order::TAG_BLOCK_SIZE);
    EXPECT_EQ(result->body, terminal);
}

// Category 2's titles take 300,000 kB each: two fit on the CD with one game, a third never,
// as Space would have refused it; a request holding it anyway is refused the same way.
TEST_F(ServeTest, AnOrderThatWouldNotFitOnTheCdIsRefusedAsSpaceRefusesTheMark) {
    Served served(cat(), inbox());
    struct Case {
        json marks;
        int status;
    };
    // The sums against the 650,000 kB of the CD are 1000 + 600,000 = 601,000 for the first case,
    // 900,000 for the second and 1,500,000 for the third. The empty list in the last case changes
    // nothing about the sum.
    const Case cases[] = {
        {{{"1", {1}}, {"2", {1, 2}}}, 200},
        {{{"2", {1, 2, 3}}}, 400},
        {{{"1", json::array()}, {"2", {1, 2, 3, 4, 5}}}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marks.dump());
        json body = answers("Ivana Horvat", "Ilica 5", "012345", "ivana");
        body["marks"] = c.marks;
        const testing_support::HttpResult result = served.post("/api/order/save", body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        if (c.status == 400) {
            EXPECT_EQ(json::parse(result->body)["error"], " Nema vise mjesta na CD-u! ");
        }
    }
}

TEST_F(ServeTest, AnAnswerTheQuestionsWouldRefuseIsRefusedWithItsNotice) {
    Served served(cat(), inbox());
    struct Case {
        json body;
        std::string field;
        std::string message;
    };
    // "Ivana H" has 7 characters where 8 are needed, and "01234" has 5 where 6 are needed. An
    // answer of ".ta4" is not empty, but nothing is left of it before the dot, so it gets the
    // notice about file names and not the one about length. For the Cyrillic name the refusal
    // names just the first letter that cannot be stored, although more follow.
    const Case cases[] = {
        {answers("Ivana H", "Ilica 5", "012345", "ivana"), "customerName",
         " Prekratko! Najmanje 8 znakova. "},
        {answers("Ivana Horvat", "", "012345", "ivana"), "address", " Upisite barem jedan znak! "},
        {answers("Ivana Horvat", "Ilica 5", "01234", "ivana"), "phone",
         " Prekratko! Najmanje 6 znakova. "},
        {answers("Ivana Horvat", "Ilica 5", "012345", ""), "fileName",
         " Upisite barem jedan znak! "},
        {answers("Ivana Horvat", "Ilica 5", "012345", ".ta4"), "fileName",
         "Ime datoteke: to ime ne moze imati datoteka."},
        {answers("Иван Хорват", "Ilica 5", "012345", "ivana"), "customerName",
         "Ime i prezime: znak \"И\" se ne moze upisati."},
        {answers("Ivana Horvat!", "Ilica 5", "012345", "ivana"), "customerName",
         "Ime i prezime: znak \"!\" se ne moze upisati."},
        {answers("Ivana Horvat", "Ilica 5", "012345", "../../etc/passwd"), "fileName",
         "Ime datoteke: to ime ne moze imati datoteka."},
        {answers("Ivana Horvat", "Ilica 5", "012345", "a/b"), "fileName",
         "Ime datoteke: to ime ne moze imati datoteka."},
    };
    for (const Case& c : cases) {
        const testing_support::HttpResult result = served.post("/api/order/save", c.body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << c.body.dump();
        const json error = json::parse(result->body);
        EXPECT_EQ(error["field"], c.field) << c.body.dump();
        EXPECT_EQ(error["error"], c.message) << c.body.dump();
        // A short answer's refusal names the minimum, for the page to say it in its words.
        const bool tooShort = c.message.find("Prekratko") != std::string::npos ||
                              c.message.find("barem") != std::string::npos;
        // "check" is present only in refusals for length, so a missing one is read as an empty
        // string. This also proves that the other refusals do not claim to be about length.
        EXPECT_EQ(error.value("check", ""), tooShort ? "tooShort" : "") << c.body.dump();
        if (tooShort) {
            // The least lengths are 8 for the name, 6 for the phone and 1 for both the address and
            // the file name.
            EXPECT_EQ(error["minimum"], c.field == "customerName" ? 8 : c.field == "phone" ? 6 : 1);
        }
    }
    // A name longer than the question takes keeps its first 30 letters, as the editor does.
    json longName = answers(std::string(35, 'a'), "Ilica 5", "012345", "ivana");
    const testing_support::HttpResult cut = served.post("/api/order/save", longName);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->status, 200);
    order::TagBlock block{};
    // The block is copied out of the body and not read in place, because a string's bytes need not
    // be aligned for the struct.
    std::memcpy(&block, cut->body.data(), sizeof block);
    // The file holds the customer's answers scrambled, so customerName is readable only after this
    // call.
    order::unscrambleCustomer(block);
    EXPECT_EQ(block.customerName.str(), std::string(30, 'a'));
}

// Every byte but letters and digits as %XX, as the page's URLSearchParams sends a typed text.
std::string percentEncoded(std::string_view text) {
    constexpr std::string_view HEX = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // A char may be signed, and the bytes of a UTF-8 letter lie above 127. As negative values
        // they would break the shift and the table index below.
        const auto b = static_cast<std::uint8_t>(ch);
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
            out += ch;
        } else {
            out += '%';
            // The high half of the byte comes first, then the low half. The letter č is the bytes
            // C4 8D in UTF-8 and becomes %C4%8D, and a space becomes %20.
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
        }
    }
    return out;
}

TEST_F(ServeTest, TheStoredFormOfATypedAnswerIsWhatTheQuestionsWouldStore) {
    Served served(cat(), inbox());
    struct Case {
        std::string field;
        std::string typed;
        std::string stored;
        std::vector<std::string> refused;
        // Null when no character was refused. Being cut to length does not count as a refusal.
        json notice;
    };
    // In "Ilica ж 5☃ж" the three refused characters drop out and the spaces around the first stay,
    // which leaves two spaces before the 5. The repeated ж is listed once, in the order of first
    // appearance, and with two different characters the notice changes to the plural. ß becomes
    // two letters, so a stored form can be longer than what was typed.
    const Case cases[] = {
        {"customerName", "Đurđica Čačić", "Djurdjica Cacic", {}, nullptr},
        {"customerName", "Ivan Müller-Weiß", "Ivan Muller-Weiss", {}, nullptr},
        {"fileName", "djurdjica", "djurdjica", {}, nullptr},
        // A letter and its combining caron are the one "č" they compose.
        {"customerName", "c\u030Cakalj", "cakalj", {}, nullptr},
        {"customerName",
         "c\u030Cak ж",
         "cak ",
         {"ж"},
         "Ime i prezime: znak \"ж\" se ne moze upisati."},
        {"address",
         "Ilica ж 5☃ж",
         "Ilica  5",
         {"ж", "☃"},
         "Adresa: znakovi \"ж\", \"☃\" se ne mogu upisati."},
        {"phone", "01 234!", "01 234", {"!"}, "Telefon: znak \"!\" se ne moze upisati."},
        {"customerName", std::string(35, 'a'), std::string(30, 'a'), {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const json answer =
            served.getJson("/api/stored?field=" + c.field + "&text=" + percentEncoded(c.typed));
        EXPECT_EQ(answer["field"], c.field);
        EXPECT_EQ(answer["stored"], c.stored);
        // The list is turned into JSON for the comparison, so a case without refusals expects an
        // empty array and not null.
        EXPECT_EQ(answer["refused"], json(c.refused));
        EXPECT_EQ(answer["notice"], c.notice);
    }
    // The form shown is the form saved.
    const testing_support::HttpResult saved =
        served.post("/api/order/save", answers("Đurđica Čačić", "Ilica 5", "012345", "djurdjica"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200);
    order::TagBlock block{};
    std::memcpy(&block, saved->body.data(), sizeof block);
    order::unscrambleCustomer(block);
    // The name answered by /api/stored for the same text in the first case is "Djurdjica Cacic"
    // too, so the preview and the saved file are held to one result.
    EXPECT_EQ(block.customerName.str(), "Djurdjica Cacic");
}

TEST_F(ServeTest, AnUploadIsValidatedAsLoadingDoesAndGivesTheOrderBack) {
    // A marked update that no record of its category answers counts nothing, as in L.
    Keys keys = Keys().start().byte(' ').byte(' ').byte('S').text("Ivana Horvat").enter();
    // The answer is "ivana" and the file on disk is ivana.ta4: the extension is added when saving,
    // and the loaded order below gives the name back without it.
    keys.text("Ilica 5").enter().text("012345").enter().text("ivana").enter().byte(' ');
    (void)runScripted(cat(), keys);
    std::string file = asString(readBytes(cat() / "ivana.ta4"));
    Served served(cat(), inbox());

    const testing_support::HttpResult loaded =
        served.client().Post("/api/order/load", file, "application/octet-stream");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->status, 200) << loaded->body;
    const json order = json::parse(loaded->body);
    EXPECT_EQ(order["notice"], "Datoteka uspjesno ucitana!");
    EXPECT_EQ(order["marks"]["1"], json({1, 2}));
    // The tag file holds marks and no sizes worth trusting here: the 2000 kB are the two marked
    // titles at 1000 kB each in the served catalogue.
    EXPECT_EQ(order["usedKb"], 2000);
    EXPECT_EQ(order["customerName"], "Ivana Horvat");
    EXPECT_EQ(order["fileName"], "ivana");

    // Saved again with the same answers from the loaded order: the same bytes.
    json again = answers("Ivana Horvat", "Ilica 5", "012345", "ivana");
    again["marks"] = order["marks"];
    // The base from the load answer goes back with the save, so the new file starts from the
    // loaded one and not from an empty block. The page keeps nothing else of the file it uploaded.
    again["base"] = order["base"];
    const testing_support::HttpResult saved = served.post("/api/order/save", again);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->body, file);

    struct Case {
        std::string body;
        std::string type;
        int status;
    };
    std::string badChecksum = file;
    // One byte is raised by one and the length stays right, so only the check of the content can
    // refuse this file.
    badChecksum[12130] = static_cast<char>(badChecksum[12130] + 1);
    // Damaged, shortened and empty files are all one refusal, 400 with the terminal's notice. A
    // single byte too many is refused for its size with 413. The last two cases send the good file
    // under another content type, so only the type can be the reason for 415.
    const Case cases[] = {
        {badChecksum, "application/octet-stream", 400},
        {file.substr(0, 12132), "application/octet-stream", 400},
        {"", "application/octet-stream", 400},
        {file + "x", "application/octet-stream", 413},
        {file, "application/json", 415},
        {file, "text/plain", 415},
    };
    for (const Case& c : cases) {
        const testing_support::HttpResult result =
            served.client().Post("/api/order/load", c.body, c.type);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << c.body.size() << " " << c.type;
        if (c.status == 400) {
            EXPECT_EQ(json::parse(result->body)["error"], "TA4 file nije valjan!!!");
        }
    }
}

TEST_F(ServeTest, ATagFileWithAHostileNameComesBackAsTextAndIsSavedAsItCame) {
    order::TagBlock block{};
    // The block is filled in directly instead of through the terminal's questions, so the name can
    // hold bytes that a typed answer need not be able to produce.
    block.header = testing_support::TAG_HEADER;
    block.customerName = std::string("<script>\x01\"'&");
    block.address = "Ilica 5";
    block.phone = "012345";
    block.fileName = "zla";
    block.saved = 1;
    // Update 1 of category 3 is marked, a title that the fixture's catalogue does have.
    block.marks.at(3, 1) = 1;
    const std::vector<std::uint8_t> bytes = testing_support::tagBytes(block);
    Served served(cat(), inbox());
    const testing_support::HttpResult loaded =
        served.client().Post("/api/order/load", asString(bytes), "application/octet-stream");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->status, 200) << loaded->body;
    const json order = json::parse(loaded->body);
    // The control byte as the code page's picture; the page puts it in with textContent.
    EXPECT_EQ(order["customerName"], "<script>☺\"'&");

    // The name goes back exactly as the load gave it, with the picture ☺ in place of the control
    // byte.
    json again = answers(order["customerName"], "Ilica 5", "012345", "zla");
    again["marks"] = order["marks"];
    again["base"] = order["base"];
    const testing_support::HttpResult saved = served.post("/api/order/save", again);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    // Equal bytes mean that ☺ was turned back into 0x01 on saving. Loading and saving an order
    // unchanged must not alter the file.
    EXPECT_EQ(saved->body, asString(bytes));
}

TEST_F(ServeTest, SentOrdersGetFreshNamesInTheInboxAndNeverReplaceAFile) {
    Served served(cat(), inbox());
    // The link points at a file that does not exist. A test for existence that follows links would
    // call ivana.ta4 free, and an ordinary write to it would then create elsewhere.ta4 outside the
    // inbox. The name has to count as taken.
    fs::create_symlink(shop.path() / "elsewhere.ta4", inbox() / "ivana.ta4");
    json body = answers("Ivana Horvat", "Ilica 5", "012345", "ivana");
    body["marks"] = {{"1", {5}}};
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        const testing_support::HttpResult sent = served.post("/api/order/send", body);
        ASSERT_TRUE(sent);
        ASSERT_EQ(sent->status, 200) << sent->body;
        names.push_back(json::parse(sent->body)["name"]);
    }
    // Both orders carry the same answers. The bare name is taken by the link, so the first gets
    // -2, and the second then finds that taken as well and gets -3.
    EXPECT_EQ(names, (std::vector<std::string>{"ivana-2.ta4", "ivana-3.ta4"}));
    EXPECT_FALSE(fs::exists(shop.path() / "elsewhere.ta4"));  // nothing through the link
    const testing_support::HttpResult saved = served.post("/api/order/save", body);
    ASSERT_TRUE(saved);
    // An order sent to the inbox and the same order downloaded must be the same file, byte for
    // byte.
    EXPECT_EQ(asString(readBytes(inbox() / "ivana-2.ta4")), saved->body);
    for (const auto& entry : fs::directory_iterator(inbox())) {
        EXPECT_EQ(entry.path().extension(), ".ta4") << entry.path();  // no work file left
    }
    // The doubled backslash is one character in the string. The two dots, the backslash and the
    // space each become an underscore, which gives three underscores, x, one underscore and y. An
    // empty name falls back to a fixed one.
    EXPECT_EQ(serve::inboxBaseName("..\\x y"), "___x_y");
    EXPECT_EQ(serve::inboxBaseName(""), "narudzba");
}

TEST_F(ServeTest, TooManyOrdersAMinuteAreRefusedAndAFullInboxTakesNoMore) {
    {
        // Two orders a minute are allowed here, so the third is refused although the inbox still
        // has room.
        Served served(cat(), inbox(), {}, 2);
        json body = answers("Ivana Horvat", "Ilica 5", "012345", "ivana");
        EXPECT_EQ(served.post("/api/order/send", body)->status, 200);
        EXPECT_EQ(served.post("/api/order/send", body)->status, 200);
        const testing_support::HttpResult refused = served.post("/api/order/send", body);
        EXPECT_EQ(refused->status, 429);
        EXPECT_EQ(refused->get_header_value("Retry-After"), "60");
        // Downloading is not sending: it is never limited.
        EXPECT_EQ(served.post("/api/order/save", body)->status, 200);
    }
    // The inbox already holds the two files sent above, because they stay on disk when the first
    // server goes. With a limit of 3, one more order fits and the next gets 503. The ten orders a
    // minute keep the limiter, which would answer 429, out of this part.
    Served full(cat(), inbox(), serve::InboxLimits{.maxFiles = 3}, 10);
    json body = answers("Marko Maric", "Ilica 5", "012345", "marko");
    EXPECT_EQ(full.post("/api/order/send", body)->status, 200);
    const testing_support::HttpResult refused = full.post("/api/order/send", body);
    EXPECT_EQ(refused->status, 503);
    EXPECT_FALSE(json::parse(refused->body)["error"].get<std::string>().empty());
}

// The catalogue changes while served: a file being written under the folder's lock is never
// read; the copy already read is served until the lock is let go, and then the new file. A
// page holding marks made on the old copy is told when it sends them.
TEST_F(ServeTest, ACategoryRewrittenWhileServedIsNeverServedHalfAndOldMarksAreRefused) {
    Served served(cat(), inbox());
    const json before = served.getJson("/api/rows?category=1&count=1");
    EXPECT_EQ(before["rows"][0]["name"], "TITLE 0000");
    {
        runtime::FileSystem other(cat().string());
        const runtime::FolderLock lock = other.lockFolder();
        // Half a file, as a writer holding the lock might leave it for a moment.
        testing_support::writeBytes(cat() / "data1a.cd", std::string(113 * 3 + 50, 'x'));
        // The bytes on disk are now three records' length and a piece of a fourth. The same
        // version and the same first title show that the answer came from the copy in memory.
        const json during = served.getJson("/api/rows?category=1&count=1");
        EXPECT_EQ(during["version"], before["version"]);
        EXPECT_EQ(during["rows"][0]["name"], "TITLE 0000");
        // The complete file is written while the lock is still held, so by the time the lock goes
        // at the end of this block there is no half file left to read.
        writeCategory(cat(), 1, {makeRecord({.name = "NEW TITLE", .update = 1})});
    }
    const json after = served.getJson("/api/rows?category=1&count=5");
    EXPECT_NE(after["version"], before["version"]);
    EXPECT_EQ(after["count"], 1);
    EXPECT_EQ(after["rows"][0]["name"], "NEW TITLE");

    json body = answers("Ivana Horvat", "Ilica 5", "012345", "ivana");
    body["marks"] = {{"1", {1}}};
    // The marks alone do not show that they are out of date: update 1 exists in the old file and
    // in the new one, but names another title. The version sent for each category is what gives it
    // away, and the answer is 409.
    body["versions"] = {{"1", before["version"]}};
    const testing_support::HttpResult stale = served.post("/api/order/save", body);
    EXPECT_EQ(stale->status, 409);
    // The same marks with the current version pass, so the refusal above was about the version and
    // nothing else in the order.
    body["versions"] = {{"1", after["version"]}};
    EXPECT_EQ(served.post("/api/order/save", body)->status, 200);
}

TEST_F(ServeTest, TheMarkedListCountsEveryTitleSharingAnUpdateNumber) {
    // Marks are kept by update number, and A and C share number 7. One mark therefore lists both
    // and takes 10 + 40 = 50 kB, while B between them is left out.
    writeCategory(cat(), 1,
                  {makeRecord({.name = "A", .sizeKb = 10, .update = 7}),
                   makeRecord({.name = "B", .sizeKb = 20, .update = 8}),
                   makeRecord({.name = "C", .sizeKb = 40, .update = 7})});
    Served served(cat(), inbox());
    const testing_support::HttpResult result =
        served.post("/api/marked", {{"marks", {{"1", {7}}}}});
    ASSERT_TRUE(result);
    const json listed = json::parse(result->body);
    ASSERT_EQ(listed["titles"].size(), 2U);
    EXPECT_EQ(listed["titles"][0]["name"], "A");
    EXPECT_EQ(listed["titles"][1]["name"], "C");
    EXPECT_EQ(listed["usedKb"], 50);
}

// What a hostile client may send. Each gets a JSON error with the right status, and nothing
// in the folders changes.
TEST_F(ServeTest, HostileRequestsGetJsonErrorsWithTheRightStatus) {
    writeCategory(
        cat(), 3,
        {makeRecord({.name = "<script>alert(1)</script>\"'\x01\x1b", .code = "<b>", .update = 1})});
    Served served(cat(), inbox());
    // A complete order that would be accepted as it stands. The cases that send it with a wrong
    // method or content type can therefore fail for that reason only.
    const std::string good = answers("Ivana Horvat", "Ilica 5", "012345", "ivana").dump();
    // Fifty arrays inside each other, with every bracket closed, so this is well-formed JSON that
    // must still be refused as an order.
    std::string deep = "{\"marks\":";
    for (int i = 0; i < 50; ++i)
        deep += "[";
    for (int i = 0; i < 50; ++i)
        deep += "]";
    deep += "}";
    struct Case {
        std::string method;
        std::string path;
        std::string type;
        std::string body;
        int status;
    };
    // An unknown path is 404, a known path with the wrong method 405, a wrong content type 415 and
    // a body too large 413; everything wrong inside a request is 400. Parameters are strict: one
    // that is unknown, given twice, missing or out of range is refused and not ignored. In the
    // last group %FF%FE is no UTF-8 at all and a%E2%98 breaks off in the middle of a character.
    const std::vector<Case> cases = {
        {"GET", "/../../etc/passwd", "", "", 404},
        {"GET", "/%2e%2e/%2e%2e/etc/passwd", "", "", 404},
        {"GET", "/data1a.cd", "", "", 404},
        {"GET", "/api/rows?category=../data1a.cd", "", "", 400},
        {"GET", "/api/rows?category=1&sort=../../x", "", "", 400},
        {"GET", "/api/rows?category=1&from=-1", "", "", 400},
        {"GET", "/api/rows?category=1&count=100000", "", "", 400},
        {"GET", "/api/rows?category=4", "", "", 400},
        {"GET", "/api/rows?category=1&category=2", "", "", 400},
        {"GET", "/api/rows?category=1&file=data1a.cd", "", "", 400},
        {"GET", "/api/rows", "", "", 400},
        {"GET", "/api/search?category=1&q=" + std::string(300, 'a'), "", "", 400},
        {"GET", "/api/search?category=1&q=x&from=1e3", "", "", 400},
        {"GET", "/index.html?x=../../etc/passwd", "", "", 400},
        {"GET", "/api/order/save", "", "", 405},
        {"PUT", "/api/order/save", "application/json", good, 405},
        {"DELETE", "/api/rows?category=1", "", "", 405},
        {"POST", "/api/rows?category=1", "application/json", "{}", 405},
        {"POST", "/index.html", "text/html", "x", 405},
        {"POST", "/api/order/save", "text/plain", good, 415},
        {"POST", "/api/order/save", "application/x-www-form-urlencoded", good, 415},
        {"POST", "/api/order/save", "application/json", "{", 400},
        {"POST", "/api/order/save", "application/json", "[1,2]", 400},
        {"POST", "/api/order/save", "application/json", "\"text\"", 400},
        {"POST", "/api/order/save", "application/json", deep, 400},
        {"POST", "/api/order/save", "application/json", std::string(200000, ' '), 413},
        {"POST", "/api/order/save", "application/json",
         R"({"customerName":"Ivana Horvat","address":"A","phone":"012345","fileName":"x",)"
         R"("marks":{"1":[0]}})",
         400},
        {"POST", "/api/order/save", "application/json",
         R"({"customerName":"Ivana Horvat","address":"A","phone":"012345","fileName":"x",)"
         R"("marks":{"../1":[1]}})",
         400},
        {"POST", "/api/order/save", "application/json",
         R"({"customerName":"Ivana Horvat","address":"A","phone":"012345","fileName":"x",)"
         R"("base":"not base64"})",
         400},
        {"POST", "/api/order/save", "application/json",
         R"({"customerName":"Ivana Horvat","address":"A","phone":"012345",)"
         R"("fileName":")" +
             std::string(300, 'x') + "\"}",
         400},
        {"POST", "/api/order/save", "application/json",
         R"({"customerName":12,"address":"A","phone":"012345","fileName":"x"})", 400},
        {"POST", "/api/order/send", "application/json",
         R"({"customerName":"Ivana Horvat","address":"A","phone":"012345",)"
         R"("fileName":"..\/..\/..\/tmp\/x"})",
         400},
        {"POST", "/api/order/send", "application/json",
         R"({"customerName":"Ivana Horvat","address":"A","phone":"012345","fileName":"..."})", 400},
        {"POST", "/api/marked", "application/json", R"({"marks":{"1":"all"}})", 400},
        {"POST", "/api/marked", "application/json",
         R"({"marks":{"1":[)" + std::string(20000, '1').insert(0, "") + "]}}", 400},
        {"POST", "/api/nothing", "application/json", "{}", 404},
        {"GET", "/api/stored", "", "", 400},
        {"GET", "/api/stored?field=customerName", "", "", 400},
        {"GET", "/api/stored?text=Ivana", "", "", 400},
        {"GET", "/api/stored?field=password&text=x", "", "", 400},
        {"GET", "/api/stored?field=../phone&text=x", "", "", 400},
        {"GET", "/api/stored?field=phone&text=1&text=2", "", "", 400},
        {"GET", "/api/stored?field=phone&text=1&extra=2", "", "", 400},
        {"GET", "/api/stored?field=phone&text=" + std::string(300, 'a'), "", "", 400},
        {"GET", "/api/stored?field=phone&text=%FF%FE", "", "", 400},
        {"GET", "/api/stored?field=phone&text=a%E2%98", "", "", 400},
        {"POST", "/api/stored?field=phone&text=1", "application/json", "{}", 405},
        {"DELETE", "/api/stored?field=phone&text=1", "", "", 405},
    };
    for (const Case& c : cases) {
        // The path is cut to 80 characters, since some cases carry 300 letters in it.
        SCOPED_TRACE(c.method + " " + c.path.substr(0, 80));
        const testing_support::HttpResult result =
            served.client().send(c.method, c.path, c.type, c.body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        // With false as the third argument a body that is not JSON gives a discarded value instead
        // of an exception. The next line then fails with the body shown.
        const json error = json::parse(result->body, nullptr, false);
        ASSERT_TRUE(error.is_object()) << result->body;
        EXPECT_TRUE(error.contains("error")) << result->body;
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_FALSE(result->has_header("Set-Cookie"));
    }
    // The catalogue's own text comes as JSON text, the control bytes as the code page's
    // pictures: no byte of it can steer a terminal or become markup by itself.
    const json row = served.getJson("/api/rows?category=3&count=1")["rows"][0];
    // Byte 0x01 becomes ☺ and 0x1B, the escape byte, becomes ←. The angle brackets stay as they
    // are, because in JSON they are plain text.
    EXPECT_EQ(row["name"], "<script>alert(1)</script>\"'☺←");
    EXPECT_EQ(row["code"], "<b>");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(inbox())) {
        left.push_back(entry.path().filename().string());
    }
    // The table also holds orders sent to the inbox with bad file names. An empty folder shows
    // that those refusals left neither an order nor a work file behind.
    EXPECT_TRUE(left.empty());
}

TEST_F(ServeTest, EveryAnswerCarriesTheStrictPolicyAndThePageIsServedFromTheBinary) {
    Served served(cat(), inbox());
    // Pages, scripts, the style sheet, API answers and a path that does not exist are all asked
    // for, since an error answer must carry the same headers as a good one.
    for (const char* path : {"/", "/index.html", "/main.js", "/list.js", "/style.css",
                             "/api/catalogue", "/api/page", "/missing"}) {
        SCOPED_TRACE(path);
        const testing_support::HttpResult result = served.client().Get(path);
        ASSERT_TRUE(result);
        // rfind with position 0 can match only at the very start, so this asks whether the policy
        // begins with these words and leaves the rest of it open.
        EXPECT_EQ(
            result->get_header_value("Content-Security-Policy").rfind("default-src 'self'", 0), 0U);
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(result->get_header_value("Referrer-Policy"), "no-referrer");
        // A browser applies every policy header it is sent, so a second one would change the rules
        // in force.
        EXPECT_EQ(result->headerCount("Content-Security-Policy"), 1U);
        EXPECT_FALSE(result->has_header("Set-Cookie"));
    }
    const testing_support::HttpResult page = served.client().Get("/");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("src=\"/main.js\""), std::string::npos);
    for (const char* module :
         {"/main.js", "/api.js", "/tabs.js", "/list.js", "/basket.js", "/dialog.js", "/form.js"}) {
        SCOPED_TRACE(module);
        const testing_support::HttpResult script = served.client().Get(module);
        EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
        // These scripts must not assign innerHTML, because a title from the catalogue may hold
        // markup, and put in that way it would become part of the page.
        EXPECT_EQ(script->body.find("innerHTML"), std::string::npos);
    }
    // A request line longer than the library takes: its own refusal, as JSON.
    const testing_support::HttpResult longLine =
        served.client().Get("/api/rows?category=1&q=" + std::string(10000, 'a'));
    ASSERT_TRUE(longLine);
    // The exact status is the library's choice, so only its class is checked. What matters is that
    // even a refusal made before the request reaches a handler arrives as JSON.
    EXPECT_GE(longLine->status, 400);
    EXPECT_EQ(longLine->get_header_value("Content-Type"), "application/json");
}

// The page holds no rule of its own: the capacity, each question's least and most
// characters and the keys come from the server, and the server refuses an order of nothing
// however it is sent.
TEST_F(ServeTest, ThePageIsToldItsRulesAndAnOrderOfNothingIsRefused) {
    Served served(cat(), inbox());
    const json page = served.getJson("/api/page");
    EXPECT_EQ(page["capacityKb"], order::CD_CAPACITY_KB);
    EXPECT_EQ(page["tagFileBytes"], order::TAG_BLOCK_SIZE);
    EXPECT_EQ(page["inbox"], true);
    // The least lengths are the ones the refusals name, and the capacities are where longer
    // answers are cut: 30 characters for the first three and 15 for the file name.
    const json want = json::parse(R"([
        {"field": "customerName", "label": "Ime i prezime", "minimum": 8, "capacity": 30},
        {"field": "address", "label": "Adresa", "minimum": 1, "capacity": 30},
        {"field": "phone", "label": "Telefon", "minimum": 6, "capacity": 30},
        {"field": "fileName", "label": "Ime datoteke", "minimum": 1, "capacity": 15}])");
    ASSERT_EQ(page["questions"].size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Only the keys written above are compared, so a question may carry further entries
        // without failing here.
        for (const auto& [key, value] : want[i].items()) {
            EXPECT_EQ(page["questions"][i][key], value) << key;
        }
    }
    EXPECT_EQ(page["texts"]["search"], "Traži");
    EXPECT_EQ(page["texts"]["save"], "Spremi narudžbu");
    EXPECT_NE(page["keys"]["hint"].get<std::string>().find("W: označeni"), std::string::npos);
    const json space = {{"command", "mark"}, {"keys", {" "}}};
    // An entry must equal this object as a whole. One that listed another key beside Space for the
    // same command would not match.
    EXPECT_NE(std::find(page["keys"]["map"].begin(), page["keys"]["map"].end(), space),
              page["keys"]["map"].end());

    for (const char* path : {"/api/order/save", "/api/order/send"}) {
        SCOPED_TRACE(path);
        // Nothing can be said in two ways, by no category at all or by a category with an empty
        // list. Both must be refused alike.
        for (const json& marks : {json::object(), json({{"1", json::array()}})}) {
            json body = answers("Ivana Horvat", "Ilica 5", "012345", "ivana");
            body["marks"] = marks;
            const testing_support::HttpResult refused = served.post(path, body);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 400);
            EXPECT_EQ(json::parse(refused->body)["error"], "Niste označili nijedan naslov.");
        }
    }
    // Half of the requests above went to the inbox, and none of them may have left a file there.
    EXPECT_TRUE(fs::is_empty(inbox()));
}

// Under each answer the page shows where the field cuts it, the file name the name offers,
// and the file a file name answer names (cut at its first ".").
TEST_F(ServeTest, TheStoredFormSaysWhereItIsCutAndWhichFileItNames) {
    Served served(cat(), inbox());
    struct Case {
        std::string field;
        std::string typed;
        bool cut;
        std::string key;
        json value;
    };
    // The offered file name is the first word of the stored name in small letters, at most 15
    // characters. Leading spaces are passed over, and a hyphen ends the word, so "  Ana-Marija
    // Kos" gives "ana". Of "Ђорђе 7" only the 7 can be stored and is offered. The first address
    // has 35 characters and is cut; 30 exactly is not. A typed file name keeps its capitals, so
    // "Đuro" names Djuro.ta4.
    const Case cases[] = {
        {"customerName", "Đurđica Čačić", false, "fileName", "djurdjica"},
        {"customerName", "  Ana-Marija Kos", false, "fileName", "ana"},
        {"customerName", "Ђорђе 7", false, "fileName", "7"},
        {"customerName", std::string(31, 'A'), true, "fileName", std::string(15, 'a')},
        {"address", "Ulica kralja Petra Krešimira IV. 12", true, "", nullptr},
        {"address", std::string(30, 'x'), false, "", nullptr},
        {"fileName", "ivana", false, "file", "ivana.ta4"},
        {"fileName", "ivana.ta4.bak", false, "file", "ivana.ta4"},
        {"fileName", "Đuro", false, "file", "Djuro.ta4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const json answer =
            served.getJson("/api/stored?field=" + c.field + "&text=" + percentEncoded(c.typed));
        EXPECT_EQ(answer["cut"], c.cut);
        // Only the name and the file name bring a second value. For an address neither key may
        // appear at all, not even as null.
        if (!c.key.empty()) {
            EXPECT_EQ(answer[c.key], c.value);
        } else {
            EXPECT_FALSE(answer.contains("fileName") || answer.contains("file"));
        }
    }
}

}  // namespace

// Each tap asks the server: the marks as the page holds them and the title tapped. The
// verdict is Space's, the figures the basket's, in 64 bits past what 32 would hold.
TEST_F(ServeTest, ATapIsAnsweredByTheMarkingRuleWithTheBasketsFigures) {
    // The sizes lie right around the limit of 650,000 kB: 649,998 with 1 or 2 added, one title of
    // exactly the limit, and a pair sharing update 7 that reaches it together. The two huge titles
    // make a sum that no 32-bit signed number holds.
    writeCategory(cat(), 1,
                  {makeRecord({.name = "BIG", .sizeKb = 649998, .update = 1}),
                   makeRecord({.name = "ONE", .sizeKb = 1, .update = 2}),
                   makeRecord({.name = "TWO", .sizeKb = 2, .update = 3}),
                   makeRecord({.name = "HUGE A", .sizeKb = 1500000000, .update = 4}),
                   makeRecord({.name = "HUGE B", .sizeKb = 1500000000, .update = 5}),
                   makeRecord({.name = "WHOLE CD", .sizeKb = 650000, .update = 6}),
                   makeRecord({.name = "SHARED A", .sizeKb = 10, .update = 7}),
                   makeRecord({.name = "SHARED B", .sizeKb = 649990, .update = 7})});
    Served served(cat(), inbox());
    struct Case {
        const char* what;
        std::vector<int> marks;
        int index;  // the title tapped, by its place in the file
        const char* verdict;
        std::int64_t usedKb;
        int count;
    };
    // A title fits only while the sum stays below 650,000: 649,998 + 1 is marked, 649,998 + 2 is
    // refused. Tapping title 6 brings both records with update 7, and 10 + 649,990 is exactly the
    // limit. After a refusal the figures are those of the marks as sent. Taking a mark away is
    // allowed even when the rest is still over the limit, as 1,500,000,000 is.
    const Case cases[] = {
        {"fits at 649,999", {1}, 1, "marked", 649999, 2},
        {"refused at exactly 650,000", {1}, 2, "refused", 649998, 1},
        {"refused beyond", {1, 2}, 2, "refused", 649999, 2},
        {"unmarked", {1, 2}, 1, "unmarked", 649998, 1},
        {"a title too big alone", {}, 5, "refused", 0, 0},
        {"a sum past 2^31 refuses", {4, 5}, 1, "refused", 3000000000, 2},
        {"and unmarks", {4, 5}, 3, "unmarked", 1500000000, 1},
        {"a shared update number brings its titles' kB", {}, 6, "refused", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the rows tapped here the update number is one more than the index. Row 7 breaks that
        // pattern, as it shares update 7 with row 6, and a case tapping it would need its own
        // number.
        const json title = {{"category", 1}, {"index", c.index}, {"update", c.index + 1}};
        const testing_support::HttpResult result =
            served.post("/api/order/mark", {{"marks", {{"1", c.marks}}}, {"title", title}});
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
        const json answer = json::parse(result->body);
        EXPECT_EQ(answer["verdict"], c.verdict);
        EXPECT_EQ(answer["marked"], std::string(c.verdict) == "marked");
        EXPECT_EQ(answer["usedKb"], c.usedKb);
        // The space left may be negative and is not held at zero: with 3,000,000,000 kB marked it
        // is -2,999,350,000.
        EXPECT_EQ(answer["leftKb"], order::CD_CAPACITY_KB - c.usedKb);
        EXPECT_EQ(answer["count"], c.count);
        EXPECT_EQ(answer.contains("notice"), std::string(c.verdict) == "refused");
    }

    // A title the page no longer sees where it was, or none at all.
    const json stale = {{"category", 1}, {"index", 1}, {"update", 3}};
    const json gone = {{"category", 1}, {"index", 8}, {"update", 9}};
    EXPECT_EQ(served.post("/api/order/mark", {{"title", stale}})->status, 409);
    EXPECT_EQ(served.post("/api/order/mark", {{"title", gone}})->status, 409);
    // A request without a title, or with a category outside 1 to 3, is wrong whatever the
    // catalogue holds, so it gets 400 and not 409.
    EXPECT_EQ(served.post("/api/order/mark", {{"marks", {{"1", {1}}}}})->status, 400);
    EXPECT_EQ(
        served.post("/api/order/mark", {{"title", {{"category", 4}, {"index", 0}, {"update", 1}}}})
            ->status,
        400);
}
