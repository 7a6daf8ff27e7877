/*
 * Plays a prepared list of input events against browser::runBrowser and gathers what happened in a
 * ScriptedRun. Keys builds the list by chained calls, ScriptedKeys hands the events out one at a
 * time, and RecordingDisplay sorts the presented grids by reason. When the list is used up, an
 * exception unwinds the program back into runScripted, which still returns what was gathered.
 * Tests then read it through Frame and ScriptedRun, with cp437 preparing expected texts.
 */
#include "support/scripted_run.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "screen/console.hpp"

namespace testing_support {

namespace {

class ScriptEnded : public std::exception {
  public:
    [[nodiscard]] const char* what() const noexcept override { return "script ended"; }
};

class ScriptedKeys : public runtime::InputSource {
  public:
    explicit ScriptedKeys(const std::vector<runtime::InputEvent>& events) : events_(events) {}
    runtime::InputEvent nextEvent() override {
        if (next_ == events_.size()) {
            throw ScriptEnded();
        }
        return events_[next_++];
    }

  private:
    // Refers to the caller's list without copying it, so the Keys object must outlive the run.
    const std::vector<runtime::InputEvent>& events_;
    std::size_t next_ = 0;
};

class RecordingDisplay : public runtime::Display {
  public:
    explicit RecordingDisplay(ScriptedRun& run) : run_(run) {}
    void present(const runtime::Screen& screen, runtime::PresentReason reason) override {
        if (reason == runtime::PresentReason::KeyWait) {
            run_.frames.push_back(Frame{screen});
        } else if (reason == runtime::PresentReason::Repaint) {
            // Kept apart from frames so that frame(n) stays the n-th key wait. A repaint after the
            // third wait is stored with the number 3.
            run_.repaints.push_back({run_.frames.size(), Frame{screen}});
        } else {
            ++run_.progressFrames;
        }
    }
    void ringBell() override { ++run_.bells; }

  private:
    ScriptedRun& run_;
};

}  // namespace

Keys& Keys::text(std::string_view bytes) {
    for (const char ch : bytes) {
        byte(static_cast<std::uint8_t>(ch));
    }
    return *this;
}

Keys& Keys::byte(std::uint8_t b) {
    events_.push_back(runtime::KeyEvent::byte(b));
    return *this;
}

Keys& Keys::scan(std::uint8_t code) {
    events_.push_back(runtime::KeyEvent::scan(code));
    return *this;
}

Keys& Keys::repeat(int times, const runtime::InputEvent& event) {
    for (int i = 0; i < times; ++i) {
        events_.push_back(event);
    }
    return *this;
}

Keys& Keys::typed(char32_t codePoint) {
    return event(runtime::TextEvent{codePoint});
}

Keys& Keys::typedText(std::u32string_view text) {
    for (const char32_t c : text) {
        if (c < 128) {
            byte(static_cast<std::uint8_t>(c));
        } else {
            typed(c);
        }
    }
    return *this;
}

Keys& Keys::mouse(runtime::MouseButton button, runtime::MouseAction action, int column, int row,
                  int clicks) {
    return event(runtime::MouseEvent{button, action, column, row, clicks});
}

Keys& Keys::resize(int cols, int rows) {
    return event(runtime::ResizeEvent{cols, rows});
}

Keys& Keys::event(const runtime::InputEvent& event) {
    events_.push_back(event);
    return *this;
}

std::size_t Keys::keyCount() const {
    // nextWait numbers frames by this count: start(), text("x") and a resize give 2, so the next
    // key answers wait 3. Mouse releases stay out. get_if gives null for other kinds of event,
    // hence the test before action is read.
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [](const runtime::InputEvent& e) {
            const auto* mouse = std::get_if<runtime::MouseEvent>(&e);
            return runtime::keyOf(e).has_value() || std::holds_alternative<runtime::TextEvent>(e) ||
                   (mouse != nullptr && mouse->action == runtime::MouseAction::Press);
        }));
}

Keys& Keys::ctrlBreak() {
    events_.push_back(runtime::KeyEvent::ctrlBreak());
    return *this;
}

Keys& Keys::start(bool withMessageFile) {
    byte(13);
    if (withMessageFile) {
        byte(13);
    }
    return *this;
}

std::string Frame::line(int y) const {
    return text(1, y, runtime::SCREEN_COLUMNS);
}

std::string Frame::text(int x, int y, int length) const {
    std::string out;
    // Columns count from 1 and reading stops at the right edge, so 10 characters asked for from
    // column 78 of 80 give 3.
    for (int i = 0; i < length && x + i <= runtime::SCREEN_COLUMNS; ++i) {
        out.push_back(static_cast<char>(screen.at(x + i, y).ch));
    }
    return out;
}

std::string Frame::trimmedLine(int y) const {
    std::string out = line(y);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

bool Frame::colours(int y, int x1, int x2, int foreground, int background) const {
    // Both ends are included; with x1 beyond x2 no cell is looked at and the answer is true.
    for (int x = x1; x <= x2; ++x) {
        if (fg(x, y) != foreground || bg(x, y) != background) {
            return false;
        }
    }
    return true;
}

const Frame& ScriptedRun::frame(std::size_t n) const {
    // Zero is refused because n - 1 would wrap around. lastFrame on a run without frames passes 0
    // and ends here too.
    if (n == 0 || n > frames.size()) {
        throw std::out_of_range("no key wait " + std::to_string(n) + " (there were " +
                                std::to_string(frames.size()) + ")");
    }
    return frames[n - 1];
}

const Frame& ScriptedRun::lastFrame() const {
    return frame(frames.size());
}

const StateSnapshot& ScriptedRun::lastPass() const {
    // Also the case when the run was made with keepSnapshots off.
    if (passes.empty()) {
        throw std::out_of_range("no pass of the key loop ran");
    }
    return passes.back();
}

ScriptedRun runScripted(const std::filesystem::path& dir, const Keys& keys,
                        const RunOptions& options) {
    ScriptedRun run;
    RecordingDisplay display(run);
    ScriptedKeys source(keys.events());
    runtime::FileSystem files(dir.string());
    if (options.faults) {
        files.setFaultPlan(*options.faults);
    }
    if (options.meddle) {
        files.meddleAt(options.meddleAt, options.meddle);
    }
    files.logOperationsTo(options.operationLog);
    if (options.refuseWriting) {
        files.refuseWriting(*options.refuseWriting);
    }
    runtime::Console console(display, source,
                             options.clock != nullptr ? *options.clock : runtime::systemClock());
    browser::RunHooks hooks;
    hooks.afterPass = [&](const browser::Program& program) {
        // The snapshot is taken before the caller's own hook, which runs whether or not snapshots
        // are kept.
        if (options.keepSnapshots) {
            run.passes.push_back(
                StateSnapshot{program.browse, program.order, program.sort, program.search,
                              catalogue::recordCount(program.catalogue, program.browse.cat)});
        }
        if (options.hooks.afterPass) {
            options.hooks.afterPass(program);
        }
    };
    // Exceptions other than ScriptEnded go on to the test. After ScriptEnded, outcome still has
    // its initial value, so ranOutOfKeys tells whether outcome means anything.
    try {
        run.outcome = browser::runBrowser(console, files, hooks);
    } catch (const ScriptEnded&) {
        run.ranOutOfKeys = true;
    }
    // Read from the console after either ending, so it can hold changes made since the last
    // recorded frame.
    run.finalScreen = console.screen();
    return run;
}

std::string cp437(std::string_view utf8) {
    struct Glyph {
        std::string_view utf8;
        char byte;
    };
    static constexpr std::array<Glyph, 10> GLYPHS = {{{"┌", '\xDA'},
                                                      {"┐", '\xBF'},
                                                      {"└", '\xC0'},
                                                      {"┘", '\xD9'},
                                                      {"─", '\xC4'},
                                                      {"│", '\xB3'},
                                                      {"┬", '\xC2'},
                                                      {"┴", '\xC1'},
                                                      {"»", '\xAF'},
                                                      {"é", '\x82'}}};
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        bool matched = false;
        for (const Glyph& glyph : GLYPHS) {
            // substr shortens itself near the end of the text, so a glyph cut off there simply
            // fails to match. A match skips the glyph's full UTF-8 length but adds one byte: the
            // three bytes of "─" become one, which keeps screen columns aligned.
            if (utf8.substr(i, glyph.utf8.size()) == glyph.utf8) {
                out.push_back(glyph.byte);
                i += glyph.utf8.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            // Bytes outside the table are copied as they are: ASCII stays itself, and an unlisted
            // multi-byte character keeps its UTF-8 bytes.
            out.push_back(utf8[i++]);
        }
    }
    return out;
}

}  // namespace testing_support
