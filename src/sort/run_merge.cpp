#include "sort/run_merge.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace sort {

namespace {

using catalogue::CdRecord;
using catalogue::RECORD_SIZE;
using runtime::RecordFile;

// One run of a merge: the records of [next, end) still on disk, a few of them in `held`.
struct RunCursor {
    std::span<CdRecord> buffer;
    std::size_t held = 0;  // records of buffer loaded
    std::size_t at = 0;    // the run's head in buffer
    std::int64_t next = 0;
    std::int64_t end = 0;
    std::string_view key;            // key text of the head
    catalogue::UpdateDigits digits;  // where the key text of an update number is built

    [[nodiscard]] bool done() const { return at == held; }
};

// A tournament over the heads of up to fanIn runs: `losers_[0]` is the run whose head goes
// next, the other nodes the losers of their matches, so that a new head plays only the
// matches on its own path to the top. A run's head beats another's when its key is smaller,
// or equal and its run earlier; a finished run loses to every other.
class LoserTree {
  public:
    explicit LoserTree(std::vector<RunCursor>& runs)
        : runs_(runs), losers_(runs.size()), leaves_(static_cast<std::int32_t>(runs.size())) {
        losers_[0] = play(1);
    }

    [[nodiscard]] std::int32_t winner() const { return losers_[0]; }

    // After the winner's head moved on.
    void replay() {
        std::int32_t winner = losers_[0];
        for (std::int32_t node = (winner + leaves_) / 2; node > 0; node /= 2) {
            std::int32_t& loser = losers_[static_cast<std::size_t>(node)];
            if (beats(loser, winner)) {
                std::swap(loser, winner);
            }
        }
        losers_[0] = winner;
    }

  private:
    // The winner of the subtree at `node`; leaves are the nodes leaves_ .. 2 leaves_ - 1.
    std::int32_t play(std::int32_t node) {
        if (node >= leaves_) {
            return node - leaves_;
        }
        const std::int32_t left = play(2 * node);
        const std::int32_t right = play(2 * node + 1);
        const bool leftWins = beats(left, right);
        losers_[static_cast<std::size_t>(node)] = leftWins ? right : left;
        return leftWins ? left : right;
    }

    [[nodiscard]] bool beats(std::int32_t a, std::int32_t b) const {
        const RunCursor& x = runs_[static_cast<std::size_t>(a)];
        const RunCursor& y = runs_[static_cast<std::size_t>(b)];
        if (x.done() || y.done()) {
            return !x.done() && (y.done() || a < b);
        }
        // Byte-wise and unsigned, a proper prefix first: the order of key texts.
        const int order = x.key.compare(y.key);
        return order < 0 || (order == 0 && a < b);
    }

    std::vector<RunCursor>& runs_;
    std::vector<std::int32_t> losers_;
    std::int32_t leaves_;
};

void load(RecordFile& input, RunCursor& run, catalogue::SortKey key) {
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(run.end - run.next, run.buffer.size()));
    readRecordsAt(input, run.next, run.buffer.data(), count);
    run.next += static_cast<std::int64_t>(count);
    run.held = count;
    run.at = 0;
    if (count > 0) {
        run.key = catalogue::keyView(run.buffer[0], key, run.digits);
    }
}

void advance(RecordFile& input, RunCursor& run, catalogue::SortKey key,
             const std::function<void()>& progress) {
    ++run.at;
    if (run.at < run.held) {
        run.key = catalogue::keyView(run.buffer[run.at], key, run.digits);
    } else if (run.next < run.end) {
        progress();
        load(input, run, key);
    }
}

// Merges the runs of `runRecords` that make up records [first, last) of `input` onto the
// end of what `output` holds.
void mergeGroup(RecordFile& input, RecordFile& output, std::int64_t first, std::int64_t last,
                std::int32_t runRecords, catalogue::SortKey key, std::span<CdRecord> buffers,
                const std::function<void()>& progress, MergeLimits limits) {
    const std::int64_t count = (last - first + runRecords - 1) / runRecords;
    std::vector<RunCursor> runs(static_cast<std::size_t>(count));
    const auto perRun = static_cast<std::size_t>(limits.runBufferRecords);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RunCursor& run = runs[i];
        run.buffer = buffers.subspan(i * perRun, perRun);
        run.next = first + static_cast<std::int64_t>(i) * runRecords;
        run.end = std::min(last, run.next + runRecords);
        load(input, run, key);
    }
    LoserTree tree(runs);
    for (;;) {
        RunCursor& run = runs[static_cast<std::size_t>(tree.winner())];
        if (run.done()) {
            return;
        }
        writeRecord(output, &run.buffer[run.at]);
        advance(input, run, key, progress);
        tree.replay();
    }
}

}  // namespace

int mergePasses(std::int32_t records, std::int32_t runRecords, MergeLimits limits) {
    int passes = 0;
    for (std::int64_t length = runRecords; length < records; length *= limits.fanIn) {
        ++passes;
    }
    return passes;
}

RecordFile& runsFile(std::int32_t records, std::int32_t runRecords, RecordFile& result,
                     RecordFile& spare, MergeLimits limits) {
    return mergePasses(records, runRecords, limits) % 2 == 0 ? result : spare;
}

void mergePass(RecordFile& input, RecordFile& output, std::int32_t runRecords,
               catalogue::SortKey key, const std::function<void()>& progress, MergeLimits limits) {
    const std::int64_t total = recordCount(input);
    const std::int64_t group = std::int64_t{runRecords} * limits.fanIn;
    const auto runsHeld = static_cast<std::size_t>(
        std::min<std::int64_t>(limits.fanIn, (total + runRecords - 1) / runRecords));
    std::vector<CdRecord> buffers(runsHeld * static_cast<std::size_t>(limits.runBufferRecords));
    seekRecord(output, 0);
    for (std::int64_t first = 0; first < total; first += group) {
        mergeGroup(input, output, first, std::min(total, first + group), runRecords, key, buffers,
                   progress, limits);
    }
}

void mergeRuns(RecordFile& result, RecordFile& spare, std::int32_t records, std::int32_t runRecords,
               catalogue::SortKey key, const std::function<void()>& progress, MergeLimits limits) {
    RecordFile* input = &runsFile(records, runRecords, result, spare, limits);
    RecordFile* output = input == &result ? &spare : &result;
    for (std::int64_t length = runRecords; length < records; length *= limits.fanIn) {
        mergePass(*input, *output, static_cast<std::int32_t>(length), key, progress, limits);
        std::swap(input, output);
    }
}

}  // namespace sort
