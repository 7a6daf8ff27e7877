#include "katalog/image/image_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <system_error>

#include "katalog/image/isofs.hpp"

namespace katalog {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);
constexpr std::size_t BLOCK_SIZE = 2048;
constexpr std::size_t CHUNK_SIZE = 32 * BLOCK_SIZE;
constexpr std::size_t BAR_WIDTH = 20;

// The one state a signal handler may touch: which stop arrived while the image was written.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStop(int signal) {
    stopSignal = signal;
}

// Ctrl+C, SIGTERM and SIGHUP only note themselves while the image is written, so that the
// writing can remove its work file before the program ends.
class StopSignals {
  public:
    StopSignals() {
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = noteStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            sigaction(SIGNALS[i], &action, &previous_[i]);
        }
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            sigaction(SIGNALS[i], &previous_[i], nullptr);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    [[nodiscard]] static int caught() { return stopSignal; }

  private:
    static constexpr std::array<int, 3> SIGNALS = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> previous_{};
};

[[noreturn]] void failWith(const std::string& what, int error) {
    throw std::system_error(error, std::generic_category(), what);
}

// The work file until it is renamed into place; removed whenever that does not happen.
class WorkFile {
  public:
    explicit WorkFile(fs::path path) : path_(std::move(path)) {
        // A leftover of a killed run goes first; the new file is never opened through it.
        ::unlink(path_.c_str());
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            failWith("cannot create " + path_.string(), errno);
        }
    }
    ~WorkFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!placed_) {
            ::unlink(path_.c_str());
        }
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // False when a stop signal interrupted the write.
    bool write(const unsigned char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0) {
                if (errno == EINTR) {
                    if (StopSignals::caught() != 0) {
                        return false;
                    }
                    continue;
                }
                failWith("cannot write " + path_.string(), errno);
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    void placeAs(const fs::path& target) {
        if (::fsync(fd_) != 0) {
            failWith("cannot flush " + path_.string(), errno);
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            failWith("cannot close " + path_.string(), errno);
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            failWith("cannot rename " + path_.string() + " to " + target.string(), errno);
        }
        placed_ = true;
        // The rename itself reaches the disk with its directory.
        fs::path folder = target.parent_path();
        if (folder.empty()) {
            folder = ".";
        }
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

  private:
    fs::path path_;
    int fd_ = -1;
    bool placed_ = false;
};

void addTitle(isofs::NewImage& image, const PlannedTitle& planned) {
    const isofs::Node top = planned.importedDirectory
                                ? image.addDirectory(image.root(), planned.imageName, std::nullopt,
                                                     planned.importedDirectory->node)
                                : image.addDirectory(image.root(), planned.imageName,
                                                     planned.localDirectory, std::nullopt);
    std::map<std::string, isofs::Node> directories{{"", top}};
    for (const TitleEntry& entry : planned.entries) {
        const std::size_t slash = entry.relative.rfind('/');
        const std::string parentPath =
            slash == std::string::npos ? "" : entry.relative.substr(0, slash);
        const std::string name =
            slash == std::string::npos ? entry.relative : entry.relative.substr(slash + 1);
        const isofs::Node parent = directories.at(parentPath);
        if (entry.directory) {
            directories[entry.relative] =
                planned.importedDirectory
                    ? image.addDirectory(parent, name, std::nullopt, entry.imported)
                    : image.addDirectory(parent, name, entry.local, std::nullopt);
        } else if (planned.importedDirectory) {
            image.addImportedFile(parent, name, entry.imported);
        } else {
            image.addLocalFile(parent, name, entry.local);
        }
    }
}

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
        const std::size_t want = readSource(expected.data(), expected.size());
        std::size_t got = 0;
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
            return "differs at byte " +
                   std::to_string(offset +
                                  static_cast<std::uint64_t>(mismatch.first - expected.begin()));
        }
        if (got < want) {
            return "ends early, at byte " + std::to_string(offset + got);
        }
        if (want == 0) {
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
            const std::size_t take = std::min(size, text.size() - at);
            std::copy_n(text.data() + at, take, buffer);
            at += take;
            return take;
        },
        written);
}

}  // namespace

std::string formatProgress(std::uint64_t done, std::uint64_t total, double seconds) {
    const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    const auto filled = static_cast<std::size_t>(share * BAR_WIDTH);
    std::string bar = "[" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '.') + "]";
    std::array<char, 16> percent{};
    std::snprintf(percent.data(), percent.size(), "%3d%%", static_cast<int>(share * 100.0));
    std::string text =
        bar + " " + percent.data() + "  " + megabytes(done) + " of " + megabytes(total) + " MB";
    if (seconds > 0.0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        text += "  " + megabytes(static_cast<std::uint64_t>(rate)) + " MB/s  " +
                clockText(static_cast<double>(total - done) / rate) + " left";
    }
    return text;
}

ProgressBar::ProgressBar(std::ostream& terminal) : terminal_(terminal), started_(Clock::now()) {}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
    const Clock::time_point now = Clock::now();
    if (drawn_ && now - *drawn_ < PROGRESS_INTERVAL) {
        return;
    }
    drawn_ = now;
    draw(done, total);
}

void ProgressBar::finish(std::uint64_t done, std::uint64_t total) {
    draw(done, total);
    terminal_ << "\n" << std::flush;
}

void ProgressBar::draw(std::uint64_t done, std::uint64_t total) {
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    // Carriage return, the bar, then clear what a longer bar left on the line: one write,
    // so that the terminal never shows half a bar.
    terminal_ << "\r" + formatProgress(done, total, seconds) + "\x1b[K" << std::flush;
}

fs::path workFileFor(const fs::path& output) {
    fs::path work = output;
    work += ".part";
    return work;
}

WriteResult writeImage(const ImagePlan& plan, const fs::path& output, ProgressBar* progress) {
    isofs::NewImage image(plan.volumeId);
    assemble(image, plan);
    const StopSignals stops;
    WorkFile work(workFileFor(output));
    const std::unique_ptr<isofs::ImageStream> stream = image.startWriting();
    const std::uint64_t total = stream->size();
    std::vector<unsigned char> buffer(CHUNK_SIZE);
    WriteResult result;
    while (result.bytes < total) {
        if (StopSignals::caught() != 0) {
            break;
        }
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - result.bytes));
        const std::size_t got = stream->read(buffer.data(), want);
        if (got == 0) {
            throw std::runtime_error("the image ended after " + std::to_string(result.bytes) +
                                     " of " + std::to_string(total) + " bytes");
        }
        if (!work.write(buffer.data(), got)) {
            break;
        }
        result.bytes += got;
        if (progress != nullptr) {
            progress->update(result.bytes, total);
        }
    }
    if (StopSignals::caught() != 0) {
        stream->cancel();
        result.stoppedBy = StopSignals::caught();
        return result;  // the work file goes with `work`
    }
    if (progress != nullptr) {
        progress->finish(result.bytes, total);
    }
    const std::vector<std::string> problems = isofs::ImageStream::problems();
    if (!problems.empty()) {
        std::string text = "a source could not be read whole:";
        for (const std::string& problem : problems) {
            text += " " + problem;
        }
        throw std::runtime_error(text);
    }
    work.placeAs(output);
    return result;
}

VerifyResult verifyImage(const ImagePlan& plan, const fs::path& image) {
    VerifyResult result;
    const isofs::ImportedImage written(image);
    const auto check = [&](const std::string& path, bool directory, const auto& compare) {
        const std::optional<isofs::NodeInfo> node = written.find(path);
        if (!node) {
            result.problems.push_back(path + " is missing from the image");
            return;
        }
        if (directory) {
            if (node->kind != isofs::NodeKind::Directory) {
                result.problems.push_back(path + " is not a directory in the image");
            }
            return;
        }
        if (node->kind != isofs::NodeKind::File) {
            result.problems.push_back(path + " is not a file in the image");
            return;
        }
        isofs::FileContent content(node->node);
        if (const std::optional<std::string> problem = compare(content)) {
            result.problems.push_back(path + " " + *problem);
            return;
        }
        ++result.files;
        result.bytes += node->size;
    };
    for (const PlannedTitle& planned : plan.titles) {
        const std::string top = "/" + planned.imageName;
        check(top, true, [](isofs::FileContent&) { return std::optional<std::string>(); });
        for (const TitleEntry& entry : planned.entries) {
            check(top + "/" + entry.relative, entry.directory, [&](isofs::FileContent& content) {
                return planned.importedDirectory ? compareImported(entry.imported, content)
                                                 : compareLocal(entry.local, content);
            });
        }
    }
    check("/" + std::string(LISTING_CP437_NAME), false,
          [&](isofs::FileContent& content) { return compareText(plan.listingCp437, content); });
    check("/" + std::string(LISTING_UTF8_NAME), false,
          [&](isofs::FileContent& content) { return compareText(plan.listingUtf8, content); });
    const std::size_t expected = plan.titles.size() + 2;
    const std::size_t atRoot = written.children(written.root()).size();
    if (atRoot != expected) {
        result.problems.push_back("the image's root holds " + std::to_string(atRoot) +
                                  " entries, not " + std::to_string(expected));
    }
    return result;
}

}  // namespace katalog
