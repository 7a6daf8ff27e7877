/*
 * Collects findings and turns them into printable lines. A DiagnosticList keeps at most SHOWN
 * findings and only counts the rest, but its error count covers them all, so that neither the
 * summary line nor the outcome depends on the cap.
 */
#include "katalog/diagnostic.hpp"

#include <algorithm>
#include <ostream>

#include "runtime/cp437.hpp"

namespace katalog {

std::string withoutControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Without the cast, bytes from 128 up would be negative where char is signed and pass for
        // control bytes, which would break up UTF-8 letters.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 32 || byte == 127) {
            runtime::appendCp437AsUtf8(std::string_view(&ch, 1), out);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string formatDiagnostic(const Diagnostic& diagnostic) {
    std::string text = diagnostic.file;
    if (diagnostic.line != 0) {
        text += ":" + std::to_string(diagnostic.line);
    }
    if (diagnostic.record != 0) {
        text += ": record " + std::to_string(diagnostic.record);
    }
    text += diagnostic.severity == Severity::Error ? ": error: " : ": warning: ";
    if (!diagnostic.field.empty()) {
        text += diagnostic.field + ": ";
    }
    text += diagnostic.message;
    // Done last, over the whole line, so that file name, field and message are all covered. The
    // line end is left to the caller, as it would be replaced here too.
    return withoutControlBytes(text);
}

void DiagnosticList::add(Diagnostic diagnostic) {
    if (diagnostic.severity == Severity::Error) {
        ++errors_;
    }
    if (kept_.size() < SHOWN) {
        kept_.push_back(std::move(diagnostic));
    } else {
        ++notShown_;
    }
}

// Adding the kept findings one by one counts their errors again, so only the remainder is added
// below: of 5 errors in `more` with 3 kept, the loop counts 3 and the last step 2.
void DiagnosticList::add(const DiagnosticList& more) {
    for (const Diagnostic& diagnostic : more.kept_) {
        add(diagnostic);
    }
    notShown_ += more.notShown_;
    // The errors among the ones it did not keep still count.
    errors_ += more.errors_ - static_cast<std::size_t>(std::count_if(
                                  more.kept_.begin(), more.kept_.end(), [](const Diagnostic& d) {
                                      return d.severity == Severity::Error;
                                  }));
}

void printDiagnostics(const DiagnosticList& diagnostics, std::ostream& out) {
    for (const Diagnostic& diagnostic : diagnostics.shown()) {
        out << formatDiagnostic(diagnostic) << "\n";
    }
    if (diagnostics.notShown() > 0) {
        // Errors left out are all errors less those kept: 12 counted and 8 kept give 4.
        const std::size_t shownErrors = static_cast<std::size_t>(
            std::count_if(diagnostics.begin(), diagnostics.end(),
                          [](const Diagnostic& d) { return d.severity == Severity::Error; }));
        out << "katalog: " << diagnostics.notShown() << " more findings not shown ("
            << diagnostics.errorCount() - shownErrors << " of them errors)\n";
    }
}

bool hasError(const std::vector<Diagnostic>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.severity == Severity::Error; });
}

// Asks the list, not its kept findings, since an error may be among those past the cap.
bool hasError(const DiagnosticList& diagnostics) {
    return diagnostics.hasError();
}

}  // namespace katalog
