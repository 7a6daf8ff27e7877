// The program: arguments, the host terminal around one run of the browser in the current
// directory, and the way the terminal is left when the run ends.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "browser/main_loop.hpp"
#include "runtime/console.hpp"
#include "runtime/file_system.hpp"
#include "runtime/io_stop.hpp"
#include "runtime/texts.hpp"
#include "runtime/visible_text.hpp"
#include "terminal/terminal.hpp"
#include "version.hpp"

namespace {

constexpr const char* HELP_TEXT =
    "Usage: korvandelis\n"
    "Browses the CD catalogue in the current directory (data1a.cd, data2a.cd, data3a.cd)\n"
    "on an 80 x 25 terminal. F1 in the program lists its keys; Esc ends it.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";
constexpr const char* USAGE_LINE = "usage: korvandelis [--help | --version]\n";

constexpr int STATUS_NO_TERMINAL = 1;
constexpr int STATUS_USAGE = 2;

// Kill tests slow every file operation down so that a signal lands in the middle of a sort
// or a save; the delay in microseconds comes from this variable. Not for normal use.
constexpr const char* TEST_DELAY_VARIABLE = "KORVANDELIS_TEST_OP_DELAY_US";

void applyTestDelay(runtime::FileSystem& files) {
    const char* value = std::getenv(TEST_DELAY_VARIABLE);
    if (value == nullptr || *value == '\0') {
        return;
    }
    char* end = nullptr;
    const long long micros = std::strtoll(value, &end, 10);
    if (*end == '\0' && micros > 0) {
        files.setDelayPerOperation(std::chrono::microseconds(micros));
    }
}

terminal::LeaveScreen leaveScreenFor(browser::Ending ending) {
    return ending == browser::Ending::Farewell ? terminal::LeaveScreen::Cleared
                                               : terminal::LeaveScreen::AsItWas;
}

int runOnTerminal() {
    terminal::Terminal terminal;
    try {
        runtime::FileSystem files(".");
        applyTestDelay(files);
        terminal.removeOnEndingSignal(files.workFiles());
        runtime::Console console(terminal, terminal);
        const browser::RunOutcome outcome = browser::runBrowser(console, files);
        terminal.removeOnEndingSignal(nullptr);
        terminal.leave(outcome.lastLine, leaveScreenFor(outcome.ending));
        if (!outcome.hint.empty()) {
            std::fprintf(stderr, "%s\n", outcome.hint.c_str());
        }
        return outcome.status;
    } catch (const runtime::IoStop& stop) {
        terminal.leave(stop.message(), terminal::LeaveScreen::AsItWas);
        return stop.code();
    } catch (const runtime::BreakStop&) {
        terminal.leave(std::string(runtime::texts::BREAK), terminal::LeaveScreen::AsItWas);
        return runtime::BREAK_EXIT_STATUS;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view argument = argv[1];
        if (argc == 2 && argument == "--help") {
            std::fputs(HELP_TEXT, stdout);
            return 0;
        }
        if (argc == 2 && argument == "--version") {
            std::printf("korvandelis %.*s\n", static_cast<int>(korvandelis::VERSION.size()),
                        korvandelis::VERSION.data());
            return 0;
        }
        std::fputs(USAGE_LINE, stderr);
        return STATUS_USAGE;
    }
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        std::fputs("korvandelis: needs a terminal: standard input and output must be one\n",
                   stderr);
        return STATUS_NO_TERMINAL;
    }
    std::setlocale(LC_ALL, "");
    try {
        return runOnTerminal();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvandelis: %s\n", runtime::visibleText(error.what()).c_str());
    } catch (...) {
        std::fputs("korvandelis: unexpected failure\n", stderr);
    }
    return EXIT_FAILURE;
}
