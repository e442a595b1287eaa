#pragma once
// Exclusive locks that every process on the machine honours: a lock file is opened and locked
// by the operating system (flock on POSIX systems, LockFileEx on Windows). The lock belongs to
// the open file, so two threads of one process that each take it also exclude each other.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace lanfan {

// A held lock; released when the object goes away (and by the system when the process ends).
class FileLock {
public:
    // The open lock file, in the system's own owner (defined by each system's lock_file).
    struct Held;

    FileLock() noexcept;
    explicit FileLock(std::unique_ptr<Held> held) noexcept;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    std::unique_ptr<Held> held_;
};

// Why a lock could not be taken.
struct LockFailure {
    std::string description;  // the operating system's description
    // The lock file could not be made or opened for writing because its medium takes no writes
    // (a read-only file system, a write-protected disk): nobody can change a file beside it either.
    bool read_only_medium = false;
};

// Opens the lock file (created empty and private to the user when missing; a link in its place
// is never followed: refused on POSIX systems, opened as itself on Windows) and waits until this
// caller holds its lock.
std::expected<FileLock, LockFailure> lock_file(const std::filesystem::path& path);

}  // namespace lanfan
