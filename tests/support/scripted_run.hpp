// Runs the whole program in-process on a fixture directory with scripted keys and a
// display that keeps the grid as it was shown at every key wait.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "browser/main_loop.hpp"
#include "browser/program.hpp"
#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "screen/input_event.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"

namespace testing_support {

// The input events the terminal would hand out, in order: key bytes as the console hands them
// out (a special key is KeyEvent::scan(code)), and letters typed outside ASCII, mouse events
// and resizes.
class Keys {
  public:
    Keys() = default;
    Keys& text(std::string_view bytes);
    Keys& byte(std::uint8_t b);
    Keys& scan(std::uint8_t code);
    Keys& repeat(int times, const runtime::InputEvent& event);
    Keys& ctrlBreak();
    // A letter outside ASCII, as the locale decoded it (U+00A0 on).
    Keys& typed(char32_t codePoint);
    // A text as the terminal hands it out: ASCII as key bytes, every other character as a
    // typed letter.
    Keys& typedText(std::u32string_view text);
    // `clicks` 2 is the second press of a double-click.
    Keys& mouse(runtime::MouseButton button, runtime::MouseAction action, int column, int row,
                int clicks = 1);
    Keys& resize(int cols, int rows);
    Keys& event(const runtime::InputEvent& event);
    // One key for the title screen (and one more when poruka.dat is shown).
    Keys& start(bool withMessageFile = false);
    Keys& enter() { return byte(runtime::keys::ENTER); }
    Keys& esc() { return byte(runtime::keys::ESC); }
    Keys& up(int times = 1) {
        return repeat(times, runtime::KeyEvent::scan(runtime::keys::scan::UP));
    }
    Keys& down(int times = 1) {
        return repeat(times, runtime::KeyEvent::scan(runtime::keys::scan::DOWN));
    }
    Keys& pageUp() { return scan(runtime::keys::scan::PAGE_UP); }
    Keys& pageDown() { return scan(runtime::keys::scan::PAGE_DOWN); }
    Keys& home() { return scan(runtime::keys::scan::HOME); }
    Keys& end() { return scan(runtime::keys::scan::END); }
    Keys& f1() { return scan(runtime::keys::scan::F1); }
    Keys& del() { return scan(runtime::keys::scan::DEL); }

    [[nodiscard]] const std::vector<runtime::InputEvent>& events() const { return events_; }
    // How many of the events stand for a key, are typed letters or mouse presses, each of them
    // answering one key wait (the line editor takes every typed letter, the list every press;
    // a wait for any key passes over the wheel). A resize is not counted: the list's wait
    // hands it to the loop, which then waits once more, but every other wait takes it in.
    [[nodiscard]] std::size_t keyCount() const;

  private:
    std::vector<runtime::InputEvent> events_;
};

// One presented grid.
struct Frame {
    runtime::Screen screen;

    // Screen row y (1-based) as 80 code page 437 bytes.
    [[nodiscard]] std::string line(int y) const;
    // `length` bytes of row y from column x; a right-trimmed row when length is 0.
    [[nodiscard]] std::string text(int x, int y, int length) const;
    [[nodiscard]] std::string trimmedLine(int y) const;
    [[nodiscard]] int fg(int x, int y) const { return screen.at(x, y).foreground(); }
    [[nodiscard]] int bg(int x, int y) const { return screen.at(x, y).background(); }
    // Whether every cell of row y from x1 to x2 has these colours.
    [[nodiscard]] bool colours(int y, int x1, int x2, int foreground, int background) const;
};

// What the state of the run was at the end of a pass of the key loop.
struct StateSnapshot {
    ui::BrowseState browse;
    order::OrderState order;
    sort::SortState sort;
    search::SearchState search;
    std::int32_t recordCount = 0;  // of the category on screen
};

// A grid presented again in full, as a resize asks, after `afterWait` key waits.
struct Repaint {
    std::size_t afterWait = 0;
    Frame frame;
};

struct ScriptedRun {
    std::vector<Frame> frames;  // one per key wait, in order
    std::vector<Repaint> repaints;
    runtime::Screen finalScreen;  // the grid when the run ended
    browser::RunOutcome outcome;  // valid when the program ended by itself
    bool ranOutOfKeys = false;    // the script ended while the program waited
    std::vector<StateSnapshot> passes;
    std::uint64_t progressFrames = 0;  // grids presented during long work
    int bells = 0;                     // times the bell rang

    // The grid shown at the n-th key wait (1-based).
    [[nodiscard]] const Frame& frame(std::size_t n) const;
    [[nodiscard]] const Frame& lastFrame() const;
    [[nodiscard]] Frame finalFrame() const { return Frame{finalScreen}; }
    [[nodiscard]] const StateSnapshot& lastPass() const;
};

struct RunOptions {
    std::optional<runtime::FaultPlan> faults;
    // Done to the folder from outside just before this file call (1-based) of the run.
    std::uint64_t meddleAt = 0;
    std::function<void()> meddle;
    // Every call that would write fails with this errno, as on a read-only folder or medium.
    std::optional<int> refuseWriting;
    browser::RunHooks hooks;
    bool keepSnapshots = true;
    // The console's clock, which the waits of the run read too; the system's when none.
    runtime::Clock* clock = nullptr;
    // Where the run's file calls are noted in order (FileSystem::logOperationsTo).
    std::vector<std::string>* operationLog = nullptr;
};

// The number of the key wait (1-based) that the next key added to `keys` answers, for
// picking that frame out of the run.
[[nodiscard]] inline std::size_t nextWait(const Keys& keys) {
    return keys.keyCount() + 1;
}

ScriptedRun runScripted(const std::filesystem::path& dir, const Keys& keys,
                        const RunOptions& options = {});

// Text in code page 437 from UTF-8 literals of the screens ("┌", "»", "─"...), for
// comparing rows with the program's own texts as they are written in the tests.
std::string cp437(std::string_view utf8);

}  // namespace testing_support
