// The sample catalogue the shop ships for trying the browser: three category files and a
// welcome text, the same bytes on every run because they come from a fixed seed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "platform/file_system.hpp"

namespace katalog {

inline constexpr int DEMO_GAMES = 400;
inline constexpr int DEMO_PROGRAMS = 600;
inline constexpr int DEMO_CD_TITLES = 150;

// What the demo writes; a folder holding any of them needs --force.
inline constexpr std::array<std::string_view, 4> DEMO_FILES = {"data1a.cd", "data2a.cd",
                                                               "data3a.cd", "poruka.dat"};

// A small generator of our own, so the sample does not change with the standard library.
struct DemoRandom {
    std::uint64_t state = 0x4b4f525641ULL;
};

std::uint32_t nextRandom(DemoRandom& random);
// A number in lo..hi, both included.
int randomBetween(DemoRandom& random, int lo, int hi);

int demoRecordCount(int category);
std::vector<catalogue::CdRecord> demoCategory(int category);
// "poruka.dat": code page 437 bytes, lines ending in CR LF.
std::string demoMessage();

// Writes data1a.cd, data2a.cd, data3a.cd and poruka.dat into the directory of `files`.
void writeDemo(runtime::FileSystem& files);

}  // namespace katalog
