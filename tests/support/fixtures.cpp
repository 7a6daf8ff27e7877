/*
 * Gives tests a temporary directory of their own and moves catalogue records between memory and
 * files. Records are built by makeRecord, in bulk by numberedRecords, and reach the category files
 * through writeCategory and writeRecords. A file is the plain memory image of its records, back to
 * back with no header, so readRecords can rebuild them from the output of readBytes, and bytesOf
 * gives the same image for comparing without a file.
 */
#include "support/fixtures.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korv-test-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so the string must be writable, and
    // it holds the real name only after the call succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken rights away from the directory; without the owner's rights its entries
    // could not be removed. The error_code overloads report failures through their argument, since
    // an exception leaving a destructor would end the program.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

catalogue::CdRecord makeRecord(const RecordFields& fields) {
    catalogue::CdRecord record{};
    record.name = fields.name;
    record.code = fields.code;
    record.disks = fields.disks;
    record.sizeKb = fields.sizeKb;
    record.cdNumber = fields.cdNumber;
    record.directory = fields.directory;
    record.update = fields.update;
    return record;
}

namespace {
// Built in one step: GCC 12 at -O3 warns falsely on "literal" + std::string.
std::string numbered(const char* prefix, int n) {
    // Numbers are padded to at least four digits, so 7 with prefix "C" gives "C0007". snprintf
    // never writes past the array and ends the text with a null, where the returned string stops.
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%s%04d", prefix, n);
    return text.data();
}
}  // namespace

std::vector<catalogue::CdRecord> numberedRecords(int count, std::int32_t sizeKb) {
    std::vector<catalogue::CdRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Names sort in index order up to 9999; "TITLE 10000" would sort before "TITLE 9999".
        // Fifty records share a CD number: indices 0 to 49 get "1", index 50 gets "2". The update
        // number is 16 bits wide, so it holds the sequence for counts up to 32767.
        records.push_back(makeRecord({.name = numbered("TITLE ", i),
                                      .code = numbered("C", i),
                                      .disks = 1,
                                      .sizeKb = sizeKb,
                                      .cdNumber = std::to_string(1 + i / 50),
                                      .directory = numbered("D", i),
                                      .update = static_cast<std::int16_t>(i + 1)}));
    }
    return records;
}

void writeRecords(const std::filesystem::path& file,
                  const std::vector<catalogue::CdRecord>& records) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(records.data()),
              static_cast<std::streamsize>(records.size() * sizeof(catalogue::CdRecord)));
    // A failed open also ends up here, because it sets the stream's fail state and the write then
    // does nothing.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeCategory(const std::filesystem::path& dir, int category,
                   const std::vector<catalogue::CdRecord>& records) {
    writeRecords(dir / ("data" + std::to_string(category) + "a.cd"), records);
}

void writeCatalogue(const std::filesystem::path& dir, int count1, int count2, int count3) {
    // A count of 0 still creates the category's file, with no bytes in it.
    writeCategory(dir, 1, numberedRecords(count1));
    writeCategory(dir, 2, numberedRecords(count2));
    writeCategory(dir, 3, numberedRecords(count3));
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    // These iterators take the bytes unformatted; istream_iterator would skip those that count as
    // white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<catalogue::CdRecord> readRecords(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = readBytes(file);
    // The division rounds down, so bytes after the last whole record are left out: a file of two
    // and a half records gives two.
    std::vector<catalogue::CdRecord> records(bytes.size() / sizeof(catalogue::CdRecord));
    if (!records.empty()) {
        std::memcpy(records.data(), bytes.data(), records.size() * sizeof(catalogue::CdRecord));
    }
    return records;
}

std::vector<std::uint8_t> bytesOf(const std::vector<catalogue::CdRecord>& records) {
    std::vector<std::uint8_t> bytes(records.size() * sizeof(catalogue::CdRecord));
    // An empty vector's data() may be null, which memcpy must never get.
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), records.data(), bytes.size());
    }
    return bytes;
}

std::string caseName(std::string_view text) {
    std::string name;
    for (const char ch : text) {
        if (ch == '.') {
            // Explicit ranges keep the result independent of the locale, unlike isalnum. "a.b c"
            // becomes "aDotb_c". Different texts can end up equal, as "a b" and "a-b" do, and
            // gtest needs the names within one suite to be unique.
            name += "Dot";
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                   (ch >= '0' && ch <= '9')) {
            name.push_back(ch);
        } else {
            name.push_back('_');
        }
    }
    return name;
}

}  // namespace testing_support
