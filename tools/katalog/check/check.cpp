#include "katalog/check/check.hpp"

#include <map>
#include <string_view>

#include "catalogue/category_files.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_rules.hpp"
#include "katalog/base/text_output.hpp"
#include "order/tag_block.hpp"
#include "runtime/io_stop.hpp"

namespace katalog {

namespace {

template <std::size_t N>
void checkLength(const runtime::Text<N>& text, std::string_view field, std::size_t record,
                 const std::string& fileName, std::vector<Diagnostic>& out) {
    if (text.length > N) {
        out.push_back({Severity::Error, fileName, 0, record, std::string(field),
                       "length byte " + std::to_string(text.length) + " over its maximum " +
                           std::to_string(N)});
    }
}

}  // namespace

std::vector<Diagnostic> checkCategory(const CategoryContent& content, const std::string& fileName) {
    std::vector<Diagnostic> out;
    std::map<int, std::size_t> firstWithUpdate;
    std::map<std::string, std::size_t> firstWithCode;
    for (std::size_t i = 0; i < content.records.size(); ++i) {
        const catalogue::CdRecord& record = content.records[i];
        const std::size_t number = i + 1;
        checkLength(record.name, "name", number, fileName, out);
        checkLength(record.code, "code", number, fileName, out);
        checkLength(record.cdNumber, "cd", number, fileName, out);
        checkLength(record.directory, "directory", number, fileName, out);
        for (RecordFinding& finding : recordFindings(record)) {
            out.push_back({finding.severity, fileName, 0, number, std::string(finding.field),
                           std::move(finding.message)});
        }
        if (!record.code.empty()) {
            const auto [first, fresh] = firstWithCode.emplace(record.code.str(), number);
            if (!fresh) {
                out.push_back({Severity::Warning, fileName, 0, number, "code",
                               '"' + record.code.str() + "\" is the code of record " +
                                   std::to_string(first->second) + " too"});
            }
        }
        const int update = record.update.get();
        if (update < 1 || update > order::MAXP) {
            out.push_back({Severity::Error, fileName, 0, number, "update",
                           std::to_string(update) + " is outside 1.." +
                               std::to_string(order::MAXP) + ", so it can never be marked"});
            continue;
        }
        const auto [earlier, fresh] = firstWithUpdate.emplace(update, number);
        if (!fresh) {
            out.push_back({Severity::Error, fileName, 0, number, "update",
                           std::to_string(update) + " repeats the update number of record " +
                               std::to_string(earlier->second) + " (they share one mark)"});
        }
    }
    if (!content.trailing.empty()) {
        out.push_back({Severity::Error, fileName, 0, 0, "",
                       counted(content.trailing.size(), "byte") + " after record " +
                           std::to_string(content.records.size()) +
                           (content.trailing.size() == 1 ? " is" : " are") +
                           " a partial record (the browser stops when it reads them)"});
    }
    if (content.records.empty()) {
        out.push_back({Severity::Warning, fileName, 0, 0, "", "the category is empty"});
    } else if (content.records.size() < FULL_PAGE_RECORDS) {
        out.push_back({Severity::Warning, fileName, 0, 0, "",
                       counted(content.records.size(), "record") + ", fewer than the " +
                           std::to_string(FULL_PAGE_RECORDS) + " of one page"});
    }
    return out;
}

DiagnosticList checkCatalogue(runtime::FileSystem& files) {
    DiagnosticList out;
    for (int category = 1; category <= catalogue::CATEGORY_COUNT; ++category) {
        const std::string name = catalogue::categoryFileName(category);
        try {
            for (Diagnostic& found : checkCategory(readCategoryContent(files, name), name)) {
                out.add(std::move(found));
            }
        } catch (const runtime::IoStop& e) {
            out.add({Severity::Error, name, 0, 0, "", fileErrorInWords(e)});
        }
    }
    return out;
}

}  // namespace katalog
