// The one way a file error ends the program: an exception carrying the exit code and the
// failing call's location, caught where the run ends, and where a failed tag save, load or
// sort shows a notice and the program goes on with the order it holds (katalog reports it
// in words). Break (Ctrl+C) ends the run through its own exception.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <exception>
#include <string>

namespace runtime {

// Error codes the program exits with.
inline constexpr int IO_FILE_NOT_FOUND = 2;
inline constexpr int IO_PATH_NOT_FOUND = 3;
inline constexpr int IO_TOO_MANY_OPEN_FILES = 4;
inline constexpr int IO_ACCESS_DENIED = 5;
inline constexpr int IO_INVALID_HANDLE = 6;
inline constexpr int IO_READ_SHORT = 100;
inline constexpr int IO_WRITE_SHORT = 101;

inline constexpr int BREAK_EXIT_STATUS = 255;

class IoStop : public std::exception {
  public:
    // `systemError` is the errno behind the stop, 0 where there was none (a short read);
    // `detail` says in words what no errno says ("is a FIFO, not a regular file").
    IoStop(int code, std::string location, int systemError = 0, std::string detail = {});
    [[nodiscard]] int code() const { return code_; }
    [[nodiscard]] int systemError() const { return systemError_; }
    [[nodiscard]] const std::string& location() const { return location_; }
    [[nodiscard]] const std::string& detail() const { return detail_; }
    // "Runtime error 2 at open data2a.cd."
    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

  private:
    int code_;
    int systemError_;
    std::string location_;
    std::string detail_;
    std::string message_;
};

[[noreturn]] void ioStop(int code, std::string location, int systemError = 0,
                         std::string detail = {});

// What an operating-system error means as an exit code; `writing` tells a failed write
// (whose space and device errors are 101) from every other call.
int ioErrorCode(int errnoValue, bool writing);

class BreakStop : public std::exception {
  public:
    [[nodiscard]] const char* what() const noexcept override { return "^C"; }
};

}  // namespace runtime
