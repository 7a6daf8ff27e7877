// Building test directories: a fresh temporary directory per test, catalogue records
// written field by field, category files and raw bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"

namespace testing_support {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string str() const { return path_.string(); }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

struct RecordFields {
    std::string name;
    std::string code = "CODE";
    std::int16_t disks = 1;
    std::int32_t sizeKb = 100;
    std::string cdNumber = "1";
    std::string directory = "DIR";
    std::int16_t update = 1;
};

catalogue::CdRecord makeRecord(const RecordFields& fields);

// `count` records named "TITLE 0000".., codes "C0000".., update numbers 1..count.
std::vector<catalogue::CdRecord> numberedRecords(int count, std::int32_t sizeKb = 100);

void writeRecords(const std::filesystem::path& file,
                  const std::vector<catalogue::CdRecord>& records);
// data<category>a.cd in `dir`.
void writeCategory(const std::filesystem::path& dir, int category,
                   const std::vector<catalogue::CdRecord>& records);
// All three categories with `count` numbered records each.
void writeCatalogue(const std::filesystem::path& dir, int count1, int count2 = 20, int count3 = 20);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
void writeBytes(const std::filesystem::path& file, std::string_view bytes);
std::vector<catalogue::CdRecord> readRecords(const std::filesystem::path& file);
// The records as a category file holds them.
std::vector<std::uint8_t> bytesOf(const std::vector<catalogue::CdRecord>& records);

// A text as a parameterised case's name, which gtest allows letters, digits and underscores
// in only: each other character becomes an underscore, a dot the word "Dot".
[[nodiscard]] std::string caseName(std::string_view text);

}  // namespace testing_support
