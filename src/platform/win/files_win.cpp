#include <windows.h>

#include <algorithm>
#include <optional>

#include "base/os_error.hpp"
#include "platform/files.hpp"

namespace lanfan {

namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> os_failure(DWORD error) { return fail(os_error_text(static_cast<int>(error))); }

// Closes the handle when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (valid()) ::CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now; the error of a failed close, else 0.
    DWORD close_now() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) ? 0 : ::GetLastError();
    }

private:
    HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes of the path with links followed, or none when its metadata cannot be read.
std::optional<DWORD> followed_attributes(const fs::path& path) {
    // Opening for no access at all reads metadata without touching the file's sharing.
    FileHandle handle(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!handle.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
    return info.dwFileAttributes;
}

bool is_followed_directory(const fs::path& path) {
    const auto attributes = followed_attributes(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// 0, or the error of the failed write.
DWORD write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return ::GetLastError();
        bytes.remove_prefix(written);
    }
    return 0;
}

// 0, or the error of the failed step: create or truncate, write, optionally flush, close.
DWORD write_whole_file(const fs::path& path, std::string_view bytes, bool flush) {
    // OPEN_ALWAYS and truncating keep an existing file's attributes (CREATE_ALWAYS fails on a
    // hidden file).
    FileHandle handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return ::GetLastError();
    if (!::SetEndOfFile(handle.get())) return ::GetLastError();
    if (const DWORD err = write_all(handle.get(), bytes); err != 0) return err;
    if (flush && !::FlushFileBuffers(handle.get())) return ::GetLastError();
    return handle.close_now();
}

bool is_absent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// 0, or the error of the first entry that could not be removed. Links and junctions are removed
// themselves, never followed.
DWORD remove_entry(const fs::path& path, DWORD attributes) {
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (directory && !link) {
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileExW((path / L"*").c_str(), FindExInfoBasic, &found,
                                                 FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_FILE_NOT_FOUND) return err;
        } else {
            DWORD err = 0;
            do {
                const std::wstring_view name(found.cFileName);
                if (name == L"." || name == L"..") continue;
                err = remove_entry(path / name, found.dwFileAttributes);
            } while (err == 0 && ::FindNextFileW(search, &found));
            if (err == 0 && ::GetLastError() != ERROR_NO_MORE_FILES) err = ::GetLastError();
            ::FindClose(search);
            if (err != 0) return err;
        }
    }
    if (directory) return ::RemoveDirectoryW(path.c_str()) ? 0 : ::GetLastError();
    if (::DeleteFileW(path.c_str())) return 0;
    DWORD err = ::GetLastError();
    // A read-only file is part of the tree all the same.
    if (err == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        if (::DeleteFileW(path.c_str())) return 0;
        err = ::GetLastError();
    }
    return err;
}

}  // namespace

bool path_exists(const fs::path& path) { return followed_attributes(path).has_value(); }

bool is_existing_non_directory(const fs::path& path) {
    const auto attributes = followed_attributes(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Result<std::string> read_file(const fs::path& path) {
    FileHandle handle(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return os_failure(::GetLastError());
    std::string content;
    LARGE_INTEGER size;
    if (::GetFileSizeEx(handle.get(), &size) && size.QuadPart > 0) {
        content.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr)) return os_failure(::GetLastError());
        if (got == 0) break;
        content.append(buffer, got);
    }
    return content;
}

std::expected<void, ReplaceFailure> replace_file(const fs::path& target, const fs::path& temporary,
                                                 std::string_view bytes) {
    if (const DWORD err = write_whole_file(temporary, bytes, true); err != 0) {
        // Leave no half-written temporary file (DeleteFileW never removes a directory).
        ::DeleteFileW(temporary.c_str());
        return std::unexpected(ReplaceFailure{ReplaceStep::write_temporary, os_error_text(static_cast<int>(err))});
    }
    // One step, and done on disk before it returns.
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::unexpected(
            ReplaceFailure{ReplaceStep::rename, os_error_text(static_cast<int>(::GetLastError()))});
    }
    return {};
}

Result<void> create_directory_tree(const fs::path& path) {
    if (is_followed_directory(path)) return {};
    if (path.empty()) return os_failure(ERROR_PATH_NOT_FOUND);
    // Create every prefix below the root in turn; an existing entry on the way is left to the
    // next step to judge (a file there makes the next level's path not found).
    fs::path prefix = path.root_path();
    for (const auto& part : path.relative_path()) {
        if (part.empty()) continue;
        prefix /= part;
        if (::CreateDirectoryW(prefix.c_str(), nullptr)) continue;
        const DWORD err = ::GetLastError();
        if (err != ERROR_ALREADY_EXISTS) return os_failure(err);
    }
    if (is_followed_directory(path)) return {};
    return os_failure(ERROR_ALREADY_EXISTS);
}

Result<void> remove_tree(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        if (is_absent(err)) return {};
        return os_failure(err);
    }
    if (const DWORD err = remove_entry(path, attributes); err != 0) return os_failure(err);
    return {};
}

}  // namespace lanfan
