// The program: arguments, the host terminal around one run of the browser in the catalogue's
// folder, and the way the terminal is left when the run ends.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "browser/main_loop.hpp"
#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"
#include "screen/console.hpp"
#include "terminal/terminal.hpp"
#include "text/visible_text.hpp"
#include "texts/texts.hpp"
#include "version.hpp"

namespace {

constexpr const char* HELP_TEXT =
    "Usage: korvandelis [--no-mouse] [FOLDER]\n"
    "Browses the CD catalogue in FOLDER, or in the current directory (data1a.cd, data2a.cd,\n"
    "data3a.cd), on an 80 x 25 terminal.\n"
    "Keys: arrows, Page Up, Page Down, Home, End move; 1, 2, 3 show a category; Space marks;\n"
    "X steps the sort key, Z sorts; F finds; W lists the marked titles; S saves the order,\n"
    "A saves it as, L loads one; C clears the marks; F1 help; Esc leaves.\n"
    "  --no-mouse  leave the mouse to the terminal (also KORVANDELIS_MOUSE=0)\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n"
    "The manual: man korvandelis\n";
constexpr const char* USAGE_LINE =
    "usage: korvandelis [--no-mouse] [FOLDER] | --help | --version\n";

// The environment variable that, set to 0, leaves the mouse to the terminal.
constexpr const char* MOUSE_VARIABLE = "KORVANDELIS_MOUSE";

struct Arguments {
    // The first argument that is no option of the program, named in the refusal; empty
    // when every option is known.
    std::string unknownOption;
    bool help = false;
    bool version = false;
    bool mouse = true;
    std::optional<std::string> folder;
};

// Nothing when the arguments are no valid use of the program.
std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments parsed;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "-h" || argument == "--help")) {
            parsed.help = true;
        } else if (!optionsEnded && argument == "--version") {
            parsed.version = true;
        } else if (!optionsEnded && argument == "--no-mouse") {
            parsed.mouse = false;
        } else if (optionsEnded || !argument.starts_with('-')) {
            if (parsed.folder) {
                return std::nullopt;
            }
            parsed.folder = std::string(argument);
        } else if (parsed.unknownOption.empty()) {
            parsed.unknownOption = std::string(argument);
        }
    }
    // --help and --version stand alone.
    const int alone = (parsed.help ? 1 : 0) + (parsed.version ? 1 : 0);
    if (alone > 0 && argc != 2) {
        return std::nullopt;
    }
    const char* mouse = std::getenv(MOUSE_VARIABLE);
    if (mouse != nullptr && std::string_view(mouse) == "0") {
        parsed.mouse = false;
    }
    return parsed;
}

constexpr int STATUS_NO_TERMINAL = 1;
constexpr int STATUS_CANNOT_START = 1;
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
    // The whole value has to be a positive number: 500 sets a delay, while 5ms stops at the m and
    // is ignored, as are 0 and -5.
    if (*end == '\0' && micros > 0) {
        files.setDelayPerOperation(std::chrono::microseconds(micros));
    }
}

terminal::LeaveScreen leaveScreenFor(browser::Ending ending) {
    return ending == browser::Ending::Farewell ? terminal::LeaveScreen::Cleared
                                               : terminal::LeaveScreen::AsItWas;
}

int runOnTerminal(bool mouse) {
    terminal::Terminal terminal(terminal::TerminalOptions{.mouse = mouse});
    try {
        runtime::FileSystem files(".");
        // A save cut short by kill -9 leaves its work file; its owner is gone now.
        files.removeStaleWorkFiles(runtime::replacementWorkFileOwner);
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
    const std::optional<Arguments> arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::fputs(USAGE_LINE, stderr);
        return STATUS_USAGE;
    }
    if (!arguments->unknownOption.empty()) {
        std::fprintf(stderr, "korvandelis: %s is not an option\n",
                     runtime::visibleText(arguments->unknownOption).c_str());
        return STATUS_USAGE;
    }
    if (arguments->help) {
        std::fputs(HELP_TEXT, stdout);
        return 0;
    }
    if (arguments->version) {
        std::printf("korvandelis %.*s\n", static_cast<int>(korvandelis::VERSION.size()),
                    korvandelis::VERSION.data());
        return 0;
    }
    // The run works in the folder as if started there: every file name stays relative.
    if (arguments->folder && chdir(arguments->folder->c_str()) != 0) {
        std::fprintf(stderr, "korvandelis: cannot enter the folder %s: %s\n",
                     arguments->folder->c_str(), std::strerror(errno));
        return STATUS_CANNOT_START;
    }
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        std::fputs("korvandelis: needs a terminal: standard input and output must be one\n",
                   stderr);
        return STATUS_NO_TERMINAL;
    }
    std::setlocale(LC_ALL, "");
    try {
        return runOnTerminal(arguments->mouse);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvandelis: %s\n", runtime::visibleText(error.what()).c_str());
    } catch (...) {
        std::fputs("korvandelis: unexpected failure\n", stderr);
    }
    return EXIT_FAILURE;
}
