// The shop's tool; everything it does lives in katalog_lib. Here its standard output is
// written and checked: what a command printed reached the file only once it is flushed and
// closed, so a full disk or a closed pipe makes the run a failure whatever the command said.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <streambuf>

#include "katalog/base/exit_status.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/cli.hpp"

namespace {

// A buffer in front of descriptor 1 that keeps the first error a write met.
class CheckedOutput : public std::streambuf {
  public:
    CheckedOutput() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;
    ~CheckedOutput() override = default;

    // 0 while every byte went out.
    [[nodiscard]] int error() const { return error_; }

    // Flushes and closes descriptor 1; the first error of the whole run, 0 if none.
    int close() {
        sync();
        if (::close(STDOUT_FILENO) != 0 && errno != EBADF && error_ == 0) {
            error_ = errno;
        }
        return error_;
    }

  protected:
    int_type overflow(int_type ch) override {
        if (!drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    int sync() override { return drain() ? 0 : -1; }

  private:
    bool drain() {
        const char* next = pbase();
        while (next < pptr() && error_ == 0) {
            const ssize_t wrote =
                ::write(STDOUT_FILENO, next, static_cast<std::size_t>(pptr() - next));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                error_ = wrote < 0 ? errno : EIO;
                break;
            }
            next += wrote;
        }
        // What could not be written is let go: the run has failed, and holding it would
        // only stop the command at its next line.
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return error_ == 0;
    }

    static constexpr std::size_t BUFFER_BYTES = 1 << 16;
    std::array<char, BUFFER_BYTES> buffer_{};
    int error_ = 0;
};

int finish(CheckedOutput& output, int status) {
    const int error = output.close();
    if (error == 0) {
        return status;
    }
    std::cerr << "katalog: error: cannot write the standard output: "
              << katalog::errnoInWords(error) << "\n";
    return status == katalog::EXIT_DONE ? katalog::EXIT_INPUT_PROBLEM : status;
}

}  // namespace

int main(int argc, char** argv) {
    CheckedOutput output;
    std::ostream out(&output);
    if (::isatty(STDOUT_FILENO) != 0) {
        // On a terminal each line shows as it is printed, between the lines on stderr.
        out << std::unitbuf;
    }
    const int status = katalog::runKatalog(argc, argv, out, std::cerr);
    out.flush();
    return finish(output, status);
}
