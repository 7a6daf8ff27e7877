/*
 * Turns findings into printed lines and keeps a bounded list of them with exact counts. A
 * Diagnostic passes through formatDiagnostic, whose last step replaces control bytes, on its way
 * to printDiagnostics. The list holds the kept findings, a count of those dropped and a count of
 * errors over both, so hasError stays right once the limit is reached.
 */
#include "katalog/base/diagnostic.hpp"

#include <algorithm>
#include <ostream>

#include "katalog/base/code_page.hpp"
#include "katalog/base/text_output.hpp"
#include "text/cp437.hpp"

namespace katalog {

std::string withoutControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        // A length of 0 stands for a byte that starts no well-formed character; it is described on
        // its own and skipped singly, so the loop moves on and picks up the next good character.
        const std::size_t length = wellFormedUtf8Length(text);
        // A C1 control (U+0080..U+009F) steers some terminals as well, and a byte that is
        // not UTF-8 may be one to a terminal that is not.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
        if (byte < 32 || byte == 127) {
            runtime::cp437ToUtf8(text.substr(0, 1), out);
        } else if (length == 0 || c1) {
            out += describeCharacter(text.substr(0, length == 0 ? 1 : length));
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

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
    // Filtering the finished line covers file, field and message together; a newline inside one of
    // them becomes a picture, so a finding stays on one line.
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

void DiagnosticList::add(const DiagnosticList& more) {
    // The single add applies this list's own limit: with 95 kept here and 10 there, 5 are taken
    // and 5 go to notShown_.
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
        // errorCount covers dropped findings too, so the difference is the errors not shown: 45 in
        // all with 30 among the kept gives 15.
        const std::size_t shownErrors = static_cast<std::size_t>(
            std::count_if(diagnostics.begin(), diagnostics.end(),
                          [](const Diagnostic& d) { return d.severity == Severity::Error; }));
        out << "katalog: " << counted(diagnostics.notShown(), "more finding") << " not shown ("
            << diagnostics.errorCount() - shownErrors << " of them errors)\n";
    }
}

bool hasError(const std::vector<Diagnostic>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.severity == Severity::Error; });
}

bool hasError(const DiagnosticList& diagnostics) {
    return diagnostics.hasError();
}

}  // namespace katalog
