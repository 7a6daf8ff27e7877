// Reading, drawing, searching, listing and sorting a category file of arbitrary bytes
// (damaged length bytes, update numbers out of range, a partial record at the end, fewer
// than a page of records). A file error may stop the program as the rules say; nothing may
// crash, and whatever the sort leaves holds the same records and trailing bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "catalogue/category_files.hpp"
#include "fuzz_support.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::Keys;

// Every row text, straight from the bytes.
void formatEveryRecord(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i + catalogue::RECORD_SIZE <= bytes.size();
         i += catalogue::RECORD_SIZE) {
        catalogue::CdRecord record{};
        std::memcpy(&record, bytes.data() + i, sizeof record);
        const catalogue::RowText row = catalogue::formatRow(record);
        if (row.view().size() > catalogue::RowText::MAX_LENGTH) {
            fuzz_support::broken("a row text longer than its buffer");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_support::Sandbox sandbox;  // NOLINT: one directory for the process
    const fuzz_support::fs::path dir = sandbox.work();
    sandbox.clear();
    const std::vector<std::uint8_t> original(data, data + size);
    formatEveryRecord(original);
    testing_support::writeBytes(dir / "data1a.cd", original);
    testing_support::writeCategory(dir, 2, testing_support::numberedRecords(20));
    testing_support::writeCategory(dir, 3, testing_support::numberedRecords(20));

    // Move about, mark, search, list, then sort by two keys and look again.
    Keys keys = Keys().start().end().up().pageUp().home().down(3).byte(' ').byte(' ');
    keys.byte('F').text("A").enter().byte(' ').byte('W').text("0000");
    keys.byte('Z').end().byte('X').byte('X').byte('X').byte('Z').pageUp();
    for (int i = 0; i < 4; ++i) {
        keys.esc();
    }
    testing_support::RunOptions options;
    options.keepSnapshots = false;
    options.hooks.afterPass = [&](const browser::Program& program) {
        const ui::BrowseState& browse = program.browse;
        if (browse.list.row < 1 || browse.list.row > browse.list.pageRows || browse.list.top < 0) {
            fuzz_support::broken("the cursor left the page");
        }
    };
    (void)testing_support::runScripted(dir, keys, options);
    if (!fuzz_support::fs::exists(dir / "data1a.cd")) {
        fuzz_support::broken("data1a.cd is gone");
    }
    if (fuzz_support::bagOf(testing_support::readBytes(dir / "data1a.cd")) !=
        fuzz_support::bagOf(original)) {
        fuzz_support::broken("the sort lost or changed records");
    }
    sandbox.checkOuter();
    return 0;
}
