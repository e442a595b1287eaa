#pragma once
// A file held open the way a running Chromium-family browser holds the files of its profile: for
// reading and writing, shared for reading only, so that nobody can write, rename or delete it
// until the handle is closed.

#include <windows.h>

#include <filesystem>

namespace lanfan::testing {

class HeldFile {
public:
    // Opens the file (created when missing); valid() tells whether that worked.
    explicit HeldFile(const std::filesystem::path& path)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Lets go of the file, as the browser does when it ends.
    void release() {
        if (valid()) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

}  // namespace lanfan::testing
