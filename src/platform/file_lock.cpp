#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"

namespace lanfan {

void FileLock::release() {
    if (handle_ == kNone) return;
    // Closing the only descriptor of the open file drops its lock.
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
}

namespace {

std::unexpected<LockFailure> lock_failure(int error_number) {
    return std::unexpected(LockFailure{os_error_text(error_number), error_number == EROFS});
}

}  // namespace

std::expected<FileLock, LockFailure> lock_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return lock_failure(errno);
    FileLock lock(fd);  // closes the descriptor on every way out
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return lock_failure(errno);
    return lock;
}

}  // namespace lanfan
