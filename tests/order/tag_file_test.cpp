// The tag file's reader for front ends that report rather than stop: what a file of each
// length gives, and a failed file step as a value with the descriptor closed again.
#include "order/tag_file.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "order/tag_codec.hpp"
#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"
#include "support/fixtures.hpp"
#include "support/tag_files.hpp"

namespace {

using testing_support::TempDir;

// The customer texts are plain here; tagBytes() turns the block into the bytes a stored file
// holds, with those texts scrambled.
order::TagBlock sampleOrder() {
    order::TagBlock block{};
    block.header = testing_support::TAG_HEADER;
    block.marks.at(3, 2) = 1;
    block.customerName = "Ivana Horvat";
    block.address = "Ilica 1";
    block.phone = "0912345";
    block.fileName = "ivana";
    return block;
}

TEST(ReadStoredTagFile, GivesTheBlockAsStoredAndHowMuchTheFileHeld) {
    const std::vector<std::uint8_t> whole = testing_support::tagBytes(sampleOrder());
    struct Case {
        const char* what;
        std::size_t length;
        std::size_t blockBytes;
    };
    // A short or empty file is not an error to this reader: it still gives a StoredTagFile, and
    // blockBytes tells how much of the block was really there. Extra bytes count in fileBytes
    // only, so 7 bytes more leave blockBytes at the full size.
    const Case cases[] = {
        {"a whole block", order::TAG_BLOCK_SIZE, order::TAG_BLOCK_SIZE},
        {"a block and 7 bytes more", order::TAG_BLOCK_SIZE + 7, order::TAG_BLOCK_SIZE},
        {"100 bytes short", order::TAG_BLOCK_SIZE - 100, order::TAG_BLOCK_SIZE - 100},
        {"an empty file", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::uint8_t> bytes = whole;
        // Cuts the stored bytes for the short cases and pads with 'x' for the long one, so surplus
        // bytes that leaked into the block would show.
        bytes.resize(c.length, 'x');
        testing_support::writeBytes(dir / "order.ta4", bytes);
        runtime::FileSystem files(dir.str());

        const auto read = order::readStoredTagFile(files, "order.ta4");

        ASSERT_TRUE(std::holds_alternative<order::StoredTagFile>(read));
        const auto& stored = std::get<order::StoredTagFile>(read);
        EXPECT_EQ(stored.blockBytes, c.blockBytes);
        EXPECT_EQ(stored.fileBytes, static_cast<std::int64_t>(c.length));
        // A file longer than the block is still whole; only missing bytes make it partial.
        EXPECT_EQ(stored.whole(), c.blockBytes == order::TAG_BLOCK_SIZE);
        std::vector<std::uint8_t> expected(
            whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.blockBytes));
        expected.resize(order::TAG_BLOCK_SIZE, 0);
        // Compares raw memory, so the struct's layout must match the file byte for byte.
        EXPECT_EQ(std::memcmp(&stored.block, expected.data(), order::TAG_BLOCK_SIZE), 0)
            << "the block as stored, zero past the file's end";
    }
    // The customer texts stay scrambled: unscrambling is the caller's step.
    TempDir dir;
    testing_support::writeBytes(dir / "order.ta4", whole);
    runtime::FileSystem files(dir.str());
    order::TagBlock block =
        std::get<order::StoredTagFile>(order::readStoredTagFile(files, "order.ta4")).block;
    order::unscrambleCustomer(block);
    EXPECT_EQ(block.customerName.str(), "Ivana Horvat");
    EXPECT_TRUE(order::hasValidChecksum(block));
}

TEST(ReadStoredTagFile, AFailedStepIsAValueAndLeavesNoDescriptorOpen) {
    TempDir dir;
    runtime::FileSystem files(dir.str());
    const auto missing = order::readStoredTagFile(files, "absent.ta4");
    ASSERT_TRUE(std::holds_alternative<runtime::IoStop>(missing));
    EXPECT_EQ(std::get<runtime::IoStop>(missing).code(), runtime::IO_FILE_NOT_FOUND);
    // The location names the failed step and the file as the caller gave it, without the folder.
    EXPECT_EQ(std::get<runtime::IoStop>(missing).location(), "open absent.ta4");

    testing_support::writeBytes(dir / "order.ta4", testing_support::tagBytes(sampleOrder()));
    // Operations: open, size, read, close. The size and the read each fail once.
    for (const std::uint64_t failing : {2U, 3U}) {
        SCOPED_TRACE(failing);
        // A fresh file system each round, so the operation count starts again from zero and no
        // earlier fault plan carries over.
        runtime::FileSystem faulty(dir.str());
        faulty.setFaultPlan({.failAt = failing, .error = 5});
        const auto read = order::readStoredTagFile(faulty, "order.ta4");
        ASSERT_TRUE(std::holds_alternative<runtime::IoStop>(read));
        EXPECT_EQ(std::get<runtime::IoStop>(read).code(), runtime::IO_ACCESS_DENIED);
        // Exactly one operation follows the failed one. With the size failing, open, size and
        // close make 3; with the read failing, open, size, read and close make 4. A leaked
        // descriptor would leave the count one lower, a retry would raise it.
        EXPECT_EQ(faulty.operationCount(), failing + 1) << "the descriptor is closed after it";
    }
}

}  // namespace
