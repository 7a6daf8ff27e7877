/*
 * Writes the planned disc image to a work file and gives it its final name only after the checks
 * have passed. writeImage builds the image tree from the plan, streams it in chunks, asks whether
 * the sources changed meanwhile, flushes, reads the work file back against the sources if
 * verification is wanted, and then puts it in place. A stop signal is only noted in stopSignal,
 * which the streaming and the read-back poll, so that both end by returning and the work file is
 * cleaned up on the way out. Failures of the file system and of the ISO layer reach the caller as
 * FileError, while a stop or a failed read-back is told in WriteResult. verifyImage can also be
 * called by itself on an image file.
 */
#include "katalog/image/image_write.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>

#include "katalog/base/file_error.hpp"
#include "katalog/base/text_output.hpp"
#include "katalog/image/isofs.hpp"
#include "platform/io_stop.hpp"
#include "platform/work_files.hpp"

namespace katalog {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The shortest time between two drawings by update(), so a fast copy redraws the bar at most about
// ten times a second.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);
constexpr std::size_t BLOCK_SIZE = 2048;
// 65536 bytes, the unit of copying and of comparing; a stop is looked for between chunks while
// streaming, so this also bounds how much is still written after a Ctrl+C.
constexpr std::size_t CHUNK_SIZE = 32 * BLOCK_SIZE;
constexpr std::size_t BAR_WIDTH = 20;

// The one state a signal handler may touch: which stop arrived while the image was written.
volatile std::sig_atomic_t stopSignal = 0;

// Runs in signal context, where little beyond storing to a volatile sig_atomic_t is allowed: no
// allocation, output or locks here. A second signal overwrites the first, so the latest one is
// reported.
extern "C" void noteStop(int signal) {
    stopSignal = signal;
}

// Ctrl+C, SIGTERM and SIGHUP only note themselves while the image is written, so that the
// writing can remove its work file before the program ends.
class StopSignals {
  public:
    StopSignals() {
        // Cleared before the handlers are installed, so that a signal from an earlier writing
        // cannot stop this one and one that arrives from here on is kept.
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = noteStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            sigaction(SIGNALS[i], &action, &previous_[i]);
        }
        // A file grown past `ulimit -f` is then a write failing with EFBIG, which removes
        // the work file, not a kill that leaves it.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previousFileSize_);
    }
    ~StopSignals() {
        // Back to 0, because checkEntry skips its work while a stop is noted: a later verifyImage
        // on its own would otherwise compare nothing.
        stopSignal = 0;
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            sigaction(SIGNALS[i], &previous_[i], nullptr);
        }
        sigaction(SIGXFSZ, &previousFileSize_, nullptr);
    }
    // A copy would restore the previous handlers a second time, possibly in the middle of another
    // writing.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // Static, so that the streaming and the read-back can ask without being handed the object; 0
    // means no stop.
    [[nodiscard]] static int caught() { return stopSignal; }

  private:
    // previous_ is filled and restored by the same index, so its size has to grow with this list.
    static constexpr std::array<int, 3> SIGNALS = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> previous_{};
    struct sigaction previousFileSize_ {};
};

// A failed call of the file system in katalog's words: the call, the file and the errno's.
[[noreturn]] void failedCall(const runtime::IoStop& stop, const fs::path& folder,
                             const fs::path& output) {
    const std::string& location = stop.location();
    // The location is split at its first space into the call and the file's name: "write a.part"
    // in folder "out" becomes "cannot write out/a.part". Later spaces stay in the name, and a
    // location without a space gives the call alone.
    const std::size_t space = location.find(' ');
    std::string text = "cannot " + location.substr(0, space);
    if (space != std::string::npos) {
        text += " " + (folder / location.substr(space + 1)).string();
    }
    if (stop.systemError() != 0) {
        text += ": " + std::string(std::strerror(stop.systemError()));
    }
    throw FileError(output.string(), text);
}

// Says what differs from the plan, or "" when nothing does. Size is asked before time because its
// message can give both numbers; a file of the same size with another time still counts as
// changed, even if its bytes are the same.
std::string changeOf(const fs::path& path, std::uintmax_t plannedBytes,
                     fs::file_time_type plannedTime) {
    std::error_code failure;
    const std::uintmax_t bytes = fs::file_size(path, failure);
    const fs::file_time_type time = fs::last_write_time(path, failure);
    if (failure) {
        return path.string() + " is gone since it was planned: " + failure.message();
    }
    if (bytes != plannedBytes) {
        return path.string() +
               " changed while the image was made: " + std::to_string(plannedBytes) +
               " bytes when planned, " + std::to_string(bytes) + " now";
    }
    if (time != plannedTime) {
        return path.string() +
               " changed while the image was made: written to since it was "
               "planned";
    }
    return "";
}

// Every source as the plan found it, after the copy: libisofs reads a file that shrank to
// its planned size with zeros, and one changed in place without a word.
std::vector<std::string> changedSources(const ImagePlan& plan) {
    std::vector<std::string> changes;
    std::set<const Master*> seen;
    for (const PlannedTitle& planned : plan.titles) {
        if (planned.importedDirectory) {
            // Titles from one image master share its file, so it is checked once however many
            // titles come from it. Folder masters are checked file by file below, where
            // directories are passed over.
            if (seen.insert(planned.master).second) {
                const std::string change =
                    changeOf(planned.master->path, planned.master->imageBytes,
                             planned.master->imageModified);
                if (!change.empty()) {
                    changes.push_back(change);
                }
            }
            continue;
        }
        for (const TitleEntry& entry : planned.entries) {
            if (entry.directory) {
                continue;
            }
            const std::string change = changeOf(entry.local, entry.bytes, entry.modified);
            if (!change.empty()) {
                changes.push_back(change);
            }
        }
    }
    return changes;
}

// The end of the bar for a read-back, which counts file content only. The streaming bar runs to
// the stream's size instead, which also holds the ISO 9660 structures and padding.
std::uint64_t verifiedTotal(const ImagePlan& plan) {
    return plan.totalBytes + plan.listingCp437.size() + plan.listingUtf8.size();
}

void addTitle(isofs::NewImage& image, const PlannedTitle& planned) {
    const isofs::Node top = planned.importedDirectory
                                ? image.addDirectory(image.root(), planned.imageName, std::nullopt,
                                                     planned.importedDirectory->node)
                                : image.addDirectory(image.root(), planned.imageName,
                                                     planned.localDirectory, std::nullopt);
    // Directories made so far, by their path relative to the title; the empty path is the title's
    // own directory. For "DATA/MAPS/E1.DAT" the parent looked up is "DATA/MAPS" and the name is
    // "E1.DAT"; for "RUN.EXE" the parent is "".
    std::map<std::string, isofs::Node> directories{{"", top}};
    for (const TitleEntry& entry : planned.entries) {
        const std::size_t slash = entry.relative.rfind('/');
        const std::string parentPath =
            slash == std::string::npos ? "" : entry.relative.substr(0, slash);
        const std::string name =
            slash == std::string::npos ? entry.relative : entry.relative.substr(slash + 1);
        // Relies on the plan listing parents before their children: at() throws std::out_of_range
        // for a directory not yet added.
        const isofs::Node parent = directories.at(parentPath);
        if (entry.directory) {
            directories[entry.relative] =
                planned.importedDirectory
                    ? image.addDirectory(parent, name, std::nullopt, entry.imported)
                    : image.addDirectory(parent, name, entry.local, std::nullopt);
        } else if (planned.importedDirectory) {
            image.addImportedFile(parent, name, planned.master->path, entry.imported);
        } else {
            image.addLocalFile(parent, name, entry.local);
        }
    }
}

// Leaves one directory for each title and two listings at the root. checkRoot counts on exactly
// that, so anything added to the root here has to be counted and compared there too.
void assemble(isofs::NewImage& image, const ImagePlan& plan) {
    for (const PlannedTitle& planned : plan.titles) {
        addTitle(image, planned);
    }
    image.addText(image.root(), std::string(LISTING_CP437_NAME), plan.listingCp437);
    image.addText(image.root(), std::string(LISTING_UTF8_NAME), plan.listingUtf8);
}

std::string megabytes(std::uint64_t bytes) {
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f", mb);
    return text.data();
}

std::string clockText(double seconds) {
    // Rounded before it is split, so 59.6 seconds shows as "1:00" and never as "0:60". Hours are
    // not split off: 3725 seconds is "62:05".
    const long long whole = std::llround(seconds);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%lld:%02lld", whole / 60, whole % 60);
    return text.data();
}

// Compares a source with the file of the image; the first differing byte, if any.
template <typename ReadSource>
std::optional<std::string> compareContent(ReadSource&& readSource, isofs::FileContent& written) {
    std::vector<char> expected(CHUNK_SIZE);
    std::vector<char> actual(CHUNK_SIZE);
    std::uint64_t offset = 0;
    while (true) {
        // Only a count of 0 means the end of the source. A short chunk is compared at its own
        // length and the loop goes on.
        const std::size_t want = readSource(expected.data(), expected.size());
        std::size_t got = 0;
        // The image's reader may hand over less than asked for, so it is asked again until the
        // chunk is full or the file ends; otherwise a short read would look like a file that ends
        // early.
        while (got < want) {
            const std::size_t more = written.read(actual.data() + got, want - got);
            if (more == 0) {
                break;
            }
            got += more;
        }
        const auto mismatch = std::mismatch(
            expected.begin(), expected.begin() + static_cast<long>(got), actual.begin());
        if (mismatch.first != expected.begin() + static_cast<long>(got)) {
            // The position counts from the start of the file: if byte 70000 differs, the first
            // chunk matched, offset is 65536 and the mismatch is at 4464 in the second. This comes
            // before the length test, so a wrong byte is reported ahead of a missing tail.
            return "differs at byte " +
                   std::to_string(offset +
                                  static_cast<std::uint64_t>(mismatch.first - expected.begin()));
        }
        if (got < want) {
            return "ends early, at byte " + std::to_string(offset + got);
        }
        if (want == 0) {
            // The source is used up, so one more byte from the image is enough to show that the
            // file there is too long. Two empty files get here at once and count as equal.
            char extra = 0;
            if (written.read(&extra, 1) != 0) {
                return "is longer than its source";
            }
            return std::nullopt;
        }
        offset += want;
    }
}

std::optional<std::string> compareLocal(const fs::path& source, isofs::FileContent& written) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        return "its source " + source.string() + " cannot be read";
    }
    return compareContent(
        [&in](char* buffer, std::size_t size) {
            in.read(buffer, static_cast<std::streamsize>(size));
            // gcount() gives the bytes of the last, partial chunk too. After that the stream is in
            // a failed state, so the next read yields 0, which compareContent takes as the end.
            return static_cast<std::size_t>(in.gcount());
        },
        written);
}

std::optional<std::string> compareImported(isofs::Node source, isofs::FileContent& written) {
    isofs::FileContent original(source);
    return compareContent(
        [&original](char* buffer, std::size_t size) {
            std::size_t got = 0;
            while (got < size) {
                const std::size_t more = original.read(buffer + got, size - got);
                if (more == 0) {
                    break;
                }
                got += more;
            }
            return got;
        },
        written);
}

std::optional<std::string> compareText(const std::string& text, isofs::FileContent& written) {
    std::size_t at = 0;
    return compareContent(
        [&text, &at](char* buffer, std::size_t size) {
            // `at` lives outside the lambda and keeps the place between calls. It never passes the
            // text's size, so the subtraction cannot wrap, and at the end take is 0.
            const std::size_t take = std::min(size, text.size() - at);
            std::copy_n(text.data() + at, take, buffer);
            at += take;
            return take;
        },
        written);
}

}  // namespace

// With 50 of 200 MiB done after 10 seconds the share is 0.25: five '#' and fifteen '.', " 25%",
// 5.0 MB/s and, for the 150 left, "0:30 left". A total of 0 counts as complete, which avoids
// dividing by it. `done` must not exceed `total`, since both the dots and the remaining bytes are
// unsigned subtractions.
std::string formatProgress(std::uint64_t done, std::uint64_t total, double seconds) {
    const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    const auto filled = static_cast<std::size_t>(share * BAR_WIDTH);
    std::string bar = "[" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '.') + "]";
    std::array<char, 16> percent{};
    // Cut off, not rounded, so 999 of 1000 still shows 99% and nineteen '#'.
    std::snprintf(percent.data(), percent.size(), "%3d%%", static_cast<int>(share * 100.0));
    std::string text =
        bar + " " + percent.data() + "  " + megabytes(done) + " of " + megabytes(total) + " MB";
    // Without elapsed time or bytes there is no rate to divide by, so speed and time left are
    // omitted.
    if (seconds > 0.0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        text += "  " + megabytes(static_cast<std::uint64_t>(rate)) + " MB/s  " +
                clockText(static_cast<double>(total - done) / rate) + " left";
    }
    return text;
}

// started_ is set by calling now_, and members are initialised in the order the class declares
// them, so now_ has to be declared before started_.
ProgressBar::ProgressBar(std::ostream& terminal, std::function<Clock::time_point()> now)
    : terminal_(terminal), now_(std::move(now)), started_(now_()) {}

// Starts the clock anew for a second pass, so the read-back's speed is not averaged with the
// writing's. Forgetting the last drawing lets the next update draw at once.
void ProgressBar::restart() {
    started_ = now_();
    drawn_.reset();
}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
    const Clock::time_point now = now_();
    if (drawn_ && now - *drawn_ < PROGRESS_INTERVAL) {
        return;
    }
    drawn_ = now;
    draw(done, total);
}

// Draws whatever the interval says, since update() may have dropped the last step, and then ends
// the line so later output does not overwrite the bar.
void ProgressBar::finish(std::uint64_t done, std::uint64_t total) {
    draw(done, total);
    terminal_ << "\n" << std::flush;
}

void ProgressBar::draw(std::uint64_t done, std::uint64_t total) {
    const double seconds = std::chrono::duration<double>(now_() - started_).count();
    // Carriage return, the bar, then clear what a longer bar left on the line: one write,
    // so that the terminal never shows half a bar.
    terminal_ << "\r" + formatProgress(done, total, seconds) + "\x1b[K" << std::flush;
}

// The process id in the name keeps two runs for the same output apart and tells a later run whose
// file it is. imageWorkFileOwner parses exactly this form, so the two must change together.
std::string workNameFor(const fs::path& output, pid_t pid) {
    // FNV-1a of the name: eight hex digits.
    std::uint32_t hash = 2166136261U;
    for (const char ch : output.filename().string()) {
        // The cast matters where char is signed: a byte above 127 would be sign-extended and
        // change the upper bits of the hash.
        hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619U;
    }
    std::array<char, 48> name{};
    std::snprintf(name.data(), name.size(), ".katalog-%08x-%ld.part", hash, static_cast<long>(pid));
    return name.data();
}

// The process id in a work file's name, or none when the name is not of the form workNameFor
// makes. ".katalog-0123abcd-77.part" has 25 characters, of which 25 - 9 - 8 - 1 - 5 = 2 are the
// id, "77". removeStaleWorkFiles is given this to pick out its files, so a looser match could put
// foreign files at risk.
std::optional<pid_t> imageWorkFileOwner(std::string_view name) {
    constexpr std::string_view PREFIX = ".katalog-";
    constexpr std::string_view SUFFIX = ".part";
    constexpr std::size_t HASH_DIGITS = 8;
    // The length test requires at least one character of process id and stands before the index,
    // which it keeps within the name.
    if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX) ||
        name.size() <= PREFIX.size() + HASH_DIGITS + 1 + SUFFIX.size() ||
        name[PREFIX.size() + HASH_DIGITS] != '-') {
        return std::nullopt;
    }
    const std::string_view hash = name.substr(PREFIX.size(), HASH_DIGITS);
    const std::string_view pid =
        name.substr(PREFIX.size() + HASH_DIGITS + 1,
                    name.size() - PREFIX.size() - HASH_DIGITS - 1 - SUFFIX.size());
    // Lower case only, as "%08x" writes it.
    const bool hex = std::all_of(hash.begin(), hash.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
    });
    return hex ? runtime::processIdFrom(pid) : std::nullopt;
}

std::optional<std::uint64_t> freeSpaceFor(const fs::path& output) {
    // A bare file name has an empty parent path, which stands for the current directory.
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // f_bavail counts what an unprivileged process may use, in units of f_frsize; it is widened
    // first so the product is made in 64 bits.
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

std::optional<std::string> spaceShortage(std::uint64_t imageBytes, std::uint64_t freeBytes,
                                         const fs::path& output) {
    if (imageBytes <= freeBytes) {
        return std::nullopt;
    }
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    // Needs are rounded up and free space down, so the message never understates the shortage:
    // 10000 bytes with 4096 free reads 10 kB, 4 kB free, 6 kB missing.
    return "the image takes " + std::to_string(kilobytes(imageBytes)) + " kB, the file system of " +
           folder.string() + " has " + std::to_string(freeBytes / 1024) +
           " kB free: " + std::to_string(kilobytes(imageBytes - freeBytes)) + " kB missing";
}

namespace {

void checkFreeSpace(std::uint64_t imageBytes, const fs::path& output) {
    // When the free space cannot be found out the check is skipped, and a full disk then shows as
    // a failed write.
    if (const auto free = freeSpaceFor(output)) {
        if (const auto shortage = spaceShortage(imageBytes, *free, output)) {
            throw FileError(output.string(), *shortage);
        }
    }
}

// Every file and listing on blocks of its own: an image smaller than that would give two
// files one content, which no later step could tell from a right image.
void checkEveryFileHasItsBlocks(const ImagePlan& plan, std::uint64_t imageBytes,
                                const fs::path& output) {
    const auto blocks = [](std::uint64_t bytes) {
        // Rounds up to whole blocks: 1 and 2048 bytes take 2048, 2049 take 4096, an empty file
        // none. Directories and volume descriptors are left out, so the sum is a lower bound for a
        // right image.
        return (bytes + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
    };
    std::uint64_t needed = blocks(plan.listingCp437.size()) + blocks(plan.listingUtf8.size());
    for (const PlannedTitle& planned : plan.titles) {
        for (const TitleEntry& entry : planned.entries) {
            if (!entry.directory) {
                needed += blocks(entry.bytes);
            }
        }
    }
    if (imageBytes < needed) {
        throw FileError(output.string(), "the image would take " +
                                             std::to_string(kilobytes(imageBytes)) + " kB for " +
                                             std::to_string(kilobytes(needed)) +
                                             " kB of files: some files would share one content");
    }
}

// The image into the work file until it is whole or a stop arrives; the bytes written.
std::uint64_t streamImage(isofs::ImageStream& stream, std::uint64_t total,
                          runtime::PendingFile& work, const fs::path& output,
                          const WriteOptions& options) {
    std::vector<unsigned char> buffer(CHUNK_SIZE);
    std::uint64_t written = 0;
    while (written < total && StopSignals::caught() == 0) {
        // The last chunk is cut to what remains: a total of 100000 bytes is asked for as 65536 and
        // then 34464.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - written));
        const std::size_t got = stream.read(buffer.data(), want);
        if (got == 0) {
            // The size was fixed when the stream was made, so an early end is an error and not a
            // smaller image.
            throw FileError(output.string(), "the image ended after " + std::to_string(written) +
                                                 " of " + std::to_string(total) + " bytes");
        }
        work.append(buffer.data(), got);
        written += got;
        if (options.progress != nullptr) {
            options.progress->update(written, total);
        }
        if (options.afterChunk) {
            options.afterChunk(written);
        }
    }
    return written;
}

bool stoppedWhileStreaming(isofs::ImageStream& stream, WriteResult& result) {
    // Also true when the stop came during the last chunk: an image streamed to its end is still
    // dropped.
    if (StopSignals::caught() == 0) {
        return false;
    }
    stream.cancel();
    result.stoppedBy = StopSignals::caught();
    return true;
}

void finishBar(ProgressBar* progress, std::uint64_t done, std::uint64_t total) {
    if (progress != nullptr) {
        progress->finish(done, total);
    }
}

// The image is what the plan says only when every source was as planned and read whole.
void checkSources(const ImagePlan& plan, const fs::path& output) {
    // Asked before the read problems, because a source that changed explains a failed read better
    // than the reader's own message does.
    const std::vector<std::string> changes = changedSources(plan);
    if (!changes.empty()) {
        std::string text = changes.front();
        if (changes.size() > 1) {
            text += " (and " + counted(changes.size() - 1, "more source") + " changed)";
        }
        throw FileError(output.string(), text);
    }
    const std::vector<std::string> problems = isofs::ImageStream::problems();
    if (!problems.empty()) {
        std::string text = "a source could not be read whole:";
        for (const std::string& problem : problems) {
            text += " " + problem;
        }
        throw FileError(output.string(), text);
    }
}

// False when the image may not be put in place: a stop arrived, or the work file is not
// what it was made from.
bool readBackAccepts(const ImagePlan& plan, const fs::path& work, ProgressBar* progress,
                     WriteResult& result) {
    if (progress != nullptr) {
        progress->restart();
    }
    // Kept even when a stop cut the comparison short; stoppedBy then tells that the result covers
    // only part of the image.
    result.verified = verifyImage(plan, work, progress);
    if (StopSignals::caught() != 0) {
        result.stoppedBy = StopSignals::caught();
        return false;
    }
    return result.verified->problems.empty();
}

WriteResult writeOrStop(const ImagePlan& plan, const fs::path& output,
                        const WriteOptions& options) {
    isofs::NewImage image(plan.volumeId);
    assemble(image, plan);
    if (options.beforeStreaming) {
        options.beforeStreaming();
    }
    // Installed only now, because until here there is no work file to remove and a Ctrl+C may act
    // as it did before. Declared ahead of the stream and the work file, it is destroyed after
    // them, so their clean-up still runs with the signals merely noted.
    const StopSignals stops;
    const std::unique_ptr<isofs::ImageStream> stream = image.startWriting();
    const std::uint64_t total = stream->size();
    // Both checks need only the stream's size, so they refuse the image before a work file is
    // created.
    checkEveryFileHasItsBlocks(plan, total, output);
    checkFreeSpace(total, output);
    const fs::path folder = output.parent_path();
    const std::string shownFolder = folder.empty() ? "." : folder.string();
    WriteResult result;
    try {
        runtime::FileSystem files(shownFolder);
        // Clean-up of earlier runs comes before the fault plan and the operation log are set, so
        // those begin with this image's own work.
        files.removeStaleWorkFiles(imageWorkFileOwner);
        files.setFaultPlan(options.faults);
        files.logOperationsTo(options.operationLog);
        runtime::PendingFile work(files, workNameFor(output), output.filename().string());
        result.bytes = streamImage(*stream, total, work, output, options);
        if (stoppedWhileStreaming(*stream, result)) {
            return result;  // the work file goes with `work`
        }
        finishBar(options.progress, result.bytes, total);
        // Has to follow the last read of the sources and precede putInPlace, or an image made from
        // changed files could get the final name.
        checkSources(plan, output);
        work.flush();
        const fs::path workPath = fs::path(shownFolder) / work.workName();
        if (options.beforeReadBack) {
            options.beforeReadBack(workPath);
        }
        if (options.verify && !readBackAccepts(plan, workPath, options.progress, result)) {
            return result;
        }
        // Reached only without a noted problem in the read-back; each earlier return leaves
        // `placed` unset and lets `work` take its file away.
        work.putInPlace();
        result.placed = true;
    } catch (const runtime::IoStop& stop) {
        failedCall(stop, folder, output);
    }
    return result;
}

}  // namespace

// ISO errors can come from building the tree, from streaming or from reading back; catching them
// around the whole run gives each the output's name.
WriteResult writeImage(const ImagePlan& plan, const fs::path& output, const WriteOptions& options) {
    try {
        return writeOrStop(plan, output, options);
    } catch (const isofs::IsoError& e) {
        throw FileError(output.string(), e.what());
    }
}

namespace {

// What a read-back compares against and what it has found so far.
struct ReadBack {
    // Borrowed: the image opened in verifyImage has to outlive this.
    const isofs::ImportedImage* written;
    ProgressBar* progress;
    std::uint64_t total;
    VerifyResult result;
};

// The entry at `path` when it is a file whose content is to be compared; an entry missing or
// of the other kind is a problem, and a directory has no content.
std::optional<isofs::NodeInfo> fileToCompare(ReadBack& back, const std::string& path,
                                             bool directory) {
    std::optional<isofs::NodeInfo> node = back.written->find(path);
    if (!node) {
        back.result.problems.push_back(path + " is missing from the image");
        return std::nullopt;
    }
    if (directory) {
        if (node->kind != isofs::NodeKind::Directory) {
            back.result.problems.push_back(path + " is not a directory in the image");
        }
        return std::nullopt;
    }
    if (node->kind != isofs::NodeKind::File) {
        back.result.problems.push_back(path + " is not a file in the image");
        return std::nullopt;
    }
    return node;
}

template <typename Compare>
void checkEntry(ReadBack& back, const std::string& path, bool directory, const Compare& compare) {
    if (StopSignals::caught() != 0) {
        return;  // the writing ends with the stop
    }
    const std::optional<isofs::NodeInfo> node = fileToCompare(back, path, directory);
    if (!node) {
        return;
    }
    isofs::FileContent content(node->node);
    if (const std::optional<std::string> problem = compare(content)) {
        back.result.problems.push_back(path + " " + *problem);
        return;
    }
    // Only content that matched is counted, so with problems the totals stay below the plan's.
    ++back.result.files;
    back.result.bytes += node->size;
    if (back.progress != nullptr) {
        back.progress->update(back.result.bytes, back.total);
    }
}

void checkTitle(ReadBack& back, const PlannedTitle& planned) {
    const std::string top = "/" + planned.imageName;
    // The comparison is never called for a directory; the empty one only fills the parameter.
    checkEntry(back, top, true, [](isofs::FileContent&) { return std::optional<std::string>(); });
    for (const TitleEntry& entry : planned.entries) {
        checkEntry(back, top + "/" + entry.relative, entry.directory,
                   [&](isofs::FileContent& content) {
                       return planned.importedDirectory ? compareImported(entry.imported, content)
                                                        : compareLocal(entry.local, content);
                   });
    }
}

void checkListings(ReadBack& back, const ImagePlan& plan) {
    checkEntry(
        back, "/" + std::string(LISTING_CP437_NAME), false,
        [&](isofs::FileContent& content) { return compareText(plan.listingCp437, content); });
    checkEntry(back, "/" + std::string(LISTING_UTF8_NAME), false,
               [&](isofs::FileContent& content) { return compareText(plan.listingUtf8, content); });
}

// Nothing but the titles and the two listings stands at the root.
void checkRoot(ReadBack& back, const ImagePlan& plan) {
    // The two are the listings. Each expected name has been looked up by now, so this count is
    // what reveals an additional entry at the root.
    const std::size_t expected = plan.titles.size() + 2;
    const std::size_t atRoot = back.written->children(back.written->root()).size();
    if (atRoot != expected) {
        back.result.problems.push_back("the image's root holds " + std::to_string(atRoot) +
                                       " entries, not " + std::to_string(expected));
    }
}

}  // namespace

// Compares the image with the sources themselves and not with checksums, so the masters must still
// be readable. Findings are collected and the walk goes on, so one call reports them all; after a
// noted stop the remaining entries are skipped and the result is partial.
VerifyResult verifyImage(const ImagePlan& plan, const fs::path& image, ProgressBar* progress) {
    const isofs::ImportedImage written(image);
    ReadBack back{&written, progress, verifiedTotal(plan), {}};
    for (const std::string& problem : written.problems()) {
        back.result.problems.push_back("the image cannot be read whole: " + problem);
    }
    for (const PlannedTitle& planned : plan.titles) {
        checkTitle(back, planned);
    }
    checkListings(back, plan);
    checkRoot(back, plan);
    finishBar(progress, back.result.bytes, back.total);
    // A member of a local is not moved by a plain return, so std::move spares copying the list of
    // problems.
    return std::move(back.result);
}

}  // namespace katalog
