// Start-up: the title screen with the record counts, the initial state of a run, and the
// optional welcome text "poruka.dat".
#pragma once

namespace browser {

struct Program;

void showStartScreen(Program& program);
void showMessageFile(Program& program);

inline constexpr const char* MESSAGE_FILE = "poruka.dat";

}  // namespace browser
