#include "katalog/diagnostic.hpp"

#include <algorithm>

namespace katalog {

std::string formatDiagnostic(const Diagnostic& diagnostic) {
    std::string text = diagnostic.file;
    if (diagnostic.line != 0) {
        text += ':';
        text += std::to_string(diagnostic.line);
    }
    if (diagnostic.record != 0) {
        text += ": record " + std::to_string(diagnostic.record);
    }
    text += diagnostic.severity == Severity::Error ? ": error: " : ": warning: ";
    if (!diagnostic.field.empty()) {
        text += diagnostic.field + ": ";
    }
    text += diagnostic.message;
    return text;
}

bool hasError(const std::vector<Diagnostic>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.severity == Severity::Error; });
}

}  // namespace katalog
