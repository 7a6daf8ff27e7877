// Shared pieces of the fault tests: the errno values a failing call is made to report, with
// the exit codes the program must turn them into, and what a stopped run left behind.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browser/main_loop.hpp"
#include "browser/program.hpp"
#include "support/scripted_run.hpp"

namespace fault_runs {

struct ErrnoCase {
    std::string_view label;
    int error;
    int readCode;   // the exit code when a call that reads or opens reports it
    int writeCode;  // ... when a call that writes or flushes reports it
};

inline void PrintTo(const ErrnoCase& c, std::ostream* os) {
    *os << c.label;
}

// Written out here rather than taken from the program, so that a wrong mapping shows.
inline const std::vector<ErrnoCase>& errnoCases() {
    static const std::vector<ErrnoCase> cases = {
        {"EIO", EIO, 5, 101},     {"ENOSPC", ENOSPC, 5, 101}, {"EACCES", EACCES, 5, 5},
        {"ENOENT", ENOENT, 2, 2}, {"EMFILE", EMFILE, 4, 4},   {"EROFS", EROFS, 5, 5},
        {"EBADF", EBADF, 6, 6},   {"EFBIG", EFBIG, 5, 101},   {"ENOTDIR", ENOTDIR, 3, 3},
    };
    return cases;
}

// "Runtime error 101 at write sort.cd." -> "write sort.cd".
inline std::string locationOf(const std::string& lastLine) {
    const std::string::size_type at = lastLine.find(" at ");
    if (at == std::string::npos || lastLine.empty() || lastLine.back() != '.') {
        return {};
    }
    return lastLine.substr(at + 4, lastLine.size() - at - 5);
}

inline bool isWritingCall(std::string_view location) {
    for (const std::string_view verb : {"write ", "sync ", "truncate "}) {
        if (location.substr(0, verb.size()) == verb) {
            return true;
        }
    }
    return false;
}

inline int expectedCode(const ErrnoCase& c, const std::string& lastLine) {
    return isWritingCall(locationOf(lastLine)) ? c.writeCode : c.readCode;
}

inline std::set<std::string> entriesOf(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The count of file calls at the end of every pass of a clean run.
struct PassCounts {
    std::vector<std::uint64_t> afterPass;
    testing_support::ScriptedRun run;
};

inline PassCounts countPasses(const std::filesystem::path& dir, const testing_support::Keys& keys) {
    PassCounts out;
    testing_support::RunOptions options;
    options.hooks.afterPass = [&](const browser::Program& program) {
        out.afterPass.push_back(program.files.operationCount());
    };
    out.run = testing_support::runScripted(dir, keys, options);
    return out;
}

// The descriptors this process holds open.
inline int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// A run in which call `failAt` reports `error`; `fired` tells whether the run got that far,
// `leaked` how many descriptors more the process holds after the run than before it.
struct FaultyRun {
    testing_support::ScriptedRun run;
    bool fired = false;
    int leaked = 0;
};

inline FaultyRun runWithFault(const std::filesystem::path& dir, const testing_support::Keys& keys,
                              std::uint64_t failAt, int error) {
    FaultyRun out;
    testing_support::RunOptions options;
    options.faults = runtime::FaultPlan{failAt, error};
    options.hooks.afterPass = [&](const browser::Program& program) {
        out.fired = out.fired || program.files.operationCount() >= failAt;
    };
    const int before = openDescriptors();
    out.run = testing_support::runScripted(dir, keys, options);
    out.leaked = openDescriptors() - before;
    out.fired = out.fired || out.run.outcome.ending == browser::Ending::RuntimeError;
    return out;
}

}  // namespace fault_runs
