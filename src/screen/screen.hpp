// The in-memory 80x25 cell grid that every drawing lands in, its size as a value, and the
// seam to the outside that presents it. Nothing here knows about any real terminal.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <array>
#include <cstdint>

namespace runtime {

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;

// The size of a grid in character cells.
struct GridSize {
    int cols = 0;
    int rows = 0;
    friend bool operator==(const GridSize&, const GridSize&) = default;
};

// The grid every screen of the program is drawn for.
inline constexpr GridSize SCREEN_SIZE{SCREEN_COLUMNS, SCREEN_ROWS};

// One character cell: a code page 437 byte and its colours (foreground 0..15 in the low
// nibble, background 0..7 in the high one).
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;

    [[nodiscard]] int foreground() const { return attr & 0x0F; }
    [[nodiscard]] int background() const { return (attr >> 4) & 0x07; }
    friend bool operator==(const Cell&, const Cell&) = default;
};

constexpr std::uint8_t makeAttr(int foreground, int background) {
    return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
}

struct Screen {
    std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells{};
    int cursorX = 1;  // 1-based screen column of the cursor
    int cursorY = 1;  // 1-based screen row of the cursor

    [[nodiscard]] Cell& at(int x, int y) { return cells[(y - 1) * SCREEN_COLUMNS + (x - 1)]; }
    [[nodiscard]] const Cell& at(int x, int y) const {
        return cells[(y - 1) * SCREEN_COLUMNS + (x - 1)];
    }
};

// Why a grid is being presented: the program is about to wait for a key, or long work is
// running and the grid has not been shown for a while.
// Why the grid is presented: a wait for a key, long work showing how far it is, or a new
// size of the terminal, whose contents are then unknown and are drawn again in full.
enum class PresentReason : std::uint8_t { KeyWait, Progress, Repaint };

class Display {
  public:
    virtual ~Display() = default;
    virtual void present(const Screen& screen, PresentReason reason) = 0;
    // Rings the terminal's bell once: a typed character was refused.
    virtual void ringBell() {}
};

}  // namespace runtime
