// One table of orders through every front end: the terminal's program (scripted keys), the
// web server's API (in-process) and katalog order and image. Each gives the same verdict
// on whether the order fits and, where it saves, the same tag file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "katalog/image/image_plan.hpp"
#include "katalog/order/order_report.hpp"
#include "katalog/serve/api.hpp"
#include "katalog/serve/catalogue_view.hpp"
#include "order/tag_codec.hpp"
#include "platform/file_system.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "support/tag_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace serve = katalog::serve;
using nlohmann::json;
using testing_support::Keys;
using testing_support::TempDir;

struct Title {
    int category = 1;
    int update = 1;
    std::int32_t sizeKb = 100;
    bool marked = true;
};

struct Typed {
    std::string name = "Ivana Horvat";
    std::string address = "Ilica 1";
    std::string phone = "0123456";
    std::string file = "ivana";
};

struct ParityCase {
    const char* what;
    std::vector<Title> titles;
    bool fits = true;
    std::int64_t totalKb = 0;  // of the records the stored order marks
    Typed typed{};
    // The file the save writes; empty when an answer is refused and nothing is saved.
    std::string savedAs = "ivana.ta4";
};

void PrintTo(const ParityCase& c, std::ostream* out) {
    *out << c.what;
}

// Titles of a category in the order they are written; every category gets one title more
// at its end, never marked, so that no file is empty.
std::array<std::vector<catalogue::CdRecord>, 4> recordsOf(const std::vector<Title>& titles) {
    std::array<std::vector<catalogue::CdRecord>, 4> records;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const Title& t = titles[i];
        records.at(static_cast<std::size_t>(t.category))
            .push_back(
                testing_support::makeRecord({.name = "TITLE " + std::to_string(i),
                                             .code = "C",
                                             .disks = 1,
                                             .sizeKb = t.sizeKb,
                                             .cdNumber = "1",
                                             .directory = "\\T" + std::to_string(i),
                                             .update = static_cast<std::int16_t>(t.update)}));
    }
    for (int c = 1; c <= 3; ++c) {
        records.at(static_cast<std::size_t>(c))
            .push_back(testing_support::makeRecord({.name = "FILLER",
                                                    .sizeKb = 1,
                                                    .cdNumber = "1",
                                                    .directory = "\\FILLER",
                                                    .update = 4000}));
    }
    return records;
}

void writeCatalogue(const fs::path& dir, const std::vector<Title>& titles) {
    const auto records = recordsOf(titles);
    for (int c = 1; c <= 3; ++c) {
        testing_support::writeCategory(dir, c, records.at(static_cast<std::size_t>(c)));
    }
}

Keys& answer(Keys& keys, const std::string& text) {
    return keys.text(text).enter();
}

// Space on each marked title, then a key that closes a refusal box where one comes and does
// nothing on the list where none does.
Keys& markTitles(Keys& keys, const std::vector<Title>& titles) {
    std::array<int, 4> row{};
    for (const Title& t : titles) {
        const int at = row.at(static_cast<std::size_t>(t.category))++;
        if (!t.marked) {
            continue;
        }
        keys.byte(static_cast<std::uint8_t>('0' + t.category)).home().down(at).byte(' ');
        keys.byte('Q');
    }
    return keys;
}

// The four answers typed, a key for the notice that follows, and Esc to leave; a refused
// answer's notice is closed by that key and the question then left with Esc.
Keys& typeAnswers(Keys& keys, const Typed& typed) {
    answer(answer(answer(answer(keys, typed.name), typed.address), typed.phone), typed.file);
    return keys.byte(' ').esc().esc();
}

struct Verdict {
    bool fits = false;
    std::optional<std::string> file;  // the tag file's bytes, when one was saved
};

std::optional<std::string> fileIn(const fs::path& dir, const std::string& name) {
    if (name.empty() || !fs::exists(dir / name)) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes = testing_support::readBytes(dir / name);
    return std::string(bytes.begin(), bytes.end());
}

// Every .ta4 file of a folder but `except`.
std::vector<std::string> tagFilesIn(const fs::path& dir, const std::string& except = "") {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".ta4" && name != except) {
            names.push_back(name);
        }
    }
    return names;
}

Verdict terminalVerdict(const fs::path& dir, const ParityCase& c, const Keys& keys) {
    const testing_support::ScriptedRun run = testing_support::runScripted(dir, keys);
    Verdict verdict;
    verdict.fits = true;
    for (const Title& t : c.titles) {
        verdict.fits =
            verdict.fits && (!t.marked || run.passes.empty() ||
                             order::isMarked(run.lastPass().order.tag, t.update, t.category));
    }
    verdict.file = fileIn(dir, c.savedAs);
    return verdict;
}

std::string base64(const std::string& bytes) {
    static constexpr std::string_view DIGITS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16U;
        if (i + 1 < bytes.size()) {
            n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8U;
        }
        if (i + 2 < bytes.size()) {
            n |= static_cast<std::uint8_t>(bytes[i + 2]);
        }
        out += DIGITS[(n >> 18U) & 63U];
        out += DIGITS[(n >> 12U) & 63U];
        out += i + 1 < bytes.size() ? DIGITS[(n >> 6U) & 63U] : '=';
        out += i + 2 < bytes.size() ? DIGITS[n & 63U] : '=';
    }
    return out;
}

// The server over the same folder: the page's save with the case's marks and answers, over
// `base` (a loaded file's bytes) when there is one.
Verdict serverVerdict(const fs::path& dir, const ParityCase& c, const Typed& typed,
                      const std::optional<std::string>& base = std::nullopt) {
    serve::CatalogueView catalogue(std::make_unique<runtime::FileSystem>(dir.string()));
    serve::RateLimiter limiter(5);
    serve::Api api(catalogue, {}, nullptr, limiter);
    json marks = json::object();
    for (const Title& t : c.titles) {
        if (t.marked) {
            marks[std::to_string(t.category)].push_back(t.update);
        }
    }
    json body = {{"customerName", typed.name},
                 {"address", typed.address},
                 {"phone", typed.phone},
                 {"fileName", typed.file},
                 {"marks", marks}};
    if (base) {
        body["base"] = base64(*base);
    }
    const serve::ApiResponse response =
        api.handle({"POST", "/api/order/save", {}, "application/json", body.dump(), "127.0.0.1"});
    Verdict verdict;
    verdict.fits =
        response.status == 200 || response.body.find("Nema vise mjesta") == std::string::npos;
    if (response.status == 200) {
        verdict.file = response.body;
    }
    return verdict;
}

// The page's taps: each marked title in turn, with the marks the server took before it, as
// the page asks /api/order/mark. The order fits when every tap is marked.
bool pageVerdict(const fs::path& dir, const ParityCase& c) {
    serve::CatalogueView catalogue(std::make_unique<runtime::FileSystem>(dir.string()));
    serve::RateLimiter limiter(5);
    serve::Api api(catalogue, {}, nullptr, limiter);
    json marks = json::object();
    std::array<int, 4> index{};
    bool fits = true;
    for (const Title& t : c.titles) {
        const int at = index.at(static_cast<std::size_t>(t.category))++;
        if (!t.marked) {
            continue;
        }
        const json body = {
            {"marks", marks},
            {"title", {{"category", t.category}, {"index", at}, {"update", t.update}}}};
        const serve::ApiResponse response = api.handle(
            {"POST", "/api/order/mark", {}, "application/json", body.dump(), "127.0.0.1"});
        EXPECT_EQ(response.status, 200) << response.body;
        const json answer = json::parse(response.body);
        if (answer.value("marked", false)) {
            marks[std::to_string(t.category)].push_back(t.update);
        } else if (answer.value("verdict", "") == "refused") {
            fits = false;
        }
    }
    return fits;
}

// katalog order's verdict on a tag file holding the case's marks, and the image's capacity
// check on masters whose titles take exactly the catalogue's sizes (sparse files).
struct KatalogVerdict {
    bool orderFits = false;
    std::int64_t totalKb = 0;
    bool imageFits = false;
};

KatalogVerdict katalogVerdict(const fs::path& dir, const ParityCase& c, order::TagBlock block) {
    for (const Title& t : c.titles) {
        if (t.marked) {
            block.marks.at(t.update, t.category) = 1;
        }
    }
    testing_support::writeTag(dir / "check.ta4", block);
    runtime::FileSystem files(dir.string());
    katalog::DiagnosticList diagnostics;
    const auto read = katalog::readTagFile(files, "check.ta4", diagnostics);
    const auto categories = katalog::readCategories(files, diagnostics);
    EXPECT_TRUE(read && categories) << c.what;
    if (!read || !categories) {
        return {};
    }
    const katalog::OrderReport report = katalog::buildOrderReport(*read, *categories);

    std::size_t i = 0;
    for (const Title& t : c.titles) {
        const fs::path file = dir / "masters/CD1" / ("T" + std::to_string(i++)) / "f";
        fs::create_directories(file.parent_path());
        std::ofstream(file).close();
        fs::resize_file(file, static_cast<std::uintmax_t>(t.sizeKb) * 1024U);
    }
    auto masters = katalog::findMasters(dir / "masters");
    const katalog::ImagePlan plan = katalog::planImage(
        report, {"check.ta4", dir / "masters", katalog::DEFAULT_IMAGE_CAPACITY_KB}, masters);
    const bool overCapacity = std::any_of(
        plan.diagnostics.begin(), plan.diagnostics.end(),
        [](const auto& d) { return d.message.find("the titles take") != std::string::npos; });
    fs::remove_all(dir / "masters");
    return {report.fits(), report.totalKb, !overCapacity};
}

constexpr std::int32_t BIG = 2147483647;

const std::vector<ParityCase>& cases() {
    static const std::vector<ParityCase> table = {
        {"a total of 649,999 kB", {{1, 1, 600000}, {2, 1, 49999}}, true, 649999},
        {"a total of exactly 650,000 kB", {{1, 1, 600000}, {2, 1, 50000}}, false, 650000},
        {"a total of 650,001 kB", {{1, 1, 600000}, {3, 1, 50001}}, false, 650001},
        {"a title too big alone", {{1, 1, 700000}}, false, 700000},
        {"titles sharing an update number, one marked",
         {{1, 5, 100}, {1, 5, 200, false}, {1, 6, 50}},
         true,
         350},
        {"marks across the three categories",
         {{1, 1, 1000}, {2, 2, 2000}, {3, 3, 3000}, {1, 2, 10, false}},
         true,
         6000},
        {"sizes whose sum passes 2^31 and wraps to 0 in 32 bits",
         {{1, 1, BIG}, {2, 1, BIG}, {3, 1, 2}},
         false,
         4294967296},
        {"a file name with a dot", {{1, 1, 10}}, true, 10, {.file = "ana.ban"}, "ana.ta4"},
        {"a file name beginning with a dot", {{1, 1, 10}}, true, 10, {.file = ".ana"}, ""},
        {"a file name of 20 characters",
         {{1, 1, 10}},
         true,
         10,
         {.file = "abcdefghijklmnopqrst"},
         "abcdefghijklmno.ta4"},
        {"a name of 8 characters", {{1, 1, 10}}, true, 10, {.name = "Ana Anic"}},
        {"a name of 7 characters", {{1, 1, 10}}, true, 10, {.name = "Ana Ani"}, ""},
        {"a telephone of 6 characters", {{1, 1, 10}}, true, 10, {.phone = "012345"}},
        {"a telephone of 5 characters", {{1, 1, 10}}, true, 10, {.phone = "01234"}, ""},
        {"an address of 1 character", {{1, 1, 10}}, true, 10, {.address = "x"}},
        {"an empty address", {{1, 1, 10}}, true, 10, {.address = ""}, ""},
    };
    return table;
}

class OrderParity : public ::testing::TestWithParam<ParityCase> {
  protected:
    TempDir terminalDir;
    TempDir serverDir;
    TempDir katalogDir;
};

TEST_P(OrderParity, EveryFrontEndGivesTheSameVerdictAndTheSameFile) {
    const ParityCase& c = GetParam();
    for (const TempDir* dir : {&terminalDir, &serverDir, &katalogDir}) {
        writeCatalogue(dir->path(), c.titles);
    }
    Keys keys = Keys().start();
    markTitles(keys, c.titles).byte('S');
    typeAnswers(keys, c.typed);
    const Verdict terminal = terminalVerdict(terminalDir.path(), c, keys);
    const Verdict server = serverVerdict(serverDir.path(), c, c.typed);

    EXPECT_EQ(terminal.fits, c.fits) << "terminal";
    EXPECT_EQ(server.fits, c.fits) << "server";
    EXPECT_EQ(pageVerdict(serverDir.path(), c), c.fits) << "the page's taps";
    order::TagBlock block{};
    block.header = testing_support::TAG_HEADER;
    block.customerName = "Ivana Horvat";
    block.phone = "0123456";
    const KatalogVerdict katalog = katalogVerdict(katalogDir.path(), c, block);
    EXPECT_EQ(katalog.orderFits, c.fits) << "katalog order";
    EXPECT_EQ(katalog.imageFits, c.fits) << "katalog image";
    EXPECT_EQ(katalog.totalKb, c.totalKb) << "katalog order";

    if (!c.fits) {
        EXPECT_FALSE(server.file) << "the server refuses what would not fit";
        return;
    }
    EXPECT_EQ(terminal.file.has_value(), !c.savedAs.empty()) << "terminal";
    EXPECT_EQ(server.file.has_value(), !c.savedAs.empty()) << "server";
    if (c.savedAs.empty()) {
        EXPECT_TRUE(tagFilesIn(terminalDir.path()).empty());
        return;
    }
    ASSERT_TRUE(terminal.file && server.file);
    EXPECT_EQ(*terminal.file, *server.file) << "the same file from the terminal and the server";
    // The file each wrote is read by katalog order as the order it holds.
    testing_support::writeBytes(katalogDir / "saved.ta4", *server.file);
    runtime::FileSystem files(katalogDir.str());
    katalog::DiagnosticList diagnostics;
    const auto read = katalog::readTagFile(files, "saved.ta4", diagnostics);
    ASSERT_TRUE(read);
    const auto categories = katalog::readCategories(files, diagnostics);
    ASSERT_TRUE(categories);
    const katalog::OrderReport report = katalog::buildOrderReport(*read, *categories);
    EXPECT_TRUE(report.valid);
    EXPECT_EQ(report.totalKb, c.totalKb);
}

INSTANTIATE_TEST_SUITE_P(Table, OrderParity, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    }
    return name;
});

// A loaded order saved again: with new answers (A) the file holds them under the typed name,
// and with none (S on a file saved with its customer) the loaded data under its stored name;
// the server's save over the loaded file gives the same bytes.
struct LoadedCase {
    const char* what;
    std::uint8_t savedByte;
    std::uint8_t key;
    std::optional<Typed> typed;  // none: the save asks nothing, the page sends them back
    std::string savedAs;
};

TEST(OrderParityAfterALoad, TheTerminalAndTheServerWriteTheSameFile) {
    const std::vector<Title> titles = {{1, 1, 100}, {2, 3, 200}};
    const std::vector<LoadedCase> loadedCases = {
        {"new answers", 0, 'A', Typed{.name = "Ivo Ivanovic", .file = "novi"}, "novi.ta4"},
        {"no answers", 1, 'S', std::nullopt, "stari.ta4"},
    };
    for (const LoadedCase& lc : loadedCases) {
        SCOPED_TRACE(lc.what);
        order::TagBlock loaded{};
        loaded.header = testing_support::TAG_HEADER;
        loaded.marks.at(1, 1) = 1;
        loaded.marks.at(3, 2) = 1;
        loaded.customerName = "Mara Maric";
        loaded.address = "Vukovarska 5";
        loaded.phone = "555123";
        loaded.fileName = "stari";
        loaded.saved = lc.savedByte;
        const std::vector<std::uint8_t> loadedBytes = testing_support::tagBytes(loaded);
        const std::string loadedFile(loadedBytes.begin(), loadedBytes.end());

        TempDir terminalDir;
        TempDir serverDir;
        writeCatalogue(terminalDir.path(), titles);
        writeCatalogue(serverDir.path(), titles);
        testing_support::writeBytes(terminalDir / "disk.ta4", loadedFile);
        Keys keys = Keys().start().byte('L').text("disk").enter().byte(' ').byte(lc.key);
        if (lc.typed) {
            typeAnswers(keys, *lc.typed);
        } else {
            keys.byte(' ').esc();
        }
        const testing_support::ScriptedRun run =
            testing_support::runScripted(terminalDir.path(), keys);
        EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
        const std::optional<std::string> terminal = fileIn(terminalDir.path(), lc.savedAs);
        ASSERT_TRUE(terminal);
        EXPECT_EQ(*fileIn(terminalDir.path(), "disk.ta4"), loadedFile) << "the loaded file stays";

        const Typed sentBack{"Mara Maric", "Vukovarska 5", "555123", "stari"};
        const ParityCase asked{lc.what, {{1, 1, 100}, {2, 3, 200}}};
        const Verdict server =
            serverVerdict(serverDir.path(), asked, lc.typed.value_or(sentBack), loadedFile);
        ASSERT_TRUE(server.file);
        EXPECT_EQ(*terminal, *server.file);
    }
}

}  // namespace
