// How a presented grid reaches the terminal: the runs of cells that changed, turned into the
// fewest bytes this terminal's own control strings (its terminfo entry) allow, and sent in
// one write a frame. curses keeps the modes, the keys, suspending and leaving.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "screen/screen.hpp"
#include "screen/screen_diff.hpp"

namespace terminal {

enum class ColourMode : std::uint8_t { None, Eight, Sixteen };

class FrameWriter {
  public:
    // Reads the control strings of the terminal curses (or setupterm) has just set up; the
    // frames go to `fd`.
    FrameWriter(bool utf8, ColourMode colours, int fd);

    // Sends what brings the terminal from the last frame to the first `rows` rows of
    // `screen`, the cursor shown at the grid's cursor or hidden; the whole grid when the
    // terminal's screen is not known.
    void present(const runtime::Screen& screen, int rows, bool cursorShown);
    // Before curses writes to the terminal again: normal colours, the cursor shown and put
    // where curses last left it (0-based), and the screen taken as unknown from then on.
    void handBack(int row, int column);

  private:
    // The colours and attributes a cell asks the terminal for, in the terminal's numbers;
    // -1 is the terminal's own colour.
    struct Rendition {
        int foreground = -1;
        int background = -1;
        bool bold = false;
        bool reverse = false;
        friend bool operator==(const Rendition&, const Rendition&) = default;
    };
    enum class LineSet : std::uint8_t { Unknown, Off, On };

    [[nodiscard]] Rendition renditionOf(std::uint8_t attr) const;
    [[nodiscard]] std::string cheapestMove(int row, int column) const;
    [[nodiscard]] bool erasesAs(std::uint8_t attr) const;
    void setRendition(std::uint8_t attr);
    void setLineSet(bool on);
    void moveTo(int row, int column);
    void writeRun(const runtime::Screen& screen, const runtime::CellRun& run, int lastRow,
                  int& erasedFrom);
    void send();

    bool utf8_;
    ColourMode colours_;
    int fd_;
    struct Codes {
        std::string cup, hpa, vpa, cuf, cuf1, cub1, cud, cud1, cuu, cr, home;
        std::string sgr0, bold, rev, setaf, setab, smacs, rmacs, ech, el, clear, civis, cnorm;
        bool backColourErase = false;
        // Writing the last column of the last row scrolls the screen: auto-margins without
        // the wrap that waits for the next character (`am` without `xenl`).
        bool scrollsAtLastCell = false;
    } codes_;
    std::array<std::string, 256> glyphs_;  // what each code page 437 byte goes out as
    std::array<bool, 256> fromLineSet_{};  // drawn from the terminal's line set
    runtime::GapCost gaps_;

    // What the bytes sent so far have left on the terminal.
    runtime::Screen shown_;
    bool shownKnown_ = false;
    Rendition rendition_;
    bool renditionKnown_ = false;
    LineSet lineSet_ = LineSet::Unknown;
    bool cursorKnown_ = false;
    int cursorRow_ = 0;  // 0-based
    int cursorColumn_ = 0;
    int cursorHidden_ = -1;    // unknown
    bool handedBack_ = false;  // nothing sent since curses was last given the terminal
    std::string out_;
};

}  // namespace terminal
