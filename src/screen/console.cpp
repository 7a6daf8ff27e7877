/*
 * Writes characters into a cell grid through a window and hands the grid to the display when input
 * is awaited or long work reports progress. Window edges are 1-based screen positions, both ends
 * included, while the cursor counts from 1 inside the window; between calls it stays within it,
 * which the writing code relies on. Input passes through nextEvent(), where break is caught,
 * before the waits sort it into keys, mouse presses and resizes.
 */
#include "screen/console.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "platform/io_stop.hpp"
#include "screen/keys.hpp"
#include "texts/texts.hpp"

namespace runtime {

Console::Console(Display& display, InputSource& input, Clock& clock)
    : display_(display), input_(input), clock_(clock) {
    for (Cell& cell : screen_.cells) {
        cell = Cell{' ', attr_};
    }
}

// An invalid rectangle is ignored and the old window and cursor stay. A valid one homes the cursor
// but leaves the cells as they are.
void Console::setWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > SCREEN_COLUMNS || y2 > SCREEN_ROWS || x1 > x2 || y1 > y2) {
        return;
    }
    winX1_ = x1;
    winY1_ = y1;
    winX2_ = x2;
    winY2_ = y2;
    cursorX_ = 1;
    cursorY_ = 1;
}

void Console::clearWindow() {
    const Cell blank{' ', attr_};
    for (int y = winY1_; y <= winY2_; ++y) {
        std::fill_n(&screen_.at(winX1_, y), winX2_ - winX1_ + 1, blank);
    }
    cursorX_ = 1;
    cursorY_ = 1;
}

void Console::gotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > winX2_ - winX1_ + 1 || y > winY2_ - winY1_ + 1) {
        return;
    }
    cursorX_ = x;
    cursorY_ = y;
}

// The low four bits of attr_ hold the text colour and the high ones the background: colour 14
// turns 0x17 into 0x1E.
void Console::setTextColour(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | (colour & 0x0F));
}

void Console::setTextBackground(int color) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x0F) | ((color & 0x07) << 4));
}

// Wraps as soon as the last column is filled, not at the next character. Writing the lower right
// cell therefore scrolls the window at once, and a writeLine after a full row leaves an empty row.
void Console::writeChar(char ch) {
    screen_.at(winX1_ + cursorX_ - 1, winY1_ + cursorY_ - 1) =
        Cell{static_cast<std::uint8_t>(ch), attr_};
    if (++cursorX_ > winX2_ - winX1_ + 1) {
        newLine();
    }
}

// Pads on the left, so "42" with width 5 gets three spaces first. Text longer than width is
// written whole.
void Console::writeText(std::string_view text, int width) {
    for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) {
        writeChar(' ');
    }
    // A run of characters that fits on the cursor's row is copied in one go; the row's end
    // wraps (and may scroll) as writeChar does.
    const int windowWidth = winX2_ - winX1_ + 1;
    while (!text.empty()) {
        // At least 1, as the cursor is never left past the edge, so each pass makes headway. In a
        // 40-column window with the cursor at 38, room is 3: five characters put three here and
        // two on the next row.
        const int room = windowWidth - cursorX_ + 1;
        const std::size_t n = std::min(static_cast<std::size_t>(room), text.size());
        Cell* cell = &screen_.at(winX1_ + cursorX_ - 1, winY1_ + cursorY_ - 1);
        for (std::size_t i = 0; i < n; ++i) {
            cell[i] = Cell{static_cast<std::uint8_t>(text[i]), attr_};
        }
        cursorX_ += static_cast<int>(n);
        text.remove_prefix(n);
        if (cursorX_ > windowWidth) {
            newLine();
        }
    }
}

void Console::writeNumber(std::int64_t n, int width) {
    writeText(std::to_string(n), width);
}

void Console::writeLine() {
    newLine();
}

void Console::newLine() {
    cursorX_ = 1;
    if (cursorY_ >= winY2_ - winY1_ + 1) {
        scrollWindow();
    } else {
        ++cursorY_;
    }
}

void Console::scrollWindow() {
    const int width = winX2_ - winX1_ + 1;
    // Goes from the top down, so each row is read before it is overwritten. A one-row window skips
    // the loop and is just blanked.
    for (int y = winY1_; y < winY2_; ++y) {
        std::copy_n(&screen_.at(winX1_, y + 1), width, &screen_.at(winX1_, y));
    }
    std::fill_n(&screen_.at(winX1_, winY2_), width, Cell{' ', attr_});
}

void Console::present(PresentReason reason) {
    screen_.cursorX = std::min(winX1_ + cursorX_ - 1, SCREEN_COLUMNS);
    screen_.cursorY = std::min(winY1_ + cursorY_ - 1, SCREEN_ROWS);
    display_.present(screen_, reason);
    // Taken after drawing, so the time the display needs does not count towards the throttle.
    lastPresent_ = clock_.now();
}

InputEvent Console::readEvent() {
    present(PresentReason::KeyWait);
    for (;;) {
        InputEvent event = nextEvent();
        if (!std::holds_alternative<ResizeEvent>(event)) {
            return event;
        }
        repaint();
    }
}

InputEvent Console::nextEvent() {
    InputEvent event = input_.nextEvent();
    // The work an event starts is shown once it has run for PROGRESS_INTERVAL: the grid on
    // the terminal is the one the event found, however long the event took to come.
    lastPresent_ = clock_.now();
    if (const auto* key = std::get_if<KeyEvent>(&event); key != nullptr && key->breakKey) {
        stopOnBreak();
    }
    return event;
}

namespace {

bool isButtonPress(const MouseEvent& mouse) {
    return mouse.action == MouseAction::Press && mouse.button != MouseButton::WheelUp &&
           mouse.button != MouseButton::WheelDown;
}

}  // namespace

// A special key takes two reads: KeyEvent::scan(72) gives 0 now and leaves 72 for the next
// waitForInput. Break does not get this far, since nextEvent throws on it.
std::optional<std::uint8_t> Console::takeKey(const InputEvent& event) {
    const std::optional<KeyEvent> key = keyOf(event);
    if (!key) {
        return std::nullopt;
    }
    if (key->special) {
        scanPending_ = true;
        pendingScan_ = key->second;
        return std::uint8_t{0};
    }
    return key->first;
}

std::variant<std::uint8_t, MouseEvent, ResizeEvent> Console::waitForInput(bool loop) {
    // Comes before the present and the wait, because the second half of a key already read must
    // not block. The separate flag lets any byte, 0 included, be a pending code.
    if (scanPending_) {
        scanPending_ = false;
        return pendingScan_;
    }
    present(PresentReason::KeyWait);
    for (;;) {
        const InputEvent event = nextEvent();
        if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
            // Releases are dropped in both modes, so one click answers one wait. Wheel turns also
            // arrive as presses, hence the extra test when loop is false.
            if (mouse->action == MouseAction::Press && (loop || isButtonPress(*mouse))) {
                return *mouse;
            }
        } else if (const auto* size = std::get_if<ResizeEvent>(&event)) {
            if (loop) {
                return *size;
            }
            repaint();
        } else if (const std::optional<std::uint8_t> key = takeKey(event)) {
            return *key;
        }
    }
}

std::uint8_t Console::readKey() {
    const std::variant<std::uint8_t, MouseEvent, ResizeEvent> got = waitForInput(false);
    if (const auto* key = std::get_if<std::uint8_t>(&got)) {
        return *key;
    }
    // Without loop the only other result is a button press.
    return keys::ENTER;
}

std::variant<std::uint8_t, MouseEvent, ResizeEvent> Console::readInput() {
    return waitForInput(true);
}

void Console::progress() {
    // Break is polled only when a present is due, so work that calls this often pays mostly for a
    // clock reading.
    if (clock_.now() - lastPresent_ >= PROGRESS_INTERVAL) {
        present(PresentReason::Progress);
        if (input_.breakPending()) {
            stopOnBreak();
        }
    }
}

// The text goes into the grid without being presented here; the exception then unwinds the work in
// progress.
void Console::stopOnBreak() {
    writeText(texts::BREAK);
    writeLine();
    throw BreakStop();
}

}  // namespace runtime
