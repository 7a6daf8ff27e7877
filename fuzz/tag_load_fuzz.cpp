// The tag-file loader on arbitrary bytes of any length: read directly, and through L in
// the whole program, where a valid file must leave `used` equal to the sum of the records
// it marks, whatever the key at the "not valid" notice (capital L forces it in).
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "browser/program.hpp"
#include "fuzz_support.hpp"
#include "order/tag_codec.hpp"
#include "order/tag_file.hpp"
#include "platform/file_system.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::Keys;

void readDirectly(const fuzz_support::fs::path& dir, std::size_t size) {
    runtime::FileSystem files(dir.string());
    order::TagBlock block{};
    const std::size_t got = order::readTagFile(files, "order.ta4", block);
    if (got != std::min(size, sizeof block)) {
        fuzz_support::broken("read " + std::to_string(got) + " of " + std::to_string(size));
    }
    order::unscrambleCustomer(block);
    (void)order::hasValidChecksum(block);
    order::tagFileBaseName(block);
    (void)order::isTagBaseName(block.fileName.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_support::Sandbox sandbox;  // NOLINT: one directory for the process
    const fuzz_support::fs::path dir = sandbox.work();
    sandbox.clear();
    testing_support::writeCatalogue(dir, 40, 30, 20);
    testing_support::writeBytes(dir / "order.ta4", std::vector<std::uint8_t>(data, data + size));
    readDirectly(dir, size);

    // L, the name, then capital L at whichever box follows; then the listing of what was
    // loaded, a save of it under its stored name, and Esc.
    Keys keys = Keys().start().byte('L').text("order").enter().byte('L');
    keys.byte('W').text("0000").byte('S').text("Ivo Ivanovic").enter().text("Ilica 1").enter();
    keys.text("123456").enter().text("saved").enter().byte(' ');
    for (int i = 0; i < 8; ++i) {
        keys.esc();
    }
    const std::vector<std::uint8_t> input(data, data + size);
    bool loadedBefore = false;
    bool firstPass = true;
    testing_support::RunOptions options;
    options.keepSnapshots = false;
    options.hooks.afterPass = [&](const browser::Program& program) {
        if (firstPass && testing_support::readBytes(dir / "order.ta4") != input) {
            fuzz_support::broken("loading changed the tag file");
        }
        firstPass = false;
        const order::OrderState& order = program.order;
        if (order.loaded == 1 && !loadedBefore) {
            loadedBefore = true;
            if (order.used != fuzz_support::markedKb(dir, order.tag)) {
                fuzz_support::broken("a valid load left used off the marked records");
            }
        }
    };
    const auto run = testing_support::runScripted(dir, keys, options);
    if (run.outcome.ending == browser::Ending::RuntimeError) {
        fuzz_support::broken("a tag file stopped the program: " + run.outcome.lastLine);
    }
    sandbox.checkOuter();
    return 0;
}
