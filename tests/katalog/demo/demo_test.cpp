/*
 * Builds the demo catalogue and checks that it can be repeated, keeps the limits of the records
 * and the list, and works with the rest of the program. Some tests look at the generated records
 * directly, while others write the files into a temporary directory and read them back through
 * checkCatalogue or a scripted run of the browser.
 */
#include "katalog/demo/demo.hpp"

#include <gtest/gtest.h>

#include <set>

#include "catalogue/category_files.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/check/check.hpp"
#include "order/tag_block.hpp"
#include "platform/file_system.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace katalog {
namespace {

TEST(Demo, WritesTheSameBytesOnEveryRun) {
    testing_support::TempDir first;
    testing_support::TempDir second;
    runtime::FileSystem firstFiles(first.str());
    runtime::FileSystem secondFiles(second.str());
    writeDemo(firstFiles);
    writeDemo(secondFiles);
    // Bytes are compared rather than records, so a time stamp or a random value without a fixed
    // seed in one of the files would show up here.
    for (const std::string name : {"data1a.cd", "data2a.cd", "data3a.cd", "poruka.dat"}) {
        EXPECT_EQ(testing_support::readBytes(first / name),
                  testing_support::readBytes(second / name))
            << name;
    }
}

TEST(Demo, GivesEachCategoryItsSizeAndUniqueUpdateNumbersInTheTable) {
    // Categories count from 1, so place 0 is only a filler that keeps the category number usable
    // as the index.
    const std::array<std::size_t, 4> expected = {0, 400, 600, 150};
    for (int category = 1; category <= catalogue::CATEGORY_COUNT; ++category) {
        const std::vector<catalogue::CdRecord> records = demoCategory(category);
        EXPECT_EQ(records.size(), expected[static_cast<std::size_t>(category)]);
        std::set<int> updates;
        std::set<std::string> codes;
        for (const catalogue::CdRecord& r : records) {
            updates.insert(r.update.get());
            codes.insert(r.code.str());
            EXPECT_GE(r.update.get(), 1);
            EXPECT_LE(r.update.get(), 4000);
            EXPECT_FALSE(r.name.empty());
            EXPECT_GT(r.disks.get(), 0);
            EXPECT_GT(r.sizeKb.get(), 0);
            // The size must stay strictly below the capacity; a game of exactly that size already
            // fails.
            EXPECT_LT(r.sizeKb.get(), order::CD_CAPACITY_KB);
            // The row text stays within the 80 columns of the list screen.
            EXPECT_LE(catalogue::formatRow(r).view().size(), 80U) << r.name.str();
        }
        // A set drops duplicates, so equal sizes mean that no update number, and below no code,
        // occurs twice.
        EXPECT_EQ(updates.size(), records.size());
        EXPECT_EQ(codes.size(), records.size()) << "directories would collide";
    }
}

TEST(Demo, CategoriesDifferFromEachOther) {
    EXPECT_NE(demoCategory(1)[0].name.str(), demoCategory(2)[0].name.str());
}

TEST(Demo, WelcomeTextIsPlainAsciiWithCrLfLineEnds) {
    const std::string text = demoMessage();
    ASSERT_GE(text.size(), 2U);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A line feed must directly follow a carriage return, so it cannot be the first byte.
        if (byte == '\n') {
            ASSERT_GT(i, 0U);
            EXPECT_EQ(text[i - 1], '\r');
        } else if (byte != '\r') {
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << i;
        }
    }
    EXPECT_NE(text.find("Dobro dosli"), std::string::npos);
}

TEST(Demo, PassesTheCheckWithoutAFinding) {
    testing_support::TempDir dir;
    runtime::FileSystem files(dir.str());
    writeDemo(files);
    EXPECT_TRUE(checkCatalogue(files).findings.empty());
}

TEST(Demo, OpensInTheBrowserWithItsCountsAndWelcomeText) {
    testing_support::TempDir dir;
    runtime::FileSystem files(dir.str());
    writeDemo(files);
    testing_support::Keys keys;
    keys.start(true).esc();
    const testing_support::ScriptedRun run = testing_support::runScripted(dir.path(), keys);
    // The keys must be enough to bring the run to its end before its frames are looked at.
    ASSERT_FALSE(run.ranOutOfKeys);
    const testing_support::Frame& title = run.frame(1);
    // The counts are the sizes of the three categories, 400, 600 and 150.
    EXPECT_EQ(title.trimmedLine(10), "data1...400");
    EXPECT_EQ(title.trimmedLine(11), "data2...600");
    EXPECT_EQ(title.trimmedLine(12), "data3...150");
    EXPECT_EQ(run.frame(2).trimmedLine(2), "  Dobro dosli u katalog naseg ducana!");
    // The first row of the list is the first game, and its row text fits the screen.
    const std::string firstGame = demoCategory(1)[0].name.str();
    // The row starts with one blank before the name, hence the length of the name plus 1.
    EXPECT_EQ(run.frame(3).line(5).substr(0, 1 + firstGame.size()), " " + firstGame);
}

TEST(DemoRandom, IsTheSameSequenceForTheSameSeedAndStaysInRange) {
    DemoRandom a;
    DemoRandom b;
    for (int i = 0; i < 1000; ++i) {
        // Each generator is drawn from once per pass, so the two stay in step; both ends of the
        // range, 3 and 9, are allowed values.
        const int value = randomBetween(a, 3, 9);
        ASSERT_EQ(value, randomBetween(b, 3, 9));
        ASSERT_GE(value, 3);
        ASSERT_LE(value, 9);
    }
}

}  // namespace
}  // namespace katalog
