/*
 * Turns a failed file call into the exception that ends the run: ioErrorCode picks an exit code
 * from the errno, and ioStop throws it with the location.
 */
#include "platform/io_stop.hpp"

#include <cerrno>
#include <utility>

#include "texts/texts.hpp"

namespace runtime {

// message_ is declared after location_, so it reads the member already filled; the parameter has
// been moved from by then.
IoStop::IoStop(int code, std::string location, int systemError, std::string detail)
    : code_(code),
      systemError_(systemError),
      location_(std::move(location)),
      detail_(std::move(detail)),
      message_(std::string(texts::RUNTIME_ERROR) + std::to_string(code) +
               std::string(texts::RUNTIME_ERROR_AT) + location_ +
               std::string(texts::RUNTIME_ERROR_END)) {}

void ioStop(int code, std::string location, int systemError, std::string detail) {
    throw IoStop(code, std::move(location), systemError, std::move(detail));
}

int ioErrorCode(int errnoValue, bool writing) {
    switch (errnoValue) {
        case ENOENT:
            return IO_FILE_NOT_FOUND;
        case ENOTDIR:
            return IO_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return IO_TOO_MANY_OPEN_FILES;
        case EBADF:
            return IO_INVALID_HANDLE;
        // With ENOSPC a failed write gives 101, any other call 5.
        case ENOSPC:
        case EFBIG:
        case EIO:
            return writing ? IO_WRITE_SHORT : IO_ACCESS_DENIED;
        default:
            return IO_ACCESS_DENIED;
    }
}

}  // namespace runtime
