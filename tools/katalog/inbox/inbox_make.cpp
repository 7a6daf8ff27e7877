/*
 * Makes the waiting orders of an inbox: an order that passes its checks becomes an image with a
 * pick list, and its file then moves on to the made or failed folder. runMake checks the places,
 * reads the catalogue once, sweeps up old work files and hands the new orders to makeOneByOne or
 * makeInJobs. Both go through guarded to makeOrder, which locks the order's file before makeTaken
 * works on it. A forked job sends its OrderResult back through a pipe as text. The results collect
 * in a Tally, from which summarise takes the closing line and the exit status.
 */
#include "katalog/inbox/inbox_make.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "katalog/base/code_page.hpp"
#include "katalog/base/diagnostic.hpp"
#include "katalog/base/exit_status.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/text_output.hpp"
#include "katalog/image/image.hpp"
#include "katalog/image/image_write.hpp"
#include "katalog/inbox/inbox_list.hpp"
#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"
#include "platform/work_files.hpp"

namespace katalog::inbox {

namespace {

namespace fs = std::filesystem;

// Shells report a process ended by signal n as 128 + n. makeTaken takes the base off a stopped
// image's status and summarise adds it again: status 130 is signal 2, and signal 2 ends the run
// with 130.
constexpr int SIGNAL_EXIT_BASE = 128;
// What a job's writing may hold unwritten in memory before it waits for the disk: with
// several jobs the disk then takes each image's bytes as they come, not all at the end.
constexpr std::uint64_t PACE_WINDOW = 8ULL * 1024 * 1024;
// A job's answer to the run is a few lines; more is cut.
constexpr std::size_t MAX_ANSWER = 32 * 1024;

// The order's file, open and locked for as long as it is made; the kernel lets the lock go
// when the holder dies.
class OrderLock {
  public:
    // A descriptor of -1 stands for an order taken without being opened; the destructor then has
    // nothing to close.
    explicit OrderLock(int fd) : fd_(fd) {}
    OrderLock(const OrderLock&) = delete;
    OrderLock& operator=(const OrderLock&) = delete;
    ~OrderLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

  private:
    int fd_;
};

// With instead empty, the lock is held and the order may be made. With instead set, makeOrder
// moves the order if the outcome is Failed and returns any other outcome as it is.
struct Taken {
    std::unique_ptr<OrderLock> lock;
    std::optional<OrderResult> instead;  // why it is not to be made by this run
};

// The order locked by this run, as it still lies in the inbox; another run's, or one moved
// on since it was listed, is left alone.
Taken takeOrder(const InboxOrder& order) {
    Taken taken;
    std::error_code failure;
    // symlink_status looks at the entry itself, so a link whose target is missing still counts as
    // there and goes on to the next check.
    if (!fs::exists(fs::symlink_status(order.path, failure))) {
        taken.instead = OrderResult{Outcome::Busy, "made by another run", 0};
        return taken;
    }
    // What is no file of its own (a link, a FIFO) is never opened: it moves on as it stands.
    if (const auto problem = notAnOrderFile(order.path)) {
        taken.lock = std::make_unique<OrderLock>(-1);
        taken.instead = OrderResult{Outcome::Failed, *problem, 0};
        return taken;
    }
    const fs::path folder = order.path.parent_path();
    runtime::FileSystem files(folder.string());
    const std::string name = order.path.filename().string();
    int fd = -1;
    try {
        // O_NOFOLLOW refuses a link put there since the check above, and O_NONBLOCK keeps the open
        // from hanging on a FIFO without a writer.
        fd = files.open(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const runtime::IoStop& stop) {
        if (stop.systemError() == ENOENT) {
            taken.instead = OrderResult{Outcome::Busy, "made by another run", 0};
        } else if (const auto problem = notAnOrderFile(order.path)) {
            // Replaced by a link or a FIFO since it was looked at.
            taken.lock = std::make_unique<OrderLock>(-1);
            taken.instead = OrderResult{Outcome::Failed, *problem, 0};
        } else {
            taken.instead = OrderResult{Outcome::NotMade, fileErrorInWords(stop), 0};
        }
        return taken;
    }
    taken.lock = std::make_unique<OrderLock>(fd);
    // LOCK_NB makes flock return at once when another run holds the lock, so this run can go on to
    // its next order.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        taken.lock.reset();
        taken.instead = OrderResult{Outcome::Busy, "being made by another run", 0};
        return taken;
    }
    // The lock is on the opened file, not on its name. Another run may have moved the file on
    // between the open and the lock, and the lock then succeeds on a file that has left the inbox.
    // Comparing the file behind the descriptor with the one behind the name shows that.
    if (files.identityOf(fd) != files.identityOf(name)) {
        taken.lock.reset();
        taken.instead = OrderResult{Outcome::Busy, "made by another run", 0};
    }
    return taken;
}

// The findings of `katalog image` that say why it wrote nothing, without the order's path
// before each (the order is moved) and without its warnings and closing line.
std::string reasonOf(const std::string& printed, const std::string& tagPath) {
    std::istringstream lines(printed);
    std::string line;
    std::string reason;
    const std::string errorPrefix = tagPath + ": error: ";
    while (std::getline(lines, line)) {
        if (line.ends_with(": nothing written") || line.find(": warning: ") != std::string::npos) {
            continue;
        }
        if (line.starts_with(errorPrefix)) {
            line = line.substr(errorPrefix.size());
        }
        reason += (reason.empty() ? "" : "\n") + line;
    }
    return reason.empty() ? std::string("the image was not written") : reason;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// The pick list beside the image, the same text `katalog order --picklist` prints.
void writePickList(const MakeArguments& args, const InboxOrder& order, const OrderReport& report,
                   const std::string& stem) {
    Cp437Converter converter;
    const std::string text =
        formatPickList(report, buildPickList(report), order.name, ReportFormat::Text, converter);
    runtime::FileSystem folder(args.out);
    folder.replaceWith(stem + ".txt", text.data(), text.size());
}

// The result passed in counts only if the move succeeds. A file that is gone is put down to
// another run, and a taken name turns even a finished image into NotMade.
OrderResult moved(const MakeArguments& args, const InboxOrder& order, OrderState state,
                  OrderResult result, const std::string& note) {
    switch (moveOrder(args.inbox, order.name, state, note)) {
        case MoveResult::Moved:
            return result;
        case MoveResult::Gone:
            return {Outcome::Busy, "made by another run", 0};
        case MoveResult::NameTaken:
            break;
    }
    return {Outcome::NotMade,
            std::string(state == OrderState::Made ? MADE_FOLDER : FAILED_FOLDER) + "/" +
                order.name + " is another order of the same name: rename this one to make it",
            0};
}

// The reason is used twice: in the result, for the run's output, and as the note handed to
// moveOrder.
OrderResult failed(const MakeArguments& args, const InboxOrder& order, const std::string& reason) {
    return moved(args, order, OrderState::Failed, {Outcome::Failed, reason, 0}, reason);
}

// Expects the caller to hold the order's lock. What is wrong with the order itself goes through
// failed and takes it out of the inbox; trouble with the place, such as an image that could not be
// written, returns NotMade so that a later run can try again. The move to the made folder comes
// last, so if the pick list throws, the order has not been moved.
OrderResult makeTaken(const MakeArguments& args, const InboxOrder& order,
                      const CategoryRecords& categories,
                      const std::function<void(const fs::path&, std::uint64_t)>& pace) {
    const OrderReading reading = readOrder(order.path, categories);
    if (!reading.errors.empty()) {
        return failed(args, order, joinLines(reading.errors));
    }
    // readOrder gives a report whenever it gives no errors, so the report can be used here without
    // a test.
    if (!reading.report->fits()) {
        // By the catalogue's sizes, as the customer was told; the image checks the files.
        return failed(args, order,
                      "the titles take " + std::to_string(reading.report->totalKb) +
                          " kB by the catalogue: they do not fit on a CD of " +
                          std::to_string(order::CD_CAPACITY_KB) + " kB");
    }
    // moveOrder would also find the name taken, but only after the image was written, and the same
    // order name gives the same image name.
    if (fs::exists(fs::path(args.inbox) / MADE_FOLDER / order.name)) {
        return {Outcome::NotMade,
                std::string(MADE_FOLDER) + "/" + order.name +
                    " is another order of the same name: rename this one to make it",
                0};
    }
    const std::string stem = imageStem(order.name);
    ImageArguments image;
    image.tagPath = order.path.string();
    image.mastersFolder = args.masters;
    image.directory = args.directory;
    image.output = (fs::path(args.out) / (stem + ".iso")).string();
    image.verify = args.verify;
    std::function<void(std::uint64_t)> afterChunk;
    if (pace) {
        // The pacer is given the work file's path, because the bytes go there until the image is
        // complete. Without a pace, as in makeOneByOne, afterChunk stays empty.
        const fs::path work = fs::path(args.out) / workNameFor(image.output);
        afterChunk = [pace, work](std::uint64_t written) { pace(work, written); };
    }
    std::ostringstream printed;
    std::ostringstream problems;
    const ImageRun run = makeImage(image, printed, problems, nullptr, afterChunk);
    switch (run.end) {
        case ImageEnd::Refused:
            return failed(args, order, reasonOf(problems.str(), image.tagPath));
        case ImageEnd::NotWritten:
            return {Outcome::NotMade, reasonOf(problems.str(), image.tagPath), 0};
        case ImageEnd::Stopped:
            return {Outcome::Stopped, "stopped", run.status - SIGNAL_EXIT_BASE};
        case ImageEnd::Written:
            break;
    }
    writePickList(args, order, *reading.report, stem);
    std::string done = printed.str();
    // A newline left at the end would show as a trailing "; " once report passes the text through
    // oneLine.
    while (!done.empty() && done.back() == '\n') {
        done.pop_back();
    }
    return moved(args, order, OrderState::Made, {Outcome::Made, done, 0}, image.output);
}

// The writing of one job: the part written since the last window started on its way to
// the disk, and the window before it waited for.
class Pacer {
  public:
    // written is the total so far and must not shrink, since the difference is unsigned. A call
    // short of a full window does nothing. With calls at 8 and 16 MiB, the first starts bytes 0 to
    // 8 MiB on their way to the disk; the second starts 8 to 16 MiB and waits until 0 to 8 MiB are
    // there, which holds the writer to the disk's speed.
    void operator()(const fs::path& work, std::uint64_t written) {
        if (written - started_ < PACE_WINDOW) {
            return;
        }
        // Opened at the first full window and tried only once: if the open fails, opened_ keeps
        // later calls from trying again and the image is written without pacing.
        if (fd_ < 0 && !opened_) {
            opened_ = true;
            fd_ = ::open(work.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd_ >= 0) {
            const auto offset = static_cast<off64_t>(started_);
            ::sync_file_range(fd_, offset, static_cast<off64_t>(written - started_),
                              SYNC_FILE_RANGE_WRITE);
            // At the first window nothing earlier has been started, so there is nothing to wait
            // for.
            if (started_ > 0) {
                ::sync_file_range(fd_, static_cast<off64_t>(previous_),
                                  static_cast<off64_t>(started_ - previous_),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER);
            }
        }
        previous_ = started_;
        started_ = written;
    }
    Pacer() = default;
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;
    ~Pacer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

  private:
    int fd_ = -1;
    bool opened_ = false;
    // The window last started runs from previous_ up to started_; the next full window waits for
    // exactly that range.
    std::uint64_t started_ = 0;
    std::uint64_t previous_ = 0;
};

// --- the run's report -------------------------------------------------------------------

struct Tally {
    std::vector<std::string> made;
    std::vector<std::string> failed;
    std::vector<std::string> notMade;
    std::vector<std::string> busy;
    // Zero means no stop. A stopped order is in none of the lists above; only its signal is kept.
    int stoppedBy = 0;
};

// done counts the orders finished, not their place in the list: with several jobs the third order
// may end first and be shown as [1/5]. Names enter the tally raw and are stripped of control bytes
// when printed.
void report(const InboxOrder& order, const OrderResult& result, std::size_t done, std::size_t total,
            Tally& tally, std::ostream& out) {
    const std::string head = "[" + std::to_string(done) + "/" + std::to_string(total) + "] " +
                             withoutControlBytes(order.name) + ": ";
    switch (result.outcome) {
        case Outcome::Made:
            tally.made.push_back(order.name);
            out << head << "made: " << oneLine(result.text) << "\n";
            break;
        case Outcome::Failed:
            tally.failed.push_back(order.name);
            out << head << "failed: " << shortReason(result.text) << "\n";
            break;
        case Outcome::NotMade:
            tally.notMade.push_back(order.name);
            out << head << "not made, it waits for the next run: " << shortReason(result.text)
                << "\n";
            break;
        case Outcome::Busy:
            tally.busy.push_back(order.name);
            out << head << "left alone: " << result.text << "\n";
            break;
        case Outcome::Stopped:
            tally.stoppedBy = result.signal;
            out << head << "stopped by signal " << result.signal << "; it waits for the next run\n";
            break;
    }
    // Shows each line as its order ends, even when the output is a buffered file or pipe.
    out << std::flush;
}

std::string names(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& name : list) {
        text += (text.empty() ? "" : ", ") + withoutControlBytes(name);
    }
    return text;
}

// A stop by signal decides the exit status before anything else, then any order failed or not
// made. Orders left to another run are mentioned in the line but do not count as a problem, so a
// run that found only those ends with EXIT_DONE.
int summarise(const Tally& tally, std::ostream& out, std::ostream& err) {
    std::string line = std::to_string(tally.made.size()) + " made, " +
                       std::to_string(tally.failed.size()) + " failed";
    if (!tally.failed.empty()) {
        line += ": " + names(tally.failed);
    }
    if (!tally.notMade.empty()) {
        line += "; " + std::to_string(tally.notMade.size()) +
                " not made, waiting for the next run: " + names(tally.notMade);
    }
    if (!tally.busy.empty()) {
        line += "; " + std::to_string(tally.busy.size()) + " left to another run";
    }
    out << line << "\n";
    if (tally.stoppedBy != 0) {
        err << "katalog inbox make: stopped by signal " << tally.stoppedBy
            << "; the orders not made wait for the next run\n";
        return SIGNAL_EXIT_BASE + tally.stoppedBy;
    }
    const bool problems = !tally.failed.empty() || !tally.notMade.empty();
    return problems ? EXIT_INPUT_PROBLEM : EXIT_DONE;
}

// --- several jobs -----------------------------------------------------------------------

// The one state a signal handler may touch: the stop that arrived while jobs ran.
volatile std::sig_atomic_t runStop = 0;

extern "C" void noteRunStop(int signal) {
    runStop = signal;
}

constexpr std::array<int, 3> STOP_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// While an object of this class lives, the stop signals are only noted; its destructor puts the
// earlier handlers back. The handlers and runStop belong to the whole process, so two of these
// must not overlap, and runStop has to be read before the object goes, because the destructor
// clears it.
class RunStopSignals {
  public:
    RunStopSignals() {
        runStop = 0;
        // sa_flags stays zero, without SA_RESTART, so a signal makes the waitpid in makeInJobs
        // return with EINTR and the loop gets to look at runStop.
        struct sigaction action {};
        action.sa_handler = noteRunStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < STOP_SIGNALS.size(); ++i) {
            sigaction(STOP_SIGNALS.at(i), &action, &previous_.at(i));
        }
    }
    ~RunStopSignals() {
        for (std::size_t i = 0; i < STOP_SIGNALS.size(); ++i) {
            sigaction(STOP_SIGNALS.at(i), &previous_.at(i), nullptr);
        }
        runStop = 0;
    }
    RunStopSignals(const RunStopSignals&) = delete;
    RunStopSignals& operator=(const RunStopSignals&) = delete;

  private:
    std::array<struct sigaction, 3> previous_{};
};

// The first line holds the outcome and the signal, and the rest is the text, as in "2 0\nreason".
// The text may have newlines of its own, since decode splits at the first one only.
std::string encode(const OrderResult& result) {
    return std::to_string(static_cast<int>(result.outcome)) + " " + std::to_string(result.signal) +
           "\n" + result.text.substr(0, MAX_ANSWER);
}

// In "2 0\nreason" the space is at 1 and the newline at 3, so the signal is the one character at
// 2. An answer that does not parse, an empty one included, becomes NotMade. The range check takes
// Stopped as the highest outcome, so an outcome added to the enum has to come before it.
OrderResult decode(const std::string& answer) {
    const std::size_t space = answer.find(' ');
    const std::size_t newline = answer.find('\n');
    if (space == std::string::npos || newline == std::string::npos || space > newline) {
        return {Outcome::NotMade, "its job ended without an answer", 0};
    }
    OrderResult result;
    try {
        const int outcome = std::stoi(answer.substr(0, space));
        if (outcome < 0 || outcome > static_cast<int>(Outcome::Stopped)) {
            return {Outcome::NotMade, "its job ended without an answer", 0};
        }
        result.outcome = static_cast<Outcome>(outcome);
        result.signal = std::stoi(answer.substr(space + 1, newline - space - 1));
    } catch (const std::logic_error&) {
        return {Outcome::NotMade, "its job ended without an answer", 0};
    }
    result.text = answer.substr(newline + 1);
    return result;
}

// Turns an exception from one order into NotMade, so that the run goes on to the next order. In a
// job it also means there is still a result to send back.
OrderResult guarded(const MakeArguments& args, const InboxOrder& order,
                    const CategoryRecords& categories,
                    const std::function<void(const fs::path&, std::uint64_t)>& pace) {
    try {
        return makeOrder(args, order, categories, pace);
    } catch (const FileError& e) {
        return {Outcome::NotMade, e.what(), 0};
    } catch (const runtime::IoStop& stop) {
        return {Outcome::NotMade, fileErrorInWords(stop), 0};
    } catch (const std::exception& e) {
        return {Outcome::NotMade, e.what(), 0};
    }
}

// Runs in the forked child and does not come back to the loop in makeInJobs: _exit ends the
// process without running the exit handlers or flushing the stream buffers it copied from the run.
[[noreturn]] void runJob(const MakeArguments& args, const InboxOrder& order,
                         const CategoryRecords& categories, int answerFd, pid_t parent) {
    // A job dies with its run; a stop is its own again, as in a run of one job.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the prctl call. If the run died before
    // it, the job already has another parent, which the comparison with the run's own pid shows.
    if (::getppid() != parent) {
        ::_exit(EXIT_INPUT_PROBLEM);
    }
    for (const int signal : STOP_SIGNALS) {
        std::signal(signal, SIG_DFL);
    }
    // std::function needs a callable it can copy, and Pacer cannot be copied. The lambda holds a
    // shared pointer instead, so copies made on the way all advance the same windows.
    auto pacer = std::make_shared<Pacer>();
    const OrderResult result =
        guarded(args, order, categories,
                [pacer](const fs::path& work, std::uint64_t written) { (*pacer)(work, written); });
    const std::string answer = encode(result);
    std::size_t sent = 0;
    // write may take only part of the answer. sent moves on by what was taken, an interrupted call
    // is tried again, and another failure ends the sending, which leaves the run with a cut or
    // empty answer.
    while (sent < answer.size()) {
        const ssize_t wrote = ::write(answerFd, answer.data() + sent, answer.size() - sent);
        if (wrote <= 0 && errno != EINTR) {
            break;
        }
        sent += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    ::_exit(EXIT_DONE);
}

struct Job {
    // The order's index in the waiting list, used to match the result to it when the job ends.
    std::size_t order = 0;
    int answerFd = -1;
    std::string answer;
};

// Reads until end of file, which comes once no process holds the pipe's write end any more.
std::string readAll(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return text;
}

// What a killed run left: the work files of images, pick lists and notes whose process is
// gone (`gone`, a job just reaped, or any process that is no more). A live run's are its own.
void removeLeftWork(const MakeArguments& args, std::optional<pid_t> gone) {
    const auto removeIn = [gone](runtime::FileSystem& folder, const auto& ownerOf) {
        if (gone) {
            folder.removeWorkFilesOf(*gone, ownerOf);
        } else {
            folder.removeStaleWorkFiles(ownerOf);
        }
    };
    try {
        runtime::FileSystem out(args.out);
        removeIn(out, imageWorkFileOwner);
        removeIn(out, runtime::replacementWorkFileOwner);
        for (const std::string_view folder : {MADE_FOLDER, FAILED_FOLDER}) {
            const fs::path done = fs::path(args.inbox) / folder;
            std::error_code failure;
            // The made and failed folders may not exist yet; a missing one is skipped.
            if (fs::is_directory(done, failure)) {
                runtime::FileSystem notes(done.string());
                removeIn(notes, runtime::replacementWorkFileOwner);
            }
        }
    } catch (const runtime::IoStop&) {
        // A folder that cannot be opened now is told when an order is made there.
    }
}

void makeInJobs(const MakeArguments& args, const std::vector<InboxOrder>& waiting,
                const CategoryRecords& categories, Tally& tally, std::ostream& out) {
    const RunStopSignals stops;
    std::map<pid_t, Job> running;
    std::size_t next = 0;
    std::size_t done = 0;
    bool stopping = false;
    const pid_t self = ::getpid();
    while (next < waiting.size() || !running.empty()) {
        // Tops the running jobs up to args.jobs, and looks at runStop before each fork so that a
        // stop starts nothing new.
        while (runStop == 0 && next < waiting.size() && running.size() < args.jobs) {
            std::array<int, 2> pipeFds{};
            if (::pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
                throw std::system_error(errno, std::generic_category(), "pipe");
            }
            out << std::flush;
            const pid_t pid = ::fork();
            if (pid < 0) {
                ::close(pipeFds[0]);
                ::close(pipeFds[1]);
                throw std::system_error(errno, std::generic_category(), "fork");
            }
            if (pid == 0) {
                ::close(pipeFds[0]);
                // fork gives the job a copy of the run's memory, so it uses the catalogue already
                // read. runJob does not return, and what follows runs only in the parent.
                runJob(args, waiting[next], categories, pipeFds[1], self);
            }
            ::close(pipeFds[1]);
            // The run's write end is closed before the next fork, so no later job inherits it and
            // this pipe reaches end of file when its own job is gone.
            running[pid] = {next, pipeFds[0], {}};
            ++next;
        }
        if (runStop != 0 && !stopping) {
            // Nothing more is started, and the jobs running stop as a run of one job would.
            stopping = true;
            // Settles the first half of the outer loop's condition; from here the loop lasts only
            // until the running jobs are reaped.
            next = waiting.size();
            for (const auto& [pid, job] : running) {
                ::kill(pid, runStop);
            }
        }
        if (running.empty()) {
            break;
        }
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0) {
            // Goes back to the top, where a stop that interrupted the wait is passed on to the
            // jobs.
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        const auto it = running.find(ended);
        // waitpid(-1) returns any child of the process, so one that this loop did not start is
        // passed over.
        if (it == running.end()) {
            continue;
        }
        Job job = std::move(it->second);
        running.erase(it);
        const std::string answer = readAll(job.answerFd);
        ::close(job.answerFd);
        OrderResult result = decode(answer);
        // A job killed before it could write leaves no answer, and its wait status names the
        // signal. An answer that did arrive is used even if a signal ended the job afterwards.
        if (answer.empty() && WIFSIGNALED(status)) {
            result = {Outcome::Stopped, "stopped", WTERMSIG(status)};
        }
        // A job stopped by a signal may die between a work file and its rename (the pick
        // list has no stop of its own); it is reaped now, so what it left is known stale.
        removeLeftWork(args, ended);
        report(waiting[job.order], result, ++done, waiting.size(), tally, out);
    }
    // Covers a stop after which the running jobs still finished with results of their own: the run
    // has to end as stopped all the same. A signal already told by a job is kept.
    if (runStop != 0 && tally.stoppedBy == 0) {
        tally.stoppedBy = runStop;
    }
}

void makeOneByOne(const MakeArguments& args, const std::vector<InboxOrder>& waiting,
                  const CategoryRecords& categories, Tally& tally, std::ostream& out) {
    // The image's writing has a stop of its own; a stop between images (the pick list, the
    // move) lets the order in hand finish, so that no work file is left half written.
    const RunStopSignals stops;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const OrderResult result = guarded(args, waiting[i], categories, {});
        report(waiting[i], result, i + 1, waiting.size(), tally, out);
        if (result.outcome == Outcome::Stopped) {
            return;
        }
        // A stop outside the image's writing was only noted by the handler. The order in hand is
        // finished and reported by now, and the rest stay in the inbox.
        if (runStop != 0) {
            tally.stoppedBy = runStop;
            return;
        }
    }
}

// --- the places, checked before an order is touched -------------------------------------

std::optional<std::string> placeProblem(const MakeArguments& args) {
    if (auto problem = inboxProblem(args.inbox)) {
        return problem;
    }
    std::error_code failure;
    if (!fs::is_directory(args.masters, failure)) {
        return "the masters folder " + args.masters + " is not there";
    }
    if (args.out.empty()) {
        return "--out names no folder";
    }
    // symlink_status also catches a link whose target is missing: it exists as an entry but is no
    // folder, so it is refused before create_directory is tried.
    if (fs::exists(fs::symlink_status(args.out, failure)) && !fs::is_directory(args.out, failure)) {
        return "--out " + args.out + " is not a folder";
    }
    // Another run may make it at the same moment: only a failure to make it counts.
    fs::create_directory(args.out, failure);
    // create_directory makes one level only, so a missing parent folder ends up here; a folder
    // that already exists is no error.
    if (failure) {
        return "the folder " + args.out + " for the images cannot be made: " + failure.message();
    }
    if (!fs::is_directory(args.out, failure)) {
        return "--out " + args.out + " is not a folder";
    }
    const fs::path outAt = fs::weakly_canonical(args.out, failure);
    const fs::path mastersAt = fs::weakly_canonical(args.masters, failure);
    // Compares the paths name by name, not as strings. With masters at /m, an output of /m or
    // /m/iso uses up all of the masters path and is refused, while /m2 differs at the second
    // component and passes.
    const auto [mismatch, _] =
        std::mismatch(mastersAt.begin(), mastersAt.end(), outAt.begin(), outAt.end());
    if (!failure && mismatch == mastersAt.end()) {
        return "the images would be written among the masters in " + args.masters;
    }
    return std::nullopt;
}

}  // namespace

// Only the last extension goes: "a.b.tag" gives "a.b". With a leading dash, "-x.tag" gives "_-x",
// since command-line tools would take a file called "-x.iso" for an option.
std::string imageStem(const std::string& orderName) {
    std::string stem = fs::path(orderName).stem().string();
    if (stem.starts_with("-")) {
        stem.insert(0, "_");
    }
    return stem;
}

OrderResult makeOrder(
    const MakeArguments& args, const InboxOrder& order, const CategoryRecords& categories,
    const std::function<void(const fs::path& work, std::uint64_t written)>& pace) {
    // taken lives until the function returns, so the lock is held through the image, the pick list
    // and the move.
    const Taken taken = takeOrder(order);
    if (taken.instead) {
        if (taken.instead->outcome == Outcome::Failed) {
            return failed(args, order, taken.instead->text);
        }
        return *taken.instead;
    }
    return makeTaken(args, order, categories, pace);
}

int runMake(const MakeArguments& args, std::ostream& out, std::ostream& err) {
    if (const auto problem = placeProblem(args)) {
        err << "katalog inbox make: " << withoutControlBytes(*problem) << "; nothing made\n";
        return EXIT_INPUT_PROBLEM;
    }
    DiagnosticList read;
    std::optional<CategoryRecords> categories;
    try {
        runtime::FileSystem catalogue(args.directory);
        categories = readCategories(catalogue, read);
    } catch (const runtime::IoStop& stop) {
        // categories stays empty after this, so the block below adds the closing line and returns.
        err << describeFileError(stop, args.directory) << "\n";
    }
    if (!categories) {
        printDiagnostics(read, err);
        err << "katalog inbox make: the catalogue in " << args.directory
            << " cannot be read; nothing made\n";
        return EXIT_INPUT_PROBLEM;
    }
    // Without a pid, this removes the work files of any process that is gone; it runs before this
    // run has work files of its own.
    removeLeftWork(args, std::nullopt);
    std::vector<InboxOrder> waiting;
    // The list is taken once. An order that arrives during the run waits for the next one, and an
    // order that leaves meanwhile is noticed by takeOrder.
    for (InboxOrder& order : findOrders(args.inbox)) {
        if (order.state == OrderState::New) {
            waiting.push_back(std::move(order));
        }
    }
    if (waiting.empty()) {
        out << "nothing to make: no new orders in " << withoutControlBytes(args.inbox) << "\n";
        return EXIT_DONE;
    }
    Tally tally;
    if (args.jobs > 1) {
        makeInJobs(args, waiting, *categories, tally, out);
    } else {
        makeOneByOne(args, waiting, *categories, tally, out);
    }
    return summarise(tally, out, err);
}

}  // namespace katalog::inbox
