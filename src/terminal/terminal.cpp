#include "terminal/terminal.hpp"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/work_files.hpp"
#include "terminal/curses_keys.hpp"
#include "terminal/key_decode.hpp"
#include "terminal/mouse_decode.hpp"
#include "terminal/terminal_output.hpp"
#include "text/visible_text.hpp"
#include "texts/texts.hpp"

namespace terminal {

using runtime::InputEvent;
using runtime::KeyEvent;
using runtime::Screen;
using runtime::WorkFiles;

namespace {

// How long curses waits for the rest of an escape sequence before it takes an Esc alone.
// Over ssh the bytes of one arrow key can arrive tens of milliseconds apart; a shorter wait
// would read the arrow as Esc, which ends the program.
constexpr int ESC_DELAY_MS = 100;
constexpr wint_t ESC = 27;
constexpr const char* TOO_SMALL_NOTICE = runtime::texts::TERMINAL_TOO_SMALL.data();
// The key code the terminal gives the introducer of an SGR mouse report where the terminal's
// description knows only the older reports: the rest of the report is read here.
constexpr int SGR_MOUSE_KEY = KEY_MAX + 1;
// The buttons the program reads: presses and releases as they come, counted into clicks
// here rather than held back by curses to see whether a click follows (no click interval).
// Reports that arrive in one read curses still counts into clicks itself, a press and
// release into a click, four reports into a double-click: those are asked for too, and
// taken apart again into their presses and releases.
constexpr mmask_t MOUSE_BUTTONS =
    BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED |
    BUTTON1_TRIPLE_CLICKED | BUTTON2_PRESSED | BUTTON2_RELEASED | BUTTON2_CLICKED |
    BUTTON2_DOUBLE_CLICKED | BUTTON2_TRIPLE_CLICKED | BUTTON3_PRESSED | BUTTON3_RELEASED |
    BUTTON3_CLICKED | BUTTON3_DOUBLE_CLICKED | BUTTON3_TRIPLE_CLICKED | BUTTON4_PRESSED |
    BUTTON5_PRESSED;
// The SGR report mode, for a terminal whose description gives only the older one; one that
// does not know it ignores it and keeps to the older reports, which curses reads.
constexpr const char* SGR_MOUSE_ON = "\x1b[?1006h";
constexpr const char* SGR_MOUSE_OFF = "\x1b[?1006l";
// The ending-signal thread only waits, removes files and writes; far less than a default
// stack, which a start under a tight memory limit may not be able to map.
constexpr std::size_t ENDING_THREAD_STACK = 64 * 1024;

// ESCDELAY in milliseconds when it holds a whole number, as other curses programs read it.
int escapeDelayMs() {
    const char* value = std::getenv("ESCDELAY");
    if (value == nullptr || *value == '\0') {
        return ESC_DELAY_MS;
    }
    char* end = nullptr;
    errno = 0;
    const long ms = std::strtol(value, &end, 10);
    if (*end != '\0' || errno != 0 || ms < 0 || ms > std::numeric_limits<int>::max()) {
        return ESC_DELAY_MS;
    }
    return static_cast<int>(ms);
}

sigset_t signalSet(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : signals) {
        sigaddset(&set, sig);
    }
    return set;
}

// Signals the terminal takes in through a descriptor instead of a handler, so that each is
// dealt with between two steps of the program and never in the middle of a frame.
sigset_t steppedSignals() {
    return signalSet({SIGWINCH, SIGINT, SIGTSTP, SIGCONT});
}

// Signals that end the program wherever it is, also in the middle of long work that reads
// no keys. A thread of their own waits for them.
sigset_t endingSignals() {
    return signalSet({SIGTERM, SIGHUP});
}

// What gives the terminal back to the shell without curses: the shell's modes and the bytes
// that leave the program's screen and modes. Taken once at start, never changed.
struct ShellRestore {
    termios modes{};
    bool haveModes = false;
    std::string leaveBytes;
};

std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) {
        return {};
    }
    return value;
}

// The terminal's own string with its parameters filled in; empty where it has none.
std::string withParameter(const std::string& format, int value) {
    if (format.empty()) {
        return {};
    }
    const char* filled = tiparm(format.c_str(), value);
    return filled != nullptr ? std::string(filled) : std::string();
}

// Puts the shell's modes back and writes the leave bytes with write(2) only, so that a
// signal handler may call it.
void restoreShell(const ShellRestore& restore) {
    if (restore.haveModes) {
        tcsetattr(STDIN_FILENO, TCSANOW, &restore.modes);
    }
    const std::string& bytes = restore.leaveBytes;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Ends the program by `sig` as if nothing had caught it, after its terminal was put back:
// the default action, let through for this thread only now. Safe in a signal handler.
void raiseUncaught(int sig) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(sig);
}

// What gives the terminal back while it is the program's, for a fatal signal's handler, the
// ending-signal thread and an exit from inside curses; nothing once it is given back. Each
// of them takes it, so the terminal is restored once. A handler can reach nothing but
// static storage.
std::atomic<const ShellRestore*> takenTerminal{nullptr};
static_assert(std::atomic<const ShellRestore*>::is_always_lock_free);

void restoreTakenTerminal() {
    if (const ShellRestore* restore = takenTerminal.exchange(nullptr)) {
        restoreShell(*restore);
    }
}

// curses ends the program itself when it runs out of memory in the middle of a start.
extern "C" void restoreTakenTerminalAtExit() {
    restoreTakenTerminal();
}

// What the ending-signal thread does when a signal ends the program: the work files to
// remove, given once the files are known. It also keeps, for as long as the process lives,
// what gives the terminal back while curses takes it and once it has.
struct EndingWatch {
    std::mutex mutex;
    std::shared_ptr<WorkFiles> workFiles;
    ShellRestore starting;  // the modes and the description's leave bytes
    ShellRestore running;   // the same, with the mouse's

    void removeWorkFiles() {
        std::shared_ptr<WorkFiles> files;
        {
            const std::lock_guard guard(mutex);
            files = workFiles;
        }
        if (files) {
            files->removeAllForEnd();
        }
    }
};

// Runs on its own thread for the whole run: on SIGTERM or SIGHUP, removes the work files
// the program made, puts the terminal back and ends the program by that signal. It only
// uses its own copy of what to restore and calls that are safe while the program's thread
// goes on; the work files' guard keeps that thread from making new ones meanwhile.
void waitForEndingSignal(const std::shared_ptr<EndingWatch>& watch) {
    const sigset_t ending = endingSignals();
    int sig = 0;
    while (sigwait(&ending, &sig) != 0) {
    }
    watch->removeWorkFiles();
    restoreTakenTerminal();
    raiseUncaught(sig);
    _exit(128 + sig);
}

extern "C" void* endingThread(void* argument) {
    const std::unique_ptr<std::shared_ptr<EndingWatch>> watch(
        static_cast<std::shared_ptr<EndingWatch>*>(argument));
    waitForEndingSignal(*watch);
    return nullptr;
}

// Started before the terminal is taken, so that a start that cannot make it has nothing to
// give back; the ending signals are blocked already, and the thread inherits that.
void startEndingThread(const std::shared_ptr<EndingWatch>& watch) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, ENDING_THREAD_STACK);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* argument = new std::shared_ptr<EndingWatch>(watch);
    pthread_t thread{};
    const int error = pthread_create(&thread, &attributes, endingThread, argument);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete argument;
        throw TerminalError(std::string("cannot watch signals: ") + std::strerror(error));
    }
}

// Signals that end the program where it stands, from outside (SIGQUIT, SIGABRT) or from a
// fault of its own: the terminal is put back before the default action (a core dump) runs.
constexpr std::array<int, 6> FATAL_SIGNALS = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The work files a fatal signal's handler removes, first: a sort's files go before the
// default action, whatever the program was doing.
std::atomic<WorkFiles*> fatalWorkFiles{nullptr};
static_assert(std::atomic<WorkFiles*>::is_always_lock_free);

extern "C" void onFatalSignal(int sig) {
    if (WorkFiles* files = fatalWorkFiles.exchange(nullptr)) {
        files->removeAllFromSignal();
    }
    restoreTakenTerminal();
    raiseUncaught(sig);
}

void catchFatalSignals() {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : FATAL_SIGNALS) {
        sigaction(sig, &action, nullptr);
    }
    // A write past a file-size limit then fails with EFBIG, as a full disk does, instead of
    // ending the program in the middle of its work.
    signal(SIGXFSZ, SIG_IGN);
}

// What the common terminals send for the keys the program knows, in both cursor-key modes,
// besides what the terminal's own description says: a terminal that ignores the keypad
// mode, or runs under another TERM, must still never hand the program a stray "[" or "B".
// The keypad's Enter is among them: tmux and screen send ESC O M for it in keypad mode,
// though their descriptions name no such key, and an "M" would land in the typed text.
struct KeySequence {
    const char* bytes;
    int key;
};
constexpr std::array<KeySequence, 40> COMMON_KEY_SEQUENCES = {{
    {"\x1b[A", KEY_UP},      {"\x1bOA", KEY_UP},      {"\x1b[B", KEY_DOWN},
    {"\x1bOB", KEY_DOWN},    {"\x1b[C", KEY_RIGHT},   {"\x1bOC", KEY_RIGHT},
    {"\x1b[D", KEY_LEFT},    {"\x1bOD", KEY_LEFT},    {"\x1b[H", KEY_HOME},
    {"\x1bOH", KEY_HOME},    {"\x1b[1~", KEY_HOME},   {"\x1b[7~", KEY_HOME},
    {"\x1b[F", KEY_END},     {"\x1bOF", KEY_END},     {"\x1b[4~", KEY_END},
    {"\x1b[8~", KEY_END},    {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},
    {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},  {"\x1b[E", KEY_B2},
    {"\x1bOE", KEY_B2},      {"\x1b[Z", KEY_BTAB},    {"\x1bOP", KEY_F(1)},
    {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},    {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)},  {"\x1b[12~", KEY_F(2)},  {"\x1b[13~", KEY_F(3)},
    {"\x1b[14~", KEY_F(4)},  {"\x1b[15~", KEY_F(5)},  {"\x1b[17~", KEY_F(6)},
    {"\x1b[18~", KEY_F(7)},  {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)},
    {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)}, {"\x1b[24~", KEY_F(12)},
    {"\x1bOM", KEY_ENTER},
}};

// The terminal's own description wins where it already gives a sequence a meaning.
bool isBreak(const InputEvent& event) {
    const auto* key = std::get_if<KeyEvent>(&event);
    return key != nullptr && key->breakKey;
}

void defineCommonKeys() {
    for (const KeySequence& sequence : COMMON_KEY_SEQUENCES) {
        if (key_defined(sequence.bytes) == 0) {
            define_key(sequence.bytes, sequence.key);
        }
    }
}

}  // namespace

struct Terminal::State {
    SCREEN* screen = nullptr;
    bool active = false;
    int signalFd = -1;
    bool utf8 = false;
    bool mouse = true;  // the program reads the mouse, where the terminal reports it
    ColourMode colours = ColourMode::None;
    // Draws the grid; curses only draws the too-small notice and what it sends on leaving.
    std::optional<FrameWriter> frames;

    Screen latest;  // the grid as the program last presented it
    bool haveLatest = false;
    bool tooSmall = false;
    // A new size has been handed to the program, which has not yet had the grid drawn anew.
    bool repaintOwed = false;
    bool mouseOn = false;      // curses reports the mouse
    bool sgrMouseOwn = false;  // the SGR report mode is turned on, and read, here
    ClickCounter clicks;

    std::deque<InputEvent> pending;
    std::shared_ptr<EndingWatch> ending = std::make_shared<EndingWatch>();

    void handToCurses();
    void startMouse();
    void stopMouse();
    [[nodiscard]] HostKey sgrMouse();
    void draw();
    void showNotice();
    void updateSize();
    void redrawAll();
    void handleSignals();
    bool readKeys();
    void deliver(HostKey key);
    void deliverMouse();
    [[nodiscard]] HostKey hostKey(int got, wint_t code) const;
    void waitForInput();
    void suspend();
    [[noreturn]] void endOnSignal(int sig);
    void restore();

    // The steps of the start, each pushing onto `installed` what undoes it.
    void watchSignals();
    void takeTerminal();
    void setModes();
    void startFrames();
    void undoInstalled() noexcept;
    std::vector<std::function<void()>> installed;
};

// curses believes the terminal is as its own last update left it; the frames since have
// changed the colours and the cursor, so those go back to what curses expects, and curses
// is told to draw its next update in full.
void Terminal::State::handToCurses() {
    if (frames) {
        int row = 0;
        int column = 0;
        getyx(curscr, row, column);
        frames->handBack(row, column);
    }
    clearok(curscr, TRUE);
}

void Terminal::State::draw() {
    if (tooSmall) {
        showNotice();
        return;
    }
    if (!haveLatest || !frames) {
        return;
    }
    const int rows = std::min(LINES, runtime::SCREEN_ROWS);
    // An 80 x 24 terminal has no line 25; a cursor there is not shown at all.
    frames->present(latest, rows, latest.cursorY <= rows);
}

void Terminal::State::showNotice() {
    handToCurses();
    werase(stdscr);
    mvwaddnstr(stdscr, 0, 0, TOO_SMALL_NOTICE, std::max(COLS, 1));
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::State::updateSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS)) {
        resizeterm(size.ws_row, size.ws_col);
    }
    tooSmall = COLS < MIN_TERMINAL_COLUMNS || LINES < MIN_TERMINAL_ROWS;
}

// After a resize or a resume curses first brings the terminal back to its own modes and
// screen (a blank one); the grid is drawn over it in full.
void Terminal::State::redrawAll() {
    repaintOwed = false;
    handToCurses();
    werase(stdscr);
    wnoutrefresh(stdscr);
    doupdate();
    draw();
}

void Terminal::State::handleSignals() {
    bool resized = false;
    bool resumed = false;
    signalfd_siginfo info{};
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (static_cast<int>(info.ssi_signo)) {
            case SIGWINCH:
                resized = true;
                break;
            case SIGCONT:
                resumed = true;
                break;
            case SIGTSTP:
                suspend();
                break;
            case SIGINT:
                pending.push_back(KeyEvent::ctrlBreak());
                break;
            default:
                break;
        }
    }
    // A new size is the program's to answer: it asks for the grid again (Repaint) when its
    // wait reads the event, so the screen is drawn once, with whatever the program makes of it.
    if (resized) {
        updateSize();
        pending.emplace_back(runtime::ResizeEvent{COLS, LINES});
        repaintOwed = true;
    }
    if (resumed) {
        redrawAll();
    }
}

// The host key of what wget_wch returned; a mouse event is fetched from curses apart
// (deliverMouse).
HostKey Terminal::State::hostKey(int got, wint_t code) const {
    if (got != KEY_CODE_YES) {
        return HostKey::typed(code);
    }
    const int key = static_cast<int>(code);
    if (key == KEY_RESIZE) {
        return HostKey::resized(COLS, LINES);
    }
    return hostKeyFromCurses(key);
}

// The rest of an SGR report whose introducer curses has read: its bytes come in one write,
// so they are there or follow within the escape wait.
HostKey Terminal::State::sgrMouse() {
    std::string body;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(escapeDelayMs());
    while (body.size() < SGR_MOUSE_BODY_MAX && !sgrMouseBodyEnds(body)) {
        wint_t code = 0;
        const int got = wget_wch(stdscr, &code);
        if (got == ERR) {
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            pollfd input{STDIN_FILENO, POLLIN, 0};
            poll(&input, 1, 1);
            continue;
        }
        if (got != OK || code > 0x7f) {
            break;
        }
        body += static_cast<char>(code);
    }
    if (const auto event = sgrMouseReport(body)) {
        return HostKey::mouseEvent(*event);
    }
    return HostKey::named(HostKeyName::Unknown);
}

// Queues the events of one host key; a press is counted into clicks first.
void Terminal::State::deliver(HostKey key) {
    if (key.name == HostKeyName::Mouse) {
        key.mouse = clicks.count(key.mouse, std::chrono::steady_clock::now());
    }
    const DecodedKey decoded = decodeHostKey(key);
    for (int i = 0; i < decoded.count; ++i) {
        const InputEvent& event = decoded.events[static_cast<std::size_t>(i)];
        // Keys typed blind, while the terminal is too small to show the grid, are
        // dropped; break still ends the program, and the program still learns the size.
        if (!tooSmall || isBreak(event) || std::holds_alternative<runtime::ResizeEvent>(event)) {
            pending.push_back(event);
        }
    }
    if (decoded.action == KeyAction::Suspend) {
        suspend();
    }
}

// Every mouse event curses holds, oldest first: curses hands out the newest first, and may
// have taken several reports in with one read.
void Terminal::State::deliverMouse() {
    std::vector<MEVENT> held;
    for (MEVENT mouse{}; getmouse(&mouse) == OK;) {
        held.push_back(mouse);
    }
    std::reverse(held.begin(), held.end());
    for (const MEVENT& mouse : held) {
        for (const runtime::MouseEvent& event : mouseFromCurses(mouse.bstate, mouse.x, mouse.y)) {
            deliver(HostKey::mouseEvent(event));
        }
    }
}

// Reads every key the terminal has ready and queues the events they make. Returns whether
// there was any.
bool Terminal::State::readKeys() {
    bool any = false;
    wint_t code = 0;
    for (int got = wget_wch(stdscr, &code); got != ERR; got = wget_wch(stdscr, &code)) {
        any = true;
        if (got == KEY_CODE_YES && static_cast<int>(code) == KEY_MOUSE) {
            deliverMouse();
            continue;
        }
        if (got == KEY_CODE_YES && static_cast<int>(code) == KEY_RESIZE) {
            // resizeterm's echo of a SIGWINCH, whose event handleSignals has already queued.
            continue;
        }
        HostKey key = got == KEY_CODE_YES && static_cast<int>(code) == SGR_MOUSE_KEY
                          ? sgrMouse()
                          : hostKey(got, code);
        if (got == OK && code == ESC) {
            // curses has already waited the escape delay for what follows an Esc; a key that is
            // there now came with it, as Alt+key.
            wint_t next = 0;
            const int gotNext = wget_wch(stdscr, &next);
            const bool mouseNext =
                gotNext == KEY_CODE_YES &&
                (static_cast<int>(next) == KEY_MOUSE || static_cast<int>(next) == SGR_MOUSE_KEY);
            if (mouseNext) {
                // No Alt+mouse: the Esc is a key of its own, and the mouse's events follow it.
                deliver(key);
                if (static_cast<int>(next) == KEY_MOUSE) {
                    deliverMouse();
                } else {
                    deliver(sgrMouse());
                }
                continue;
            }
            if (gotNext != ERR) {
                key = hostKey(gotNext, next);
                key.alt = true;
            }
        }
        deliver(key);
    }
    return any;
}

void Terminal::State::waitForInput() {
    std::array<pollfd, 2> fds = {pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{signalFd, POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) {
            return;  // look again
        }
        // Anything else would only come back on the next call: waiting on it would spin.
        throw TerminalError(std::string("cannot wait for keys: ") + std::strerror(errno));
    }
    const short input = fds[0].revents;
    int available = 0;
    const bool hungUp =
        (input & (POLLHUP | POLLERR | POLLNVAL)) != 0 ||
        ((input & POLLIN) != 0 && ioctl(STDIN_FILENO, FIONREAD, &available) == 0 && available == 0);
    if (hungUp) {
        endOnSignal(SIGHUP);
    }
}

void Terminal::State::suspend() {
    handToCurses();
    stopMouse();
    endwin();
    std::fflush(stdout);
    // Stop the way the shell expects: a stop signal, let through only now, to the whole
    // process group, as the terminal's own Ctrl+Z would. The shell waits on its own child
    // only: under `make run` that is make, which must stop too for the shell to take the
    // terminal back, and `fg` then continues the group together.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    signal(SIGTSTP, SIG_DFL);
    kill(0, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    // Resumed: the shell may have left other modes and another size behind.
    reset_prog_mode();
    startMouse();
    updateSize();
    redrawAll();
    keypad(stdscr, TRUE);
}

// The terminal reports the mouse where the program wants it and the terminal's description
// says it has one.
void Terminal::State::startMouse() {
    if (!mouse || capability("kmous").empty()) {
        return;
    }
    mouseinterval(0);
    mouseOn = mousemask(MOUSE_BUTTONS, nullptr) != 0;
    if (mouseOn && sgrMouseOwn) {
        std::fputs(SGR_MOUSE_ON, stdout);
        std::fflush(stdout);
    }
}

// The mouse back to the terminal: its own selection and scrolling.
void Terminal::State::stopMouse() {
    if (!mouseOn) {
        return;
    }
    mousemask(0, nullptr);
    mouseOn = false;
    if (sgrMouseOwn) {
        std::fputs(SGR_MOUSE_OFF, stdout);
    }
    std::fflush(stdout);
}

// The program ends by a signal one way only: the ending-signal thread restores the terminal
// and raises it. This thread hands the signal (SIGTERM or SIGHUP, which that thread waits
// for) over and waits for the end.
void Terminal::State::endOnSignal(int sig) {
    kill(getpid(), sig);
    for (;;) {
        pause();
    }
}

void Terminal::State::restore() {
    if (!active) {
        return;
    }
    active = false;
    takenTerminal.store(nullptr);
    handToCurses();
    stopMouse();
    endwin();
    std::fflush(stdout);
}

namespace {

// The bytes that leave the program's screen and modes, from the terminal's own description.
std::string leaveBytesOfTerminal() {
    return capability("sgr0") + capability("cnorm") + capability("rmkx") + capability("rmcup");
}

// Refuses, before anything is written, a terminal the frames cannot be drawn on: one with
// no description, and one that cannot move the cursor (dumb, a printing terminal). Returns
// what leaves the program's screen, for a start that fails half-way into it.
std::string checkTerminalType() {
    const char* term = std::getenv("TERM");
    const std::string name = runtime::visibleText(term != nullptr ? term : "");
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        if (error == 1) {
            throw TerminalError("the terminal cannot move the cursor (TERM=" + name + ")");
        }
        throw TerminalError("no description of the terminal (TERM=" + name + ")");
    }
    const bool canMove = !capability("cup").empty() && tigetflag("hc") <= 0;
    std::string leave = leaveBytesOfTerminal();
    del_curterm(cur_term);
    if (!canMove) {
        throw TerminalError("the terminal cannot move the cursor (TERM=" + name + ")");
    }
    return leave;
}

// NO_COLOR set and not empty asks for no colours, as on a terminal without them.
bool coloursRefused() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

}  // namespace

// Before anything is written: the terminal's type, the shell's modes, the signals taken in
// through a descriptor and the thread that waits for the ending ones.
void Terminal::State::watchSignals() {
    ShellRestore& shell = ending->starting;
    shell.leaveBytes = checkTerminalType();
    shell.haveModes = tcgetattr(STDIN_FILENO, &shell.modes) == 0;
    const sigset_t stepped = steppedSignals();
    const sigset_t endingSet = endingSignals();
    sigprocmask(SIG_BLOCK, &stepped, nullptr);
    sigprocmask(SIG_BLOCK, &endingSet, nullptr);
    signalFd = signalfd(-1, &stepped, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        throw TerminalError(std::string("cannot watch signals: ") + std::strerror(errno));
    }
    installed.push_back([this] {
        close(signalFd);
        signalFd = -1;
    });
    startEndingThread(ending);
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    catchFatalSignals();
    static const bool atExit = std::atexit(restoreTakenTerminalAtExit) == 0;
    (void)atExit;
}

// curses takes the terminal: from here a start that fails gives it back before the error
// is told.
void Terminal::State::takeTerminal() {
    takenTerminal.store(&ending->starting);
    // curses may have taken the screen and the modes before it ran out of memory.
    installed.push_back(restoreTakenTerminal);
    screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        const char* term = std::getenv("TERM");
        throw TerminalError("cannot drive the terminal (TERM=" +
                            runtime::visibleText(term != nullptr ? term : "") + ")");
    }
    installed.push_back([this] {
        delscreen(screen);
        screen = nullptr;
    });
    active = true;
    installed.push_back([this] { restore(); });
}

void Terminal::State::setModes() {
    // curses put in handlers of its own where none were; the signals that matter come in
    // through the descriptor, and a stop must stop.
    signal(SIGTSTP, SIG_DFL);
    raw();  // Ctrl+C and Ctrl+Z arrive as keys, Ctrl+S and Ctrl+Q too (no flow control)
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    defineCommonKeys();
    intrflush(stdscr, FALSE);
    nodelay(stdscr, TRUE);
    set_escdelay(escapeDelayMs());
    if (has_colors() && !coloursRefused()) {
        start_color();
        colours = COLORS >= 16 ? ColourMode::Sixteen : ColourMode::Eight;
    }
    const std::string mouseReports = capability("kmous");
    sgrMouseOwn = mouse && !mouseReports.empty() &&
                  mouseReports.find(SGR_MOUSE_INTRODUCER.substr(1)) == std::string::npos;
    if (sgrMouseOwn) {
        define_key(SGR_MOUSE_INTRODUCER.data(), SGR_MOUSE_KEY);
    }
    startMouse();
    def_prog_mode();
}

// The frames, what gives the terminal back while it runs, and the first frame.
void Terminal::State::startFrames() {
    frames.emplace(utf8, colours, STDOUT_FILENO);
    const ShellRestore& shell = ending->starting;
    ShellRestore& running = ending->running;
    running.modes = shell.modes;
    running.haveModes = shell.haveModes;
    running.leaveBytes = capability("sgr0") + capability("cnorm") + capability("rmkx");
    if (mouseOn) {
        // What curses sends to end the reports: the description's own string where it has
        // one, else xterm's, as curses itself falls back to.
        const std::string reports = capability("XM");
        running.leaveBytes +=
            reports.empty() ? std::string("\x1b[?1000l") : withParameter(reports, 0);
        if (sgrMouseOwn) {
            running.leaveBytes += SGR_MOUSE_OFF;
        }
    }
    running.leaveBytes += capability("rmcup");
    takenTerminal.store(&running);
    updateSize();
    redrawAll();
}

void Terminal::State::undoInstalled() noexcept {
    while (!installed.empty()) {
        const std::function<void()> undo = std::move(installed.back());
        installed.pop_back();
        undo();
    }
}

// Each step of the start pushes what undoes it, so that a start failing at any step, and
// the end of the run, undo exactly what was done, in reverse.
Terminal::Terminal(TerminalOptions options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.mouse = options.mouse;
    try {
        s.watchSignals();
        s.takeTerminal();
        s.setModes();
        s.startFrames();
    } catch (...) {
        s.undoInstalled();
        throw;
    }
}

Terminal::~Terminal() {
    state_->undoInstalled();
}

void Terminal::present(const Screen& screen, runtime::PresentReason reason) {
    State& s = *state_;
    s.handleSignals();
    s.latest = screen;
    s.haveLatest = true;
    // Long work reads no events until it ends: a resize during it is drawn here and now.
    if (reason == runtime::PresentReason::Repaint ||
        (reason == runtime::PresentReason::Progress && s.repaintOwed)) {
        s.redrawAll();
    } else {
        s.draw();
    }
}

void Terminal::ringBell() {
    // Between frames, so the frame's one write stays one.
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, "\a", 1);
}

InputEvent Terminal::nextEvent() {
    State& s = *state_;
    for (;;) {
        if (!s.pending.empty()) {
            const InputEvent event = s.pending.front();
            s.pending.pop_front();
            return event;
        }
        s.handleSignals();
        if (!s.pending.empty() || s.readKeys()) {
            continue;
        }
        s.waitForInput();
    }
}

bool Terminal::breakPending() {
    State& s = *state_;
    s.handleSignals();
    s.readKeys();
    const auto found = std::find_if(s.pending.begin(), s.pending.end(), isBreak);
    if (found == s.pending.end()) {
        return false;
    }
    s.pending.erase(s.pending.begin(), found + 1);
    return true;
}

void Terminal::restore() {
    state_->restore();
}

void Terminal::removeOnEndingSignal(std::shared_ptr<WorkFiles> workFiles) {
    const std::lock_guard guard(state_->ending->mutex);
    fatalWorkFiles.store(workFiles.get());
    state_->ending->workFiles = std::move(workFiles);
}

void Terminal::leave(const std::string& line, LeaveScreen how) {
    restore();
    if (how == LeaveScreen::Cleared) {
        const char* clear = tigetstr("clear");
        if (clear != nullptr && reinterpret_cast<std::intptr_t>(clear) != -1) {
            tputs(clear, 1, [](int ch) { return std::putchar(ch); });
        }
    }
    std::fputs(line.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace terminal
