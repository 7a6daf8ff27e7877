// Fixed-layout values of the stored records: the length-prefixed text of at most N
// characters and the little-endian integer. Both are plain bytes with alignment 1.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace runtime {

static_assert(std::endian::native == std::endian::little,
              "records are read and written as raw little-endian bytes");

// One length byte and N character bytes. Only the first `length` characters count; the
// bytes after them travel with the record unchanged. A damaged length byte above N is
// read as N, so nothing outside the field is ever looked at.
template <std::size_t N>
struct Text {
    static_assert(N <= 255);
    std::uint8_t length = 0;
    std::array<char, N> chars{};

    static constexpr std::size_t capacity = N;

    [[nodiscard]] std::size_t size() const { return std::min<std::size_t>(length, N); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::string_view view() const { return {chars.data(), size()}; }
    [[nodiscard]] std::string str() const { return std::string(view()); }

    // Keeps the first N characters of a longer value; the bytes past the new length are
    // left as they were, as an assignment to a stored text does.
    void assign(std::string_view value) {
        const std::size_t n = std::min(value.size(), N);
        std::memcpy(chars.data(), value.data(), n);
        length = static_cast<std::uint8_t>(n);
    }
    Text& operator=(std::string_view value) {
        assign(value);
        return *this;
    }
    [[nodiscard]] char& at(std::size_t i) { return chars[i]; }
    [[nodiscard]] char at(std::size_t i) const { return chars[i]; }
};

template <typename T>
struct LittleEndian {
    std::array<std::uint8_t, sizeof(T)> bytes{};

    [[nodiscard]] T get() const {
        T value;
        std::memcpy(&value, bytes.data(), sizeof(T));
        return value;
    }
    void set(T value) { std::memcpy(bytes.data(), &value, sizeof(T)); }
    LittleEndian& operator=(T value) {
        set(value);
        return *this;
    }
};

using Int16 = LittleEndian<std::int16_t>;
using Int32 = LittleEndian<std::int32_t>;

static_assert(sizeof(Text<40>) == 41 && alignof(Text<40>) == 1);
static_assert(sizeof(Int16) == 2 && alignof(Int16) == 1);
static_assert(sizeof(Int32) == 4 && alignof(Int32) == 1);

// "a".."z" become "A".."Z"; every other byte is returned unchanged.
constexpr char upCase(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

}  // namespace runtime
