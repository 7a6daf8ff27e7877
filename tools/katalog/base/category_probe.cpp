/*
 * Decides whether a file can be taken for a category file and, if not, builds the error that says
 * why and what the file looks like instead. The checks run from cheap to costly: the kind of file,
 * its size, then a survey of its records. The survey fills one RecordSurvey batch by batch, and
 * recordsRefusal judges it after the last batch. Only a refusal leads to looksLike, which reads
 * the file again to guess its kind.
 */
#include "katalog/base/category_probe.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "catalogue/cd_record.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/base/text_output.hpp"
#include "order/tag_block.hpp"

namespace katalog {

namespace {

// What the start of a file tells of it.
constexpr std::size_t SNIFF_BYTES = 4096;
// In ISO 9660 the volume descriptors start at sector 16 of 2048 bytes, offset 32768; one type byte
// comes first, so the "CD001" mark is at 32769.
constexpr std::int64_t ISO_VOLUME_DESCRIPTOR = 32769;

std::string startOf(runtime::FileSystem& files, const std::string& name) {
    std::string start;
    // The callback keeps a single piece and answers false to ask for no more, so a large file is
    // not read through for a guess. An empty file leaves the string empty, which callers have to
    // allow for.
    readInPieces(files, name, SNIFF_BYTES, [&start](std::string_view piece) {
        start.assign(piece);
        return false;
    });
    return start;
}

bool isoImage(runtime::FileSystem& files, const std::string& name, std::int64_t size) {
    // The five bytes of the mark have to fit: a file of 32773 bytes is turned away unopened, one
    // of 32774 is read.
    if (size < ISO_VOLUME_DESCRIPTOR + 5) {
        return false;
    }
    const int fd = files.open(name, O_RDONLY);
    std::array<char, 5> magic{};
    std::size_t got = 0;
    try {
        got = files.readAt(fd, magic.data(), magic.size(), ISO_VOLUME_DESCRIPTOR, name);
    } catch (...) {
        // A failed read must not leak the descriptor, so it is closed before the exception goes on
        // to the caller.
        files.close(fd, name);
        throw;
    }
    files.close(fd, name);
    // A short read counts as no match, since the rest of the array would still hold its initial
    // zeros.
    return got == magic.size() && std::string_view(magic.data(), magic.size()) == "CD001";
}

// Length bytes within their fields: what the browser, the order and the image write too.
bool tagFile(std::string_view start, std::int64_t size) {
    if (size != static_cast<std::int64_t>(order::TAG_BLOCK_SIZE)) {
        return false;
    }
    // Reads the first byte without a check of its own, so the caller has to rule out an empty
    // start.
    return static_cast<std::uint8_t>(start[0]) <= 20;
}

// A zero byte settles it as not text. Otherwise control bytes other than tab and line ends must
// stay under one in twenty: of 100 bytes, 4 odd ones pass (80 < 100) and 5 do not (100 < 100
// fails). Bytes from 128 up are not counted, so text in a national code page or UTF-8 still
// passes.
bool textFile(std::string_view start) {
    if (start.empty() || start.find('\0') != std::string_view::npos) {
        return false;
    }
    const auto odd = std::count_if(start.begin(), start.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 && byte != '\t' && byte != '\n' && byte != '\r';
    });
    return static_cast<std::size_t>(odd) * 20 < start.size();
}

// Goes from the most specific test to the loosest. A tag file may consist of readable bytes, so
// its exact size is tested before the text test could claim it. An empty file fails all of them
// and ends as data of another kind.
std::string looksLike(runtime::FileSystem& files, const std::string& name, std::int64_t size) {
    const std::string start = startOf(files, name);
    if (!start.empty() && tagFile(start, size)) {
        return "it is a tag file, an order: katalog order shows it";
    }
    if (isoImage(files, name, size)) {
        return "it looks like an ISO 9660 disc image";
    }
    if (textFile(start)) {
        // Without a line end find gives npos and substr takes the whole start, so a file of one
        // line is tested as well.
        const std::string_view firstLine = std::string_view(start).substr(0, start.find('\n'));
        if (firstLine.find_first_of(",;\t") != std::string_view::npos) {
            return "it looks like CSV text: katalog import reads it";
        }
        return "it looks like a text file";
    }
    return "it looks like data of another kind";
}

struct LengthProblem {
    std::string_view field;
    std::size_t length = 0;
    std::size_t maximum = 0;
};

// N comes from the field's own type, so the maximum cannot drift from the record layout. A problem
// already found is kept, so the order of the calls decides which field is reported.
template <std::size_t N>
void checkLength(const runtime::Text<N>& text, std::string_view field,
                 std::optional<LengthProblem>& found) {
    if (!found && text.length > N) {
        found = LengthProblem{field, text.length, N};
    }
}

std::optional<LengthProblem> lengthProblem(const catalogue::CdRecord& record) {
    std::optional<LengthProblem> found;
    checkLength(record.name, "name", found);
    checkLength(record.code, "code", found);
    checkLength(record.cdNumber, "cd", found);
    checkLength(record.directory, "directory", found);
    return found;
}

// What no category holds: a record the browser could not list or mark.
std::optional<std::string> implausible(const catalogue::CdRecord& record) {
    const int update = record.update.get();
    if (update < 1 || update > order::MAXP) {
        return "update " + std::to_string(update) + " outside 1.." + std::to_string(order::MAXP);
    }
    if (record.disks.get() < 0) {
        return std::to_string(record.disks.get()) + " disks";
    }
    if (record.sizeKb.get() < 0) {
        return std::to_string(record.sizeKb.get()) + " kB";
    }
    if (record.name.empty()) {
        return std::string("no name");
    }
    return std::nullopt;
}

// Record 0 with an empty field stands for the file as a whole; other callers pass the 1-based
// number of the record at fault.
Diagnostic refusal(const std::string& shownPath, std::size_t record, std::string field,
                   const std::string& why, const std::string& looks) {
    return {Severity::Error, shownPath,        0,
            record,          std::move(field), why + ": not a category file (" + looks + ")"};
}

// What the records of a file hold: a length byte over its field's maximum ends the look
// at the rest, which otherwise counts the records that no category holds.
struct RecordSurvey {
    std::uint64_t records = 0;
    std::uint64_t odd = 0;
    std::size_t firstOdd = 0;
    std::string firstWhy;
    std::optional<LengthProblem> badLength;
    std::size_t badLengthRecord = 0;
};

// Counting comes first, which makes record numbers start at 1. Lengths are tested before the
// contents, so implausible does not look at a record whose length bytes are out of range.
void surveyRecord(RecordSurvey& survey, const catalogue::CdRecord& record) {
    ++survey.records;
    if (survey.badLength) {
        return;
    }
    survey.badLength = lengthProblem(record);
    if (survey.badLength) {
        survey.badLengthRecord = static_cast<std::size_t>(survey.records);
    } else if (const auto why = implausible(record)) {
        // The old value of the counter is tested, so just the first odd record leaves its number
        // and reason for the message.
        if (survey.odd++ == 0) {
            survey.firstOdd = static_cast<std::size_t>(survey.records);
            survey.firstWhy = *why;
        }
    }
}

RecordSurvey surveyRecords(runtime::FileSystem& files, const std::string& name) {
    RecordSurvey survey;
    readRecordBatches(files, name, [&survey](std::span<const catalogue::CdRecord> batch) {
        for (const catalogue::CdRecord& record : batch) {
            surveyRecord(survey, record);
        }
    });
    return survey;
}

std::optional<Diagnostic> recordsRefusal(const RecordSurvey& survey, runtime::FileSystem& files,
                                         const std::string& name, const std::string& shownPath,
                                         std::int64_t size) {
    // One bad length byte is enough to refuse the file, whereas odd values are weighed against the
    // number of records.
    if (survey.badLength) {
        return refusal(shownPath, survey.badLengthRecord, std::string(survey.badLength->field),
                       "length byte " + std::to_string(survey.badLength->length) +
                           " over its maximum " + std::to_string(survey.badLength->maximum),
                       looksLike(files, name, size));
    }
    // More than half have to be odd: 2 of 4 pass (4 > 4 fails), 3 of 4 are refused. A file without
    // records gives 0 > 0 and passes as an empty category.
    if (survey.odd * 2 > survey.records) {
        return refusal(shownPath, 0, "",
                       withThousands(survey.odd) + " of " + withThousands(survey.records) +
                           " records hold what no category does (record " +
                           std::to_string(survey.firstOdd) + ": " + survey.firstWhy + ")",
                       looksLike(files, name, size));
    }
    return std::nullopt;
}

}  // namespace

std::optional<Diagnostic> notACategoryFile(runtime::FileSystem& files, const std::string& name,
                                           const std::string& shownPath) {
    const runtime::FileStatus status = files.status(name);
    if (status.exists && !status.regular) {
        // A directory says so as any read of it does, and the open refuses a device, a
        // FIFO or a socket by its kind.
        startOf(files, name);
        return refusal(shownPath, 0, "", "not a regular file",
                       "it is a pipe, a device or a socket");
    }
    const std::int64_t size = status.size;
    // Settled from the size alone, before any record is read; a partial record at the end means
    // the file is no array of records.
    if (size % static_cast<std::int64_t>(catalogue::RECORD_SIZE) != 0) {
        return refusal(shownPath, 0, "",
                       withThousands(static_cast<std::uint64_t>(size)) +
                           " bytes are not a whole number of " +
                           std::to_string(catalogue::RECORD_SIZE) + "-byte records",
                       looksLike(files, name, size));
    }
    return recordsRefusal(surveyRecords(files, name), files, name, shownPath, size);
}

}  // namespace katalog
