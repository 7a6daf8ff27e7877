// The tag load over three 4000-record categories, headless: the recount of the marked
// kilobytes alone, and the whole L command (typed name, read-only read, check, recount).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "browser/program.hpp"
#include "catalogue/category_files.hpp"
#include "order/marking.hpp"
#include "order/tag_codec.hpp"
#include "order_dialogs/tag_dialogs.hpp"
#include "platform/file_system.hpp"
#include "screen/console.hpp"
#include "support/fixtures.hpp"
#include "support/tag_files.hpp"

namespace {

// Records written to each of the three categories. The totals expected below use RECORDS / 2 as
// the marked share, so the count has to stay even and agree with the odd-number marking in
// halfMarked.
constexpr int RECORDS = 4000;

class NoDisplay : public runtime::Display {
  public:
    void present(const runtime::Screen& /*screen*/, runtime::PresentReason /*reason*/) override {}
};

// "order", Enter, and a key for the closing box, over and over.
class LoadKeys : public runtime::InputSource {
  public:
    runtime::InputEvent nextEvent() override {
        // Seven keys make one load. next_ carries on between loads, so key 7 is 'o' again (7 % 7 =
        // 0); a load that took more or fewer keys would make the next one start in the middle of
        // the name.
        static constexpr std::string_view SCRIPT = "order\r ";
        return runtime::KeyEvent::byte(static_cast<std::uint8_t>(SCRIPT[next_++ % SCRIPT.size()]));
    }

  private:
    std::size_t next_ = 0;
};

// Every other update number marked in every category.
order::TagBlock halfMarked() {
    order::TagBlock block{};
    block.header = testing_support::TAG_HEADER;
    for (int u = 1; u <= order::MAXP; u += 2) {
        for (int c = 1; c <= order::MARK_CATEGORIES; ++c) {
            block.marks.at(u, c) = 1;
        }
    }
    block.customerName = "Ivo Ivanovic";
    block.address = "Ilica 1";
    block.phone = "123456";
    block.fileName = "order";
    // Taken from the readable phone number, so it has to come before Setup scrambles the customer
    // fields.
    block.checksum = order::phoneChecksum(block.phone);
    return block;
}

// Member order matters: files needs dir, console needs display and keys, and program needs console
// and files.
struct Setup {
    testing_support::TempDir dir;
    runtime::FileSystem files;
    NoDisplay display;
    LoadKeys keys;
    runtime::Console console{display, keys};
    browser::Program program{console, files};

    // The comma expression writes the three categories first and only then yields the path that
    // files is built from.
    Setup()
        : files(
              (testing_support::writeCatalogue(dir.path(), RECORDS, RECORDS, RECORDS), dir.str())) {
        order::TagBlock stored = halfMarked();
        order::scrambleCustomer(stored);
        // The tag file is the block's memory image, byte for byte, so its size is sizeof stored.
        std::vector<std::uint8_t> bytes(sizeof stored);
        std::memcpy(bytes.data(), &stored, sizeof stored);
        testing_support::writeBytes(dir / "order.ta4", bytes);
        catalogue::openCategoryFiles(program.catalogue, files);
    }
    // Runs before the members are destroyed, so the category files are closed while files and the
    // directory still exist.
    ~Setup() { catalogue::closeCategoryFiles(program.catalogue); }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
};

void recountThreeCategories(benchmark::State& state) {
    Setup setup;
    const order::TagBlock block = halfMarked();
    std::int32_t used = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        used = order::markedKb(setup.program.catalogue, block);
        benchmark::DoNotOptimize(used);
    }
    // 2000 marked records of 100 kilobytes in each of three categories: 3 * 2000 * 100 = 600000.
    if (used != 3 * (RECORDS / 2) * 100) {
        state.SkipWithError("wrong total");
    }
    state.counters["records"] = 3 * RECORDS;
}

void wholeLoadCommand(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        // Cleared before each load, so a 1 after the loop comes from the last load; used is not
        // cleared and could still hold an earlier total.
        setup.program.order.loaded = 0;
        order_dialogs::loadTagFile(setup.program.console, setup.program.files,
                                   setup.program.catalogue, setup.program.order);
        benchmark::DoNotOptimize(setup.program.order.used);
    }
    if (setup.program.order.loaded != 1 || setup.program.order.used != 3 * (RECORDS / 2) * 100) {
        state.SkipWithError("the load did not succeed");
    }
}

BENCHMARK(recountThreeCategories)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(wholeLoadCommand)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
