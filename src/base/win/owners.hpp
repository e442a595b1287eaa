#pragma once
// Owners of what the Windows API hands out, each released once by its own function: kernel
// handles (CloseHandle), directory searches (FindClose) and memory the system allocated for the
// caller (LocalFree, CoTaskMemFree). A resource whose release function comes with a header of its
// own (CredFree, WinHttpCloseHandle) is owned with ReleasedBy in the file that uses it.

#include <windows.h>
// combaseapi.h needs the types of windows.h first.
#include <combaseapi.h>

#include "base/unique_handle.hpp"

namespace lanfan::win {

// A value that holds nothing when it is the null pointer, released by `Release`.
template <class T, class Release>
struct ReleasedBy {
    using value_type = T;
    static T none() noexcept { return nullptr; }
    static bool holds(T value) noexcept { return value != nullptr; }
    static void close(T value) noexcept { Release{}(value); }
};

struct CloseKernelHandle {
    void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};

// A kernel handle of the kind that is null when a call fails (processes, threads, events).
using Handle = UniqueHandle<ReleasedBy<HANDLE, CloseKernelHandle>>;

// A handle of the kind that is INVALID_HANDLE_VALUE when a call fails: an open file.
struct FileHandleTraits {
    using value_type = HANDLE;
    static HANDLE none() noexcept { return INVALID_HANDLE_VALUE; }
    static bool holds(HANDLE handle) noexcept { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static void close(HANDLE handle) noexcept { ::CloseHandle(handle); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

// A directory search of FindFirstFileExW, ended with FindClose.
struct FindHandleTraits {
    using value_type = HANDLE;
    static HANDLE none() noexcept { return INVALID_HANDLE_VALUE; }
    static bool holds(HANDLE handle) noexcept { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static void close(HANDLE handle) noexcept { ::FindClose(handle); }
};
using FindHandle = UniqueHandle<FindHandleTraits>;

struct FreeLocal {
    void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};
// Memory that a call allocated with LocalAlloc for the caller (FormatMessageW's buffer).
template <class T>
using LocalMemory = UniqueHandle<ReleasedBy<T*, FreeLocal>>;

struct FreeCoTaskMem {
    void operator()(void* memory) const noexcept { ::CoTaskMemFree(memory); }
};
// Memory that a call allocated with CoTaskMemAlloc for the caller (a known folder's path).
template <class T>
using CoTaskMemory = UniqueHandle<ReleasedBy<T*, FreeCoTaskMem>>;

}  // namespace lanfan::win
