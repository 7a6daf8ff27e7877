// The 113-byte catalogue record exactly as a category file stores it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/text.hpp"

namespace catalogue {

struct CdRecord {
    runtime::Text<40> name;
    runtime::Text<8> code;
    runtime::Int16 disks;
    runtime::Int32 sizeKb;
    std::array<std::uint8_t, 4> unused{};  // carried along unchanged, read by nothing
    runtime::Text<15> cdNumber;
    runtime::Text<34> directory;
    runtime::Int16 update;
};

inline constexpr std::size_t RECORD_SIZE = 113;

static_assert(sizeof(CdRecord) == RECORD_SIZE);
static_assert(offsetof(CdRecord, code) == 41);
static_assert(offsetof(CdRecord, disks) == 50);
static_assert(offsetof(CdRecord, sizeKb) == 52);
static_assert(offsetof(CdRecord, unused) == 56);
static_assert(offsetof(CdRecord, cdNumber) == 60);
static_assert(offsetof(CdRecord, directory) == 76);
static_assert(offsetof(CdRecord, update) == 111);

}  // namespace catalogue
