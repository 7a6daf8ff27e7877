// The text console: window, cursor, colours, writing with wrap and scroll, and reading the
// input events, or the key bytes they stand for with special keys as 0 + scan code. It draws into
// its own cell grid only and hands the grid to a Display when it waits for a key (and, throttled,
// during long work).
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "runtime/clock.hpp"
#include "runtime/input_event.hpp"
#include "runtime/screen.hpp"

namespace runtime {

class Console {
  public:
    Console(Display& display, InputSource& input, Clock& clock = systemClock());

    void setWindow(int x1, int y1, int x2, int y2);
    void clearWindow();
    void gotoXY(int x, int y);
    [[nodiscard]] int whereX() const { return cursorX_; }
    [[nodiscard]] int whereY() const { return cursorY_; }
    void setTextColour(int colour);
    void setTextBackground(int color);  // taken mod 8: 8 is black, 9 blue

    void writeChar(char ch);
    void writeText(std::string_view text, int width = 0);
    void writeNumber(std::int64_t n, int width = 0);
    void writeLine();

    // Presents the grid, then returns the next input event; break stops the program.
    [[nodiscard]] InputEvent readEvent();
    // Presents the grid, then returns one key byte; a special key's scan code comes from
    // the next call without waiting. Events that stand for no key are passed over.
    std::uint8_t readKey();

    // Long work calls this between steps: the grid is presented when it has not been for
    // PROGRESS_INTERVAL, and a pending break is noticed.
    void progress();

    [[nodiscard]] const Screen& screen() const { return screen_; }
    // The clock of the console's throttle, for the waits of the work it shows.
    [[nodiscard]] Clock& clock() const { return clock_; }

    static constexpr std::chrono::milliseconds PROGRESS_INTERVAL{50};

  private:
    void present(PresentReason reason);
    InputEvent nextEvent();
    void newLine();
    void scrollWindow();
    [[noreturn]] void stopOnBreak();

    Display& display_;
    InputSource& input_;
    Clock& clock_;
    Screen screen_;
    int winX1_ = 1, winY1_ = 1, winX2_ = SCREEN_COLUMNS, winY2_ = SCREEN_ROWS;
    int cursorX_ = 1, cursorY_ = 1;  // relative to the window
    std::uint8_t attr_ = makeAttr(7, 0);
    bool scanPending_ = false;
    std::uint8_t pendingScan_ = 0;
    Clock::TimePoint lastPresent_{};
};

}  // namespace runtime
