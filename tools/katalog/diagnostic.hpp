// One finding of the tool about its input, and the one-line form in which it is printed:
// "games.csv:3: error: name: ..." or "data1a.cd: record 7: warning: ...".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace katalog {

enum class Severity { Warning, Error };

struct Diagnostic {
    Severity severity = Severity::Error;
    std::string file;
    std::size_t line = 0;    // 1-based line of a text input, 0 for none
    std::size_t record = 0;  // 1-based record of a record file, 0 for none
    std::string field;       // column or field name, empty for none
    std::string message;
};

std::string formatDiagnostic(const Diagnostic& diagnostic);
bool hasError(const std::vector<Diagnostic>& diagnostics);

}  // namespace katalog
