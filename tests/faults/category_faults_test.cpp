// The category file on screen taken away under the browser at every file call of Z and of
// a page read (End and Home over a category larger than a record file's buffer): removed,
// made unreadable (a folder in its place: the tests run as root, whom no mode keeps out),
// cut short in place, or replaced by a shorter file as an import does. None of these ends
// the run: no work file of the sort stays, a notice says what happened, the list is drawn
// within what is left, and the marks and the customer's answers stay, so that a later S
// writes the same tag file as a run without the meddling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "faults/fault_runs.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "texts/texts.hpp"

namespace {

namespace fs = std::filesystem;
namespace texts = runtime::texts;
using testing_support::Keys;
using testing_support::readBytes;
using testing_support::TempDir;

constexpr int LARGE = 1500;
constexpr int NOTICE_ROW = 11;  // the text's row in a box drawn at row 10
constexpr const char* TAG_FILE = "ivana.ta4";

enum class Meddling { Removed, Unreadable, Shortened, Replaced };

struct MeddleCase {
    std::string_view label;
    Meddling meddling;
    // The notices that may tell it: the file's own state, or the sort's where the sort was
    // the one to meet it.
    std::vector<std::string_view> notices;
};

void PrintTo(const MeddleCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<MeddleCase> meddleCases() {
    return {
        {"Removed", Meddling::Removed, {texts::CATEGORY_MISSING}},
        {"Unreadable", Meddling::Unreadable, {texts::CATEGORY_UNREADABLE}},
        {"Shortened",
         Meddling::Shortened,
         {texts::CATEGORY_CHANGED, texts::SORT_AGAIN, texts::SORT_FAILED}},
        // As an import puts a category in place: a new file of ten records renamed over it.
        {"Replaced", Meddling::Replaced, {texts::SORT_AGAIN}},
    };
}

struct CommandCase {
    std::string_view label;
    Keys command;
    std::size_t passes;  // of the key loop: a special key takes two, its 0 and its code
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<CommandCase> commandCases() {
    return {{"Z", Keys().text("z"), 1}, {"PageRead", Keys().end().home(), 4}};
}

// Three marks, the command, a key for a notice it may show, then S with its answers and a
// key for its notice.
Keys script(const Keys& command) {
    Keys keys = Keys().start().text(" ").down().text(" ").down().text(" ");
    for (const runtime::InputEvent& event : command.events()) {
        keys.event(event);
    }
    keys.text("0S");
    for (const std::string_view answer : {"Ivana Horvat", "Ilica 1", "0912345", "ivana"}) {
        keys.text(answer).enter();
    }
    return keys.enter().esc().esc();
}

std::function<void()> meddler(const fs::path& file, Meddling meddling) {
    return [file, meddling] {
        switch (meddling) {
            case Meddling::Removed:
                fs::remove(file);
                break;
            case Meddling::Unreadable:
                fs::remove(file);
                fs::create_directory(file);
                break;
            case Meddling::Shortened:
                // Ten whole records and half of one.
                fs::resize_file(file, 10 * 113 + 56);
                break;
            case Meddling::Replaced: {
                const fs::path fresh = file.string() + ".new";
                testing_support::writeBytes(
                    fresh, testing_support::bytesOf(testing_support::numberedRecords(10)));
                fs::rename(fresh, file);
                break;
            }
        }
    };
}

std::string noticeOf(const testing_support::ScriptedRun& run) {
    for (const testing_support::Frame& frame : run.frames) {
        const std::string row = frame.trimmedLine(NOTICE_ROW);
        for (const std::string_view text :
             {texts::CATEGORY_MISSING, texts::CATEGORY_UNREADABLE, texts::CATEGORY_CHANGED,
              texts::SORT_AGAIN, texts::SORT_FAILED}) {
            if (row.find(text) != std::string::npos) {
                return std::string(text);
            }
        }
    }
    return {};
}

class CategoryFaults : public ::testing::TestWithParam<std::tuple<CommandCase, MeddleCase>> {};

TEST_P(CategoryFaults, NoneEndsTheRunOrLosesTheOrder) {
    const auto& [command, meddle] = GetParam();
    const Keys keys = script(command.command);
    // The passes before the command's: three marks and two moves, each move two passes.
    const std::size_t before = 7;
    std::vector<std::uint8_t> cleanTag;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    {
        TempDir clean;
        testing_support::writeCatalogue(clean.path(), LARGE, 20, 20);
        const fault_runs::PassCounts counts = fault_runs::countPasses(clean.path(), keys);
        ASSERT_EQ(counts.run.outcome.ending, browser::Ending::Farewell);
        ASSERT_GT(counts.afterPass.size(), before + command.passes);
        first = counts.afterPass[before - 1] + 1;
        last = counts.afterPass[before - 1 + command.passes];
        cleanTag = readBytes(clean / TAG_FILE);
    }
    ASSERT_GE(last, first + 1) << "the command should reach the disk more than once";

    int told = 0;
    for (std::uint64_t at = first; at <= last; ++at) {
        SCOPED_TRACE("meddled before call " + std::to_string(at));
        TempDir dir;
        testing_support::writeCatalogue(dir.path(), LARGE, 20, 20);
        testing_support::RunOptions options;
        options.meddleAt = at;
        options.meddle = meddler(dir / "data1a.cd", meddle.meddling);
        const testing_support::ScriptedRun run =
            testing_support::runScripted(dir.path(), keys, options);
        ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
        EXPECT_EQ(run.outcome.status, 0);
        // The customer's order is whole: the same tag file as without the meddling.
        EXPECT_EQ(readBytes(dir / TAG_FILE), cleanTag);
        // A file removed just before the sort's rename is the sorted one again.
        std::set<std::string> left = fault_runs::entriesOf(dir.path());
        if (meddle.meddling == Meddling::Removed) {
            left.insert("data1a.cd");
        }
        const std::set<std::string> expected = {"data1a.cd", "data2a.cd", "data3a.cd", TAG_FILE};
        EXPECT_EQ(left, expected) << "no work file stays";
        const std::string notice = noticeOf(run);
        if (!notice.empty()) {
            ++told;
            EXPECT_NE(std::find(meddle.notices.begin(), meddle.notices.end(), notice),
                      meddle.notices.end())
                << notice;
        }
        // The list after the command is drawn within the records the category has now.
        for (const testing_support::StateSnapshot& snapshot : run.passes) {
            EXPECT_LE(snapshot.browse.list.top + snapshot.browse.list.row - 1,
                      std::max(snapshot.recordCount - 1, 0));
        }
    }
    // A page read goes through the descriptor opened at the start, which still reads a file
    // removed or replaced under it as it was: only a file cut short has anything to tell.
    if (command.label == "Z" || meddle.meddling == Meddling::Shortened) {
        EXPECT_GT(told, 0) << "no meddling was ever told";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CategoryFaults,
                         ::testing::Combine(::testing::ValuesIn(commandCases()),
                                            ::testing::ValuesIn(meddleCases())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::string(std::get<1>(info.param).label);
                         });

}  // namespace
