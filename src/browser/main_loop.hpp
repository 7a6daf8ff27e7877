// The program's main routine: start-up, the key loop and its dispatch, and the way the
// run ends (farewell, runtime error, break), reported to whoever hosts the console.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "screen/console.hpp"

namespace browser {

struct Program;

enum class Ending { Farewell, RuntimeError, Break };

struct RunOutcome {
    int status = 0;
    Ending ending = Ending::Farewell;
    // The line the host leaves on the terminal after restoring it: " Have a nize (D)OS(2)!",
    // "Runtime error 2 at open data2a.cd." or "^C".
    std::string lastLine;
    // A line for the host to add on stderr once the terminal is restored, empty when there
    // is nothing to add: how to make a catalogue, after a start in a folder without one.
    std::string hint;
};

struct RunHooks {
    // Called at the end of every pass of the key loop (tests check invariants here).
    std::function<void(const Program&)> afterPass;
};

// Runs the whole program on the console and the files of one directory. File errors and
// break end the run here; nothing else is caught.
RunOutcome runBrowser(runtime::Console& console, runtime::FileSystem& files,
                      const RunHooks& hooks = {});

// Short enough to stay on one row of an 80-column terminal.
inline constexpr std::string_view NO_CATALOGUE_HINT =
    "korvandelis: no catalogue here; run \"katalog demo .\" or \"katalog import\"";
static_assert(NO_CATALOGUE_HINT.size() < 80);

}  // namespace browser
