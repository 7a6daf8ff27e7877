// The code page 437 glyphs the screens are framed and marked with, and the ruled frame
// lines built from them. Which glyph a byte shows on the host is the terminal's business.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace ui {

namespace glyph {
inline constexpr char TOP_LEFT = '\xDA';      // ┌
inline constexpr char TOP_RIGHT = '\xBF';     // ┐
inline constexpr char BOTTOM_LEFT = '\xC0';   // └
inline constexpr char BOTTOM_RIGHT = '\xD9';  // ┘
inline constexpr char HORIZONTAL = '\xC4';    // ─
inline constexpr char VERTICAL = '\xB3';      // │
inline constexpr char TEE_DOWN = '\xC2';      // ┬
inline constexpr char TEE_UP = '\xC1';        // ┴
inline constexpr char MARK = '\xAF';          // »
}  // namespace glyph

// A line of `Width` characters: `left`, runs of HORIZONTAL of the given lengths with
// `junction` between them, `right`. A use checks that the runs fill the width (`filled`).
template <std::size_t Width>
class RuledLine {
  public:
    constexpr RuledLine(char left, char junction, char right, std::initializer_list<int> runs) {
        std::size_t at = 0;
        chars_[at++] = left;
        bool first = true;
        for (const int run : runs) {
            if (!first) {
                chars_[at++] = junction;
            }
            first = false;
            for (int i = 0; i < run; ++i) {
                chars_[at++] = glyph::HORIZONTAL;
            }
        }
        chars_[at++] = right;
        filled_ = at == Width;
    }
    [[nodiscard]] constexpr std::string_view view() const { return {chars_.data(), Width}; }
    [[nodiscard]] constexpr bool filled() const { return filled_; }

  private:
    std::array<char, Width> chars_{};
    bool filled_ = false;
};

}  // namespace ui
