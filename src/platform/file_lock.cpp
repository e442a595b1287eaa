#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "platform/owners.hpp"

namespace lanfan {

// Closing the only descriptor of the open file drops its lock.
struct FileLock::Held {
    UniqueFd fd;
};

FileLock::FileLock() noexcept = default;
FileLock::FileLock(std::unique_ptr<Held> held) noexcept : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

namespace {

std::unexpected<LockFailure> lock_failure(int error_number) {
    return std::unexpected(LockFailure{os_error_text(error_number), error_number == EROFS});
}

}  // namespace

std::expected<FileLock, LockFailure> lock_file(const std::filesystem::path& path) {
    UniqueFd fd;
    do {
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    } while (!fd && errno == EINTR);
    if (!fd) return lock_failure(errno);
    int locked;
    do {
        locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return lock_failure(errno);
    return FileLock(std::make_unique<FileLock::Held>(std::move(fd)));
}

}  // namespace lanfan
