// Whether a file is a category file before a command takes its records for ones: its size a
// whole number of records, every text's length byte within its field, and most records
// such as a category holds. When it is not, what it looks like instead: a tag file, a disc
// image, CSV or other text, or data of another kind. Reads the file a batch at a time.
#pragma once

#include <optional>
#include <string>

#include "katalog/base/diagnostic.hpp"
#include "platform/file_system.hpp"

namespace katalog {

// The error that refuses the file, `shownPath` naming it, or nothing for a category file;
// an IoStop when it cannot be read.
std::optional<Diagnostic> notACategoryFile(runtime::FileSystem& files, const std::string& name,
                                           const std::string& shownPath);

}  // namespace katalog
