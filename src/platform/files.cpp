#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/os_error.hpp"
#include "platform/owners.hpp"
#include "platform/private_directory.hpp"

namespace lanfan {

namespace {

std::unexpected<std::string> os_failure(int error_number) { return fail(os_error_text(error_number)); }

// Closes the descriptor now; the errno of a failed close, else 0.
int close_now(UniqueFd& fd) { return ::close(fd.release()) == 0 ? 0 : errno; }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Files are private to the user (the umask may take away more, never add).
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirectoryMode = 0700;

// 0, or the errno of the failed step: write, flush, close.
int write_and_close(UniqueFd& fd, std::string_view bytes) {
    if (const int err = write_all(fd.get(), bytes); err != 0) return err;
    if (::fsync(fd.get()) != 0) return errno;
    return close_now(fd);
}

// 0, or the errno of the failed step. Removes whatever entry is at `path` (a link itself, never
// its target), then creates a new file there that no link can redirect, writes it and flushes
// it to disk. A file created here and not completed is removed again.
int write_fresh_file(const std::filesystem::path& path, std::string_view bytes) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    UniqueFd fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kPrivateFileMode));
    if (!fd) return errno;
    if (const int err = write_and_close(fd, bytes); err != 0) {
        ::unlink(path.c_str());
        return err;
    }
    return 0;
}

// 0, or the errno of flushing the directory's entries. A file system that cannot flush a
// directory (EINVAL) has nothing to flush.
int flush_directory(const std::filesystem::path& dir) {
    UniqueFd fd(open_retrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd) return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
    return 0;
}

bool stat_path(const std::filesystem::path& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

}  // namespace

bool path_exists(const std::filesystem::path& path) {
    struct stat st;
    return stat_path(path, st);
}

bool is_existing_non_directory(const std::filesystem::path& path) {
    struct stat st;
    return stat_path(path, st) && !S_ISDIR(st.st_mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a named pipe waits until some process opens it for writing.
    UniqueFd fd(open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) return os_failure(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
    if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
    // Size the buffer from the file's size (one byte more, so the end shows in the first pass).
    std::size_t capacity = 4096;
    if (st.st_size > 0) capacity = static_cast<std::size_t>(st.st_size) + 1;
    std::string content;
    std::size_t used = 0;
    int error = 0;
    for (;;) {
        if (used == content.size()) capacity = std::max(capacity, content.size() * 2);
        // Grow without filling: read() writes the new bytes, and the size is cut back to them.
        content.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
            for (;;) {
                const ssize_t n = ::read(fd.get(), data + used, size - used);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) error = errno;
                if (n > 0) used += static_cast<std::size_t>(n);
                if (n <= 0 || used == size) break;
            }
            return used;
        });
        if (error != 0) return os_failure(error);
        if (used < capacity) break;  // end of file reached before the buffer filled up
    }
    return content;
}

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes) {
    if (const int err = write_fresh_file(temporary, bytes); err != 0) {
        return std::unexpected(ReplaceFailure{ReplaceStep::write_temporary, os_error_text(err)});
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return std::unexpected(ReplaceFailure{ReplaceStep::rename, os_error_text(errno)});
    }
    // The new content is in place once the rename has happened. Flushing the directory only
    // hastens its way to the disk; a failure there changes nothing the caller could act on, and
    // reporting it would have the caller repeat a change that was already made.
    (void)flush_directory(target.parent_path());
    return {};
}

Result<void> create_directory_tree(const std::filesystem::path& path) {
    struct stat st;
    if (stat_path(path, st) && S_ISDIR(st.st_mode)) return {};
    if (path.empty()) return os_failure(ENOENT);
    // Create every prefix in turn; an existing entry on the way is left to the next mkdir to
    // judge (a file there gives ENOTDIR one level down).
    std::filesystem::path prefix;
    for (const auto& part : path) {
        prefix /= part;
        if (part.empty() || part == "/") continue;
        if (::mkdir(prefix.c_str(), kPrivateDirectoryMode) == 0) continue;
        const int err = errno;
        if (err != EEXIST) return os_failure(err);
    }
    if (stat_path(path, st) && S_ISDIR(st.st_mode)) return {};
    return os_failure(EEXIST);
}

Result<void> make_directory_private(const std::filesystem::path& path) {
    // Opened as itself: O_NOFOLLOW refuses a link (ELOOP), O_DIRECTORY anything but a directory.
    UniqueFd fd(open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!fd) {
        const int err = errno;
        if (err == ENOENT || err == ELOOP || err == ENOTDIR) return {};
        return os_failure(err);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
    if ((st.st_mode & 077) == 0) return {};
    if (::fchmod(fd.get(), kPrivateDirectoryMode) != 0) return os_failure(errno);
    return {};
}

Result<void> remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return os_failure(ec.value());
    return {};
}

}  // namespace lanfan
