#include "platform/win/files_win.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "base/os_error.hpp"
#include "base/win/owners.hpp"

namespace lanfan {

namespace {

namespace fs = std::filesystem;
using win::extended_length_path;

std::unexpected<std::string> os_failure(DWORD error) { return fail(os_error_text(static_cast<int>(error))); }

using win::FileHandle;

// Closes the handle now; the error of a failed close, else 0.
DWORD close_now(FileHandle& handle) { return ::CloseHandle(handle.release()) ? 0 : ::GetLastError(); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_separator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

bool is_ascii_letter(wchar_t ch) { return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z'); }

// The system's full form of an absolute path ("." and ".." resolved, separators made single
// backslashes), or the empty text when it has none.
std::wstring full_path_name(const std::wstring& path) {
    std::wstring full(path.size() + 16, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the size it needs, the terminating zero included
    }
}

// The attributes of the path with links followed, or none when its metadata cannot be read.
std::optional<DWORD> followed_attributes(const std::wstring& path) {
    // Opening for no access at all reads metadata without touching the file's sharing.
    FileHandle handle(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!handle) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
    return info.dwFileAttributes;
}

bool is_followed_directory(const std::wstring& path) {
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

// 0, or the error of the failed step: create or truncate, write, flush, close.
DWORD write_whole_file(const std::wstring& path, std::string_view bytes) {
    // OPEN_ALWAYS and truncating keep an existing file's attributes (CREATE_ALWAYS fails on a
    // hidden file).
    FileHandle handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return ::GetLastError();
    if (!::SetEndOfFile(handle.get())) return ::GetLastError();
    if (const DWORD err = write_all(handle.get(), bytes); err != 0) return err;
    if (!::FlushFileBuffers(handle.get())) return ::GetLastError();
    return close_now(handle);
}

bool is_absent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The errors of a file that another program holds open, for the moment.
bool is_held(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The directory path followed by the entry's name.
std::wstring child_path(const std::wstring& directory, std::wstring_view name) {
    std::wstring child = directory;
    if (!child.empty() && !is_separator(child.back())) child.push_back(L'\\');
    child.append(name);
    return child;
}

// 0, or the error of the first entry that could not be removed. Links and junctions are removed
// themselves, never followed.
DWORD remove_entry(const std::wstring& path, DWORD attributes) {
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (directory && !link) {
        WIN32_FIND_DATAW found;
        const win::FindHandle search(::FindFirstFileExW(child_path(path, L"*").c_str(), FindExInfoBasic, &found,
                                                        FindExSearchNameMatch, nullptr, 0));
        if (!search) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_FILE_NOT_FOUND) return err;
        } else {
            DWORD err = 0;
            do {
                const std::wstring_view name(found.cFileName);
                if (name == L"." || name == L"..") continue;
                err = remove_entry(child_path(path, name), found.dwFileAttributes);
            } while (err == 0 && ::FindNextFileW(search.get(), &found));
            if (err == 0 && ::GetLastError() != ERROR_NO_MORE_FILES) err = ::GetLastError();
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

// 0 when the path is gone (or was never there), else the error of the first entry that stayed.
DWORD remove_path(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        return is_absent(err) ? 0 : err;
    }
    return remove_entry(path, attributes);
}

// The directory above, or the empty text at the top. The parent of "C:\name" is "C:\".
std::wstring parent_path(const std::wstring& path) {
    const auto last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos || last == 0) return {};
    std::wstring parent = path.substr(0, last);
    if (parent.back() == L':') parent.push_back(L'\\');
    return parent;
}

// 0 once the directory exists, else the error of the level that could not be made. Missing
// parents are made first; an existing entry on the way that is no directory makes the next
// level's path not found.
DWORD make_directories(const std::wstring& path) {
    if (is_followed_directory(path)) return 0;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
    DWORD err = ::GetLastError();
    if (err == ERROR_PATH_NOT_FOUND) {
        if (const std::wstring parent = parent_path(path); !parent.empty() && parent.size() < path.size()) {
            if (const DWORD above = make_directories(parent); above != 0) return above;
            if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
            err = ::GetLastError();
        }
    }
    // Made by someone else meanwhile.
    if (err == ERROR_ALREADY_EXISTS && is_followed_directory(path)) return 0;
    return err;
}

}  // namespace

namespace win {

std::wstring extended_length_path(const fs::path& path) {
    std::wstring text = path.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    // Already extended, or a device: the system takes these as they are.
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\??\\") || text.starts_with(L"\\\\.\\")) {
        return path.native();
    }
    const bool drive = text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == L':' && text[2] == L'\\';
    const bool unc = text.size() >= 3 && text[0] == L'\\' && text[1] == L'\\' && text[2] != L'\\';
    if (!drive && !unc) return path.native();
    const std::wstring full = full_path_name(text);
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return path.native();
}

Patience default_patience() {
    return Patience{kHeldFileRetries, [] { std::this_thread::sleep_for(kHeldFilePause); }};
}

std::expected<void, ReplaceFailure> replace_file(const fs::path& target, const fs::path& temporary,
                                                 std::string_view bytes, const Patience& patience) {
    const std::wstring to = extended_length_path(target);
    const std::wstring from = extended_length_path(temporary);
    if (const DWORD err = write_whole_file(from, bytes); err != 0) {
        // Leave no half-written temporary file (DeleteFileW never removes a directory).
        ::DeleteFileW(from.c_str());
        return std::unexpected(ReplaceFailure{ReplaceStep::write_temporary, os_error_text(static_cast<int>(err))});
    }
    for (int retries = patience.retries;; --retries) {
        // One step, and done on disk before it returns.
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        const DWORD err = ::GetLastError();
        if (!is_held(err) || retries <= 0) {
            ::DeleteFileW(from.c_str());
            return std::unexpected(ReplaceFailure{ReplaceStep::rename, os_error_text(static_cast<int>(err))});
        }
        patience.pause();
    }
}

Result<void> remove_tree(const fs::path& path, const Patience& patience) {
    const std::wstring full = extended_length_path(path);
    for (int retries = patience.retries;; --retries) {
        const DWORD err = remove_path(full);
        if (err == 0) return {};
        // A file that was deleted while another program held it open stays until it lets go,
        // and so does the folder around it.
        if (!(is_held(err) || err == ERROR_DIR_NOT_EMPTY) || retries <= 0) return os_failure(err);
        patience.pause();
    }
}

}  // namespace win

bool path_exists(const fs::path& path) { return followed_attributes(extended_length_path(path)).has_value(); }

bool is_existing_non_directory(const fs::path& path) {
    const auto attributes = followed_attributes(extended_length_path(path));
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Result<std::string> read_file(const fs::path& path) {
    FileHandle handle(::CreateFileW(extended_length_path(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return os_failure(::GetLastError());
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
    return win::replace_file(target, temporary, bytes, win::default_patience());
}

Result<void> create_directory_tree(const fs::path& path) {
    if (path.empty()) return os_failure(ERROR_PATH_NOT_FOUND);
    std::wstring full = extended_length_path(path);
    // "C:\a\b\" names "C:\a\b"; a root keeps its separator.
    while (full.size() > 1 && is_separator(full.back()) && full[full.size() - 2] != L':' &&
           !is_separator(full[full.size() - 2])) {
        full.pop_back();
    }
    if (const DWORD err = make_directories(full); err != 0) return os_failure(err);
    return {};
}

Result<void> remove_tree(const fs::path& path) { return win::remove_tree(path, win::default_patience()); }

}  // namespace lanfan
