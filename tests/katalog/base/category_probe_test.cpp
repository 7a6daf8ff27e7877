/*
 * Writes small files of known bytes into a temporary folder, asks notACategoryFile about each, and
 * compares the formatted refusal with the exact expected text. The cases separate two grounds for
 * refusal: a layout that cannot be records (a wrong size, a length byte over its maximum), and
 * well-formed records of which more than half hold impossible values. The hint in brackets, what
 * the file looks like, is part of the compared text.
 */
#include "katalog/base/category_probe.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/fixtures.hpp"
#include "support/tag_files.hpp"

namespace katalog {
namespace {

using testing_support::bytesOf;
using testing_support::numberedRecords;

// Takes the characters alone, without a terminating zero, so the byte counts in the refusals are
// the text's own length: 16 + 6 = 22 for the CSV case.
std::vector<std::uint8_t> textBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// ISO 9660 puts its first volume descriptor at sector 16, 16 * 2048 = 32768: a type byte, then
// "CD001". The 40,000 bytes reach past it and leave 111 over after 353 records, so the size is
// refused first.
std::vector<std::uint8_t> isoStart() {
    std::vector<std::uint8_t> bytes(40000, 0);
    bytes[32768] = 1;
    const std::string_view magic = "CD001";
    std::copy(magic.begin(), magic.end(), bytes.begin() + 32769);
    return bytes;
}

// The good records come first, so the first bad one is number good + 1: withBadUpdates(4, 6) must
// be reported as 6 of 10, beginning at record 5. An update of 0 lies just under the allowed
// 1..4000.
std::vector<std::uint8_t> withBadUpdates(int good, int bad) {
    std::vector<catalogue::CdRecord> records = numberedRecords(good + bad);
    for (auto i = static_cast<std::size_t>(good); i < records.size(); ++i) {
        records[i].update = 0;
    }
    return bytesOf(records);
}

struct ProbeCase {
    // A builder and not the bytes themselves: the content is made only when the case's test runs.
    const char* what;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::string refusal;  // empty: a category file
};

class CategoryProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(CategoryProbe, RefusesWhatIsNoCategoryAndSaysWhatItLooksLike) {
    testing_support::TempDir dir;
    testing_support::writeBytes(dir / "in.cd", GetParam().bytes());
    runtime::FileSystem files(dir.str());
    // The file is opened by its name within the folder, while the messages must carry the second
    // name, the one shown to the user.
    const std::optional<Diagnostic> refusal = notACategoryFile(files, "in.cd", "shop/in.cd");
    EXPECT_EQ(refusal ? formatDiagnostic(*refusal) : "", GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, CategoryProbe,
    ::testing::Values(
        ProbeCase{"category", [] { return bytesOf(numberedRecords(20)); }, ""},
        ProbeCase{"empty", [] { return std::vector<std::uint8_t>{}; }, ""},
        // Half the records broken is a category in a bad way, which check is for: no refusal.
        ProbeCase{"half_implausible", [] { return withBadUpdates(5, 5); }, ""},
        ProbeCase{"mostly_implausible", [] { return withBadUpdates(4, 6); },
                  "shop/in.cd: error: 6 of 10 records hold what no category does (record 5: "
                  "update 0 outside 1..4000): not a category file (it looks like data of another "
                  "kind)"},
        ProbeCase{"zeros", [] { return std::vector<std::uint8_t>(113 * 3, 0); },
                  "shop/in.cd: error: 3 of 3 records hold what no category does (record 1: "
                  "update 0 outside 1..4000): not a category file (it looks like data of another "
                  "kind)"},
        ProbeCase{"partial_record",
                  [] {
                      // 20 * 113 + 5 = 2,265 bytes: the 20 whole records are good, and the five
                      // left over are enough for a refusal.
                      std::vector<std::uint8_t> bytes = bytesOf(numberedRecords(20));
                      bytes.resize(bytes.size() + 5, 0);
                      return bytes;
                  },
                  "shop/in.cd: error: 2,265 bytes are not a whole number of 113-byte records: "
                  "not a category file (it looks like data of another kind)"},
        ProbeCase{"tag_file",
                  [] {
                      order::TagBlock block{};
                      block.header = std::string(testing_support::TAG_HEADER);
                      block.phone = "0123";
                      block.marks.at(1, 1) = 1;
                      return testing_support::tagBytes(block);
                  },
                  "shop/in.cd: error: 12,133 bytes are not a whole number of 113-byte records: "
                  "not a category file (it is a tag file, an order: katalog order shows it)"},
        ProbeCase{"csv_text", [] { return textBytes("name,code,disks\nA,B,1\n"); },
                  "shop/in.cd: error: 22 bytes are not a whole number of 113-byte records: not "
                  "a category file (it looks like CSV text: katalog import reads it)"},
        ProbeCase{"text_of_whole_records",
                  [] { return textBytes(std::string(113 * 2 - 1, 'r') + "\n"); },
                  "shop/in.cd: record 1: error: name: length byte 114 over its maximum 40: not "
                  "a category file (it looks like a text file)"},
        ProbeCase{"length_byte_past_the_field",
                  [] {
                      // Index 7 is record 8 in the message. One length byte over its maximum
                      // refuses the whole file, although the other 19 records are good; impossible
                      // values, by contrast, are weighed against half.
                      std::vector<catalogue::CdRecord> records = numberedRecords(20);
                      records[7].directory.length = 35;
                      return bytesOf(records);
                  },
                  "shop/in.cd: record 8: error: directory: length byte 35 over its maximum 34: "
                  "not a category file (it looks like data of another kind)"},
        ProbeCase{"disc_image", isoStart,
                  "shop/in.cd: error: 40,000 bytes are not a whole number of 113-byte records: "
                  "not a category file (it looks like an ISO 9660 disc image)"}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace katalog
