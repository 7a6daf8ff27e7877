// The records of a category file as text for the shop's spreadsheets and scripts: CSV
// with the columns import reads (so export then import gives the same file back), or one
// JSON object per line. Texts are turned from code page 437 into UTF-8; the four
// uninterpreted bytes of a record are not shown.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "katalog/base/code_page.hpp"
#include "platform/file_system.hpp"

namespace katalog {

enum class RecordFormat { Csv, Json };

std::string exportRecords(const std::vector<catalogue::CdRecord>& records, RecordFormat format,
                          Cp437Converter& converter);

// The same for the category file `name`, read and written a batch of records at a time, so
// memory does not grow with the file; an IoStop when it cannot be read.
void exportCategoryFile(runtime::FileSystem& files, const std::string& name, RecordFormat format,
                        std::ostream& out);

}  // namespace katalog
