// The text console: window, cursor, colours, writing with wrap and scroll, and reading the
// input events, or the key bytes they stand for with special keys as 0 + scan code. It draws into
// its own cell grid only and hands the grid to a Display when it waits for a key (and, throttled,
// during long work).
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/clock.hpp"
#include "screen/input_event.hpp"
#include "screen/screen.hpp"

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

    // Presents the grid, then returns the next input event; break stops the program. A
    // resize is answered here, by repainting, and not returned: a wait inside a dialog has no
    // loop of its own to hand it to.
    [[nodiscard]] InputEvent readEvent();
    // Presents the grid, then returns one key byte; a special key's scan code comes from
    // the next call without waiting. A mouse button's press counts as Enter, so a click
    // answers a wait for any key; other events that stand for no key are passed over.
    std::uint8_t readKey();
    // What the key loop reads: as readKey, but a press of a mouse button or a turn of the
    // wheel comes back as itself, and so does a resize, which the loop answers with repaint.
    // Every other wait repaints on a resize by itself.
    [[nodiscard]] std::variant<std::uint8_t, MouseEvent, ResizeEvent> readInput();

    // Presents the whole grid again, for a terminal whose contents a resize has made unknown.
    void repaint() { present(PresentReason::Repaint); }

    // Rings the bell once, at once: the grid is not presented.
    void ringBell() { display_.ringBell(); }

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
    // The one wait for a key of readKey and readInput: presents the grid, then returns a key
    // byte or a mouse button's press; with `loop` a turn of the wheel and a resize come back
    // too, without it the wheel is passed over and a resize repainted. Other events that
    // stand for no key are passed over.
    std::variant<std::uint8_t, MouseEvent, ResizeEvent> waitForInput(bool loop);
    // The key byte an event stands for, a special key's scan code kept for the next read.
    std::optional<std::uint8_t> takeKey(const InputEvent& event);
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
