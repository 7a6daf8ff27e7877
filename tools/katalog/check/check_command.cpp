/*
 * Checks a directory's category files, prints what was found and turns it into an exit status. The
 * two lambdas of the command share one directory string: parsing fills it in, then the run reads
 * it.
 */
#include "katalog/check/check_command.hpp"

#include <memory>
#include <ostream>
#include <string>

#include "katalog/base/diagnostic.hpp"
#include "katalog/base/exit_status.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/check/check.hpp"
#include "platform/file_system.hpp"

namespace katalog {

namespace {

int runCheck(const std::string& directory, std::ostream& out) {
    const CatalogueCheck check = withFileErrorsInWords(directory, [&] {
        runtime::FileSystem files(directory);
        return checkCatalogue(files);
    });
    printDiagnostics(check.findings, out);
    if (check.findings.total() == 0) {
        out << allWellLine(check) << "\n";
    }
    // Warnings are printed too but leave the status at EXIT_DONE; it takes an error to change it.
    return check.findings.hasError() ? EXIT_INPUT_PROBLEM : EXIT_DONE;
}

}  // namespace

Command checkCommand() {
    // Shared, because the option keeps a reference to the string after this function has returned.
    auto directory = std::make_shared<std::string>(".");
    return {"check", "Check the three category files in DIR; one line per finding.",
            [directory](CLI::App& command) {
                command.add_option("DIR", *directory, "Directory of the category files")
                    ->capture_default_str();
            },
            [directory](std::ostream& out, std::ostream& /*err*/) {
                return runCheck(*directory, out);
            }};
}

}  // namespace katalog
