// One finding of the tool about its input, the one-line form in which it is printed
// ("games.csv:3: error: name: ..." or "data1a.cd: record 7: warning: ..."), and the list
// that keeps the first hundred of a run and counts the rest, so a broken file of millions
// of rows costs neither memory nor a screen of millions of lines.
#pragma once

#include <cstddef>
#include <iosfwd>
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

// Control bytes of the file name or the message (from a hostile file name or field) are
// shown as their code page pictures, so a diagnostic can never steer the terminal.
std::string formatDiagnostic(const Diagnostic& diagnostic);

class DiagnosticList {
  public:
    static constexpr std::size_t SHOWN = 100;

    void add(Diagnostic diagnostic);
    void add(const DiagnosticList& more);

    [[nodiscard]] bool hasError() const { return errors_ > 0; }
    [[nodiscard]] std::size_t errorCount() const { return errors_; }
    [[nodiscard]] std::size_t total() const { return kept_.size() + notShown_; }
    [[nodiscard]] std::size_t notShown() const { return notShown_; }
    [[nodiscard]] const std::vector<Diagnostic>& shown() const { return kept_; }
    std::vector<Diagnostic>& shown() { return kept_; }

    // The kept ones, as a vector of them reads.
    [[nodiscard]] std::size_t size() const { return kept_.size(); }
    [[nodiscard]] bool empty() const { return kept_.empty(); }
    [[nodiscard]] const Diagnostic& operator[](std::size_t i) const { return kept_[i]; }
    [[nodiscard]] const Diagnostic& front() const { return kept_.front(); }
    [[nodiscard]] auto begin() const { return kept_.begin(); }
    [[nodiscard]] auto end() const { return kept_.end(); }

  private:
    std::vector<Diagnostic> kept_;
    std::size_t notShown_ = 0;
    std::size_t errors_ = 0;
};

// One line each, then "N more findings not shown (E errors)" when some were not kept.
void printDiagnostics(const DiagnosticList& diagnostics, std::ostream& out);

bool hasError(const std::vector<Diagnostic>& diagnostics);
bool hasError(const DiagnosticList& diagnostics);

// The text with every byte below 32, and 127, shown as its code page picture.
std::string withoutControlBytes(std::string_view text);

}  // namespace katalog
