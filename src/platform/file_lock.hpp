#pragma once
// Exclusive locks that every process on the machine honours: a lock file is opened and locked
// by the operating system (flock on POSIX systems, LockFileEx on Windows). The lock belongs to
// the open file, so two threads of one process that each take it also exclude each other.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace lanfan {

// A held lock; released when the object goes away (and by the system when the process ends).
class FileLock {
public:
    FileLock() = default;
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = other.handle_;
            other.handle_ = kNone;
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

private:
    static constexpr std::intptr_t kNone = -1;
    void release();
    std::intptr_t handle_ = kNone;  // the descriptor or handle of the open lock file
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
