/*
 * Checks category files and hands findings to a sink as they turn up. checkCatalogue reads the
 * categories in batches and feeds each one's records to a fresh CategoryCheck; checkCategory does
 * so for records already in memory. A CategoryCheck needs the records in file order through take,
 * then one call of finish, because record numbers come from its running count and repeats are
 * found against what it saw before. checkRecord holds the part that needs no memory of other
 * records.
 */
#include "katalog/check/check.hpp"

#include <string_view>
#include <utility>

#include "catalogue/category_files.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_rules.hpp"
#include "katalog/base/text_output.hpp"
#include "platform/io_stop.hpp"

namespace katalog {

namespace {

// N is deduced from the field's type, so the stored length byte is held against that field's own
// capacity.
template <std::size_t N>
void checkLength(const runtime::Text<N>& text, std::string_view field, std::size_t record,
                 const std::string& fileName, const FindingSink& out) {
    if (text.length > N) {
        out({Severity::Error, fileName, 0, record, std::string(field),
             "length byte " + std::to_string(text.length) + " over its maximum " +
                 std::to_string(N)});
    }
}

}  // namespace

void checkRecord(const catalogue::CdRecord& record, std::size_t number, const std::string& fileName,
                 const FindingSink& out) {
    checkLength(record.name, "name", number, fileName, out);
    checkLength(record.code, "code", number, fileName, out);
    checkLength(record.cdNumber, "cd", number, fileName, out);
    checkLength(record.directory, "directory", number, fileName, out);
    for (RecordFinding& finding : recordFindings(record)) {
        out({finding.severity, fileName, 0, number, std::string(finding.field),
             std::move(finding.message)});
    }
}

CategoryCheck::CategoryCheck(std::string fileName, FindingSink out)
    : fileName_(std::move(fileName)), out_(std::move(out)) {
    // take stores at most CODES_KEPT codes, so the room for them is set aside once.
    firstWithCode_.reserve(CODES_KEPT);
}

void CategoryCheck::take(const catalogue::CdRecord& record) {
    const std::size_t number = ++records_;
    checkRecord(record, number, fileName_, out_);
    if (!record.code.empty()) {
        std::string code = record.code.str();
        // A repeat does not replace the first record kept for its code: a code in records 2, 5 and
        // 9 is told at 5 and at 9, both naming 2. Once CODES_KEPT codes are held no new one is
        // added, which bounds memory; repeats of a code left out go untold.
        if (const auto first = firstWithCode_.find(code); first != firstWithCode_.end()) {
            out_({Severity::Warning, fileName_, 0, number, "code",
                  '"' + code + "\" is the code of record " + std::to_string(first->second) +
                      " too"});
        } else if (firstWithCode_.size() < CODES_KEPT) {
            firstWithCode_.emplace(std::move(code), number);
        }
    }
    const int update = record.update.get();
    // Must come before the lookup below, which uses the number as an index; the return keeps 0,
    // negative and too large numbers away from it.
    if (update < 1 || update > order::MAXP) {
        out_({Severity::Error, fileName_, 0, number, "update",
              std::to_string(update) + " is outside 1.." + std::to_string(order::MAXP) +
                  ", so it can never be marked"});
        return;
    }
    std::size_t& earlier = firstWithUpdate_[static_cast<std::size_t>(update)];
    // 0 stands for no record yet, which works because record numbers start at 1.
    if (earlier != 0) {
        out_({Severity::Error, fileName_, 0, number, "update",
              std::to_string(update) + " repeats the update number of record " +
                  std::to_string(earlier) + " (they share one mark)"});
    } else {
        earlier = number;
    }
}

void CategoryCheck::finish(std::size_t trailingBytes) {
    // Three bytes left after 12 whole records give "3 bytes after record 12 are a partial record".
    // A file shorter than one record gets this finding and the one for an empty category.
    if (trailingBytes > 0) {
        out_({Severity::Error, fileName_, 0, 0, "",
              counted(trailingBytes, "byte") + " after record " + std::to_string(records_) +
                  (trailingBytes == 1 ? " is" : " are") +
                  " a partial record (the browser stops when it reads them)"});
    }
    // A category shorter than a page is shown as it is, so only an empty one is told.
    if (records_ == 0) {
        out_({Severity::Warning, fileName_, 0, 0, "", "the category is empty"});
    }
}

std::vector<Diagnostic> checkCategory(const CategoryContent& content, const std::string& fileName) {
    std::vector<Diagnostic> out;
    CategoryCheck check(fileName, [&out](Diagnostic found) { out.push_back(std::move(found)); });
    for (const catalogue::CdRecord& record : content.records) {
        check.take(record);
    }
    check.finish(content.trailing.size());
    return out;
}

CatalogueCheck checkCatalogue(runtime::FileSystem& files) {
    CatalogueCheck result;
    const FindingSink sink = [&result](Diagnostic found) { result.findings.add(std::move(found)); };
    int missing = 0;
    for (int category = 1; category <= catalogue::CATEGORY_COUNT; ++category) {
        const std::string name = catalogue::categoryFileName(category);
        if (!files.status(name).exists) {
            ++missing;
        }
    }
    // One finding stands for all the files only when every one is missing; otherwise a missing
    // file is told by its own failed read in the loop below.
    if (missing == catalogue::CATEGORY_COUNT) {
        result.findings.add(
            noCatalogue(files.directory(), "katalog check DIR names the folder that holds them"));
        return result;
    }
    for (int category = 1; category <= catalogue::CATEGORY_COUNT; ++category) {
        const std::string name = catalogue::categoryFileName(category);
        CategoryCheck check(name, sink);
        try {
            const std::vector<std::uint8_t> trailing = readRecordBatches(
                files, name, [&check](std::span<const catalogue::CdRecord> batch) {
                    for (const catalogue::CdRecord& record : batch) {
                        check.take(record);
                    }
                });
            check.finish(trailing.size());
            ++result.categories;
            result.records += check.records();
        } catch (const runtime::IoStop& e) {
            // A failed read ends this category only: findings already made stay, but finish is not
            // reached and the category and its records are left out of the totals.
            result.findings.add({Severity::Error, name, 0, 0, "", fileErrorInWords(e)});
        }
    }
    return result;
}

std::string allWellLine(const CatalogueCheck& check) {
    // Looks at the totals alone, so the caller must know that nothing was found. Totals of 3 and
    // 1150 give "3 categories, 1,150 records, nothing to mend"; counted would write neither that
    // plural nor the comma.
    return std::to_string(check.categories) +
           (check.categories == 1 ? " category, " : " categories, ") +
           withThousands(check.records) + (check.records == 1 ? " record" : " records") +
           ", nothing to mend";
}

}  // namespace katalog
