// The whole program on a small catalogue made from the input's first bytes, driven by the
// rest of the input as key bytes. After every pass of the key loop: the cursor row is
// 1..18, `top` is not negative, the cursor is on a record of the category, and `used` is
// the sum of the marked records' sizes (but after a forced load, which keeps the old
// total). After the run no file outside the working directory was touched, and after a
// run ended by Esc no work file is left.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "browser/program.hpp"
#include "fuzz_support.hpp"
#include "order/tag_codec.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "support/tag_files.hpp"

namespace {

using testing_support::Keys;

constexpr std::size_t MAX_KEYS = 400;
constexpr int ESC_TAIL = 8;

void writeTag(const fuzz_support::fs::path& file, order::TagBlock block, bool valid,
              std::size_t length = sizeof(order::TagBlock)) {
    block.checksum = static_cast<std::int16_t>(order::phoneChecksum(block.phone) + (valid ? 0 : 1));
    order::scrambleCustomer(block);
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    bytes.resize(length);
    testing_support::writeBytes(file, bytes);
}

// Tag files the keys can name: "a" a valid order, "b" one with a wrong checksum (capital L
// forces it in), "c" a short file.
void writeTagFiles(const fuzz_support::fs::path& dir) {
    order::TagBlock block{};
    block.header = testing_support::TAG_HEADER;
    for (int u = 1; u <= 30; u += 3) {
        block.marks.at(u, 1 + u % 3) = 1;
    }
    block.marks.at(2, 1) = 7;  // neither 0 nor 1: counts as not marked
    block.customerName = "Mara Maric";
    block.address = "Vukovarska 5";
    block.phone = "555123";
    block.fileName = "a";
    writeTag(dir / "a.ta4", block, true);
    block.fileName = "b";
    block.marks.at(4, 1) = 1;
    writeTag(dir / "b.ta4", block, false);
    writeTag(dir / "c.ta4", block, true, 100);
}

Keys keysFrom(std::span<const std::uint8_t> bytes) {
    Keys keys;
    for (std::size_t i = 0; i < bytes.size() && keys.events().size() < MAX_KEYS; ++i) {
        if (bytes[i] == 0 && i + 1 < bytes.size()) {
            keys.scan(bytes[++i]);
        } else if (bytes[i] == 3) {
            keys.ctrlBreak();
        } else {
            keys.byte(bytes[i]);
        }
    }
    // Esc ends every prompt and then the program, so the script does not run dry.
    for (int i = 0; i < ESC_TAIL; ++i) {
        keys.esc();
    }
    return keys;
}

void checkPass(const browser::Program& program, const fuzz_support::fs::path& dir, bool& forced) {
    const ui::BrowseState& browse = program.browse;
    if (browse.list.row < 1 || browse.list.row > browse.list.pageRows) {
        fuzz_support::broken("row " + std::to_string(browse.list.row));
    }
    if (browse.list.top < 0) {
        fuzz_support::broken("top " + std::to_string(browse.list.top));
    }
    const std::int32_t count = catalogue::recordCount(program.catalogue, browse.cat);
    if (count > 0 && ui::cursorIndex(browse) >= count) {
        fuzz_support::broken("cursor past the last record");
    }
    const order::OrderState& order = program.order;
    const std::int64_t expected = fuzz_support::markedKb(dir, order.tag);
    if (order.used == expected || forced) {
        return;
    }
    // A forced load copies the file's block and keeps the old total; from then on the
    // total may differ for the rest of the run.
    const bool loadPass = browse.prevKey == 'L' || browse.prevKey == 'l';
    if (loadPass && std::memcmp(&order.tag, &order.loadTag, sizeof order.tag) == 0) {
        forced = true;
        return;
    }
    fuzz_support::broken("used " + std::to_string(order.used) + " but the marked records hold " +
                         std::to_string(expected));
}

// After a run that ended with Esc no sort or save is half done, so none of their work
// files may be left (a sort of more than one chunk renames its temp.cd to sort.cd).
void checkNoWorkFiles(const fuzz_support::fs::path& dir) {
    for (const auto& entry : fuzz_support::fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "sort.cd" || name == "temp.cd" || name.find(".work") != std::string::npos) {
            fuzz_support::broken(name + " was left behind");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_support::Sandbox sandbox;  // NOLINT: one directory for the process
    const fuzz_support::fs::path dir = sandbox.work();
    sandbox.clear();

    fuzz_support::ByteReader bytes(std::span<const std::uint8_t>(data, size));
    // Category 1 may need more than one chunk to sort; category 2 may hold less than a page.
    const int sizes[3] = {18 + bytes.next() % 200, bytes.next() % 61, 18 + bytes.next() % 43};
    const std::uint8_t flags = bytes.next();
    for (int c = 1; c <= 3; ++c) {
        testing_support::writeCategory(dir, c, fuzz_support::recordsFrom(bytes, sizes[c - 1]));
    }
    const bool messageFile = (flags & 1U) != 0;
    if (messageFile) {
        testing_support::writeBytes(dir / "poruka.dat", std::string_view("Dobro dosli\r\n\x1a"));
    }
    if ((flags & 2U) != 0) {
        writeTagFiles(dir);
    }

    bool forced = false;
    testing_support::RunOptions options;
    options.keepSnapshots = false;
    options.hooks.afterPass = [&](const browser::Program& program) {
        checkPass(program, dir, forced);
    };
    Keys keys = Keys().start(messageFile);
    const Keys typed = keysFrom(bytes.rest());
    for (const runtime::InputEvent& event : typed.events()) {
        keys.event(event);
    }
    const testing_support::ScriptedRun run = testing_support::runScripted(dir, keys, options);
    if (run.outcome.ending == browser::Ending::Farewell && !run.ranOutOfKeys) {
        checkNoWorkFiles(dir);
    }
    sandbox.checkOuter();
    return 0;
}
