// The host terminal: the only code that touches curses, termios and signals. It presents the
// console's grid on the terminal the program runs in (sending only cells that changed),
// reads the host's keys, mouse and size and hands them on as input events (a resize too, which
// the program answers by presenting its grid anew), follows suspends, and gives the terminal
// back to the shell on every way out. What a key means is key_decode's.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/work_files.hpp"
#include "screen/input_event.hpp"
#include "screen/screen.hpp"

namespace terminal {

class TerminalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How the shell finds the terminal once the program has ended: cleared, with the program's
// last line at the top, or as the shell left it, with the last line below.
enum class LeaveScreen : std::uint8_t { Cleared, AsItWas };

inline constexpr int MIN_TERMINAL_COLUMNS = 80;
inline constexpr int MIN_TERMINAL_ROWS = 24;

// What the terminal is asked to take over at the start.
struct TerminalOptions {
    // Whether the program reads the mouse; without it, the mouse stays the terminal's own
    // (its text selection, its wheel scrolling).
    bool mouse = true;
};

class Terminal final : public runtime::Display, public runtime::InputSource {
  public:
    // Takes over the terminal on standard input and output. The locale must already be set.
    // Throws TerminalError when the terminal cannot be driven.
    explicit Terminal(TerminalOptions options = {});
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void present(const runtime::Screen& screen, runtime::PresentReason reason) override;
    void ringBell() override;
    runtime::InputEvent nextEvent() override;
    bool breakPending() override;

    // Puts back the shell's terminal modes and screen. Safe to call more than once.
    void restore();
    // restore(), then writes `line` and a line end where the shell will see it.
    void leave(const std::string& line, LeaveScreen how);
    // The work files that SIGTERM and SIGHUP remove before the program ends; none until
    // this is called, none again after it is called with nothing.
    void removeOnEndingSignal(std::shared_ptr<runtime::WorkFiles> workFiles);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace terminal
