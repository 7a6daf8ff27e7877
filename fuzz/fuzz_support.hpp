// Shared pieces of the fuzz targets: a working directory inside a watched outer directory,
// category files built from a few bytes of the input, the records as the disk holds them,
// and how a broken invariant ends the run (loudly, so libFuzzer keeps the input).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "order/tag_block.hpp"
#include "support/fixtures.hpp"

namespace fuzz_support {

namespace fs = std::filesystem;

[[noreturn]] inline void broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// The program runs in `work`; `outer` holds `work` and one sentinel file, and must hold
// exactly those after every run: nothing outside the working directory is touched.
class Sandbox {
  public:
    Sandbox() {
        // In memory where the host has it: the sort and the save flush every file they
        // write, and a flush to a disk costs more than the rest of a run.
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        outer_ = base / ("korv-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(outer_);
        fs::create_directories(outer_ / "work");
        testing_support::writeBytes(outer_ / SENTINEL, std::string_view("sentinel"));
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(outer_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    [[nodiscard]] fs::path work() const { return outer_ / "work"; }

    // Empties the working directory for the next run.
    void clear() const {
        for (const auto& entry : fs::directory_iterator(work())) {
            fs::remove_all(entry.path());
        }
    }

    void checkOuter() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(outer_)) {
            names.insert(entry.path().filename().string());
        }
        if (names != std::set<std::string>{"work", SENTINEL}) {
            broken("a file outside the working directory was made or removed");
        }
        const std::vector<std::uint8_t> sentinel = testing_support::readBytes(outer_ / SENTINEL);
        if (std::string(sentinel.begin(), sentinel.end()) != "sentinel") {
            broken("the file beside the working directory was changed");
        }
    }

  private:
    static constexpr const char* SENTINEL = "outside.txt";
    fs::path outer_;
};

// Takes bytes off the front of the input; zero once it is used up.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint8_t next() { return pos_ < data_.size() ? data_[pos_++] : 0; }
    [[nodiscard]] std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// `count` records with short names from a small alphabet (so sorts meet equal keys),
// sizes from tiny to larger than a CD, and update numbers distinct within the category,
// some of them outside 1..4000.
inline std::vector<catalogue::CdRecord> recordsFrom(ByteReader& bytes, int count) {
    std::vector<catalogue::CdRecord> records;
    std::uint32_t state =
        0x9E3779B9U ^ bytes.next() ^ (static_cast<std::uint32_t>(bytes.next()) << 8);
    auto random = [&state]() {
        state = state * 1664525U + 1013904223U;
        return state >> 8;
    };
    const int outOfRange = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        testing_support::RecordFields fields;
        const std::size_t length = 1 + random() % 6;
        for (std::size_t k = 0; k < length; ++k) {
            fields.name.push_back("ABab Z9"[random() % 7]);
        }
        fields.code = std::string(1, static_cast<char>('A' + random() % 3));
        fields.disks = static_cast<std::int16_t>(random() % 5);
        const std::uint32_t kind = random() % 16;
        fields.sizeKb = kind == 0 ? static_cast<std::int32_t>(300000 + random() % 400000)
                                  : static_cast<std::int32_t>(random() % 5000);
        fields.cdNumber = std::to_string(random() % 100);
        fields.directory = "D" + std::to_string(i);
        fields.update = static_cast<std::int16_t>(i + 1);
        if (i < outOfRange) {
            fields.update = static_cast<std::int16_t>(i % 2 == 0 ? 4001 + i : -i);
        }
        records.push_back(testing_support::makeRecord(fields));
    }
    return records;
}

inline std::vector<catalogue::CdRecord> recordsOnDisk(const fs::path& file) {
    std::vector<catalogue::CdRecord> records;
    std::ifstream in(file, std::ios::binary);
    catalogue::CdRecord record{};
    while (in.read(reinterpret_cast<char*>(&record), sizeof record)) {
        records.push_back(record);
    }
    return records;
}

// The whole records of a category file in byte order, and its bytes after the last one:
// what a sort must keep whatever order it leaves the records in.
struct RecordBag {
    std::vector<std::string> records;
    std::string trailing;
    friend bool operator==(const RecordBag&, const RecordBag&) = default;
};

inline RecordBag bagOf(const std::vector<std::uint8_t>& bytes) {
    RecordBag bag;
    const std::size_t whole = bytes.size() / catalogue::RECORD_SIZE * catalogue::RECORD_SIZE;
    for (std::size_t i = 0; i < whole; i += catalogue::RECORD_SIZE) {
        bag.records.emplace_back(
            bytes.begin() + static_cast<std::ptrdiff_t>(i),
            bytes.begin() + static_cast<std::ptrdiff_t>(i + catalogue::RECORD_SIZE));
    }
    std::sort(bag.records.begin(), bag.records.end());
    bag.trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
    return bag;
}

// The kilobytes of the records of the three files in `dir` that `tag` marks, in 64 bits as
// the program sums them.
inline std::int64_t markedKb(const fs::path& dir, const order::TagBlock& tag) {
    std::int64_t total = 0;
    for (int c = 1; c <= 3; ++c) {
        for (const catalogue::CdRecord& record :
             recordsOnDisk(dir / ("data" + std::to_string(c) + "a.cd"))) {
            if (order::isMarked(tag, record.update.get(), c)) {
                total += record.sizeKb.get();
            }
        }
    }
    return total;
}

}  // namespace fuzz_support
