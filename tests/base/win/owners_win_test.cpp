/*
 * Checks that the Windows handle owners close their handle exactly when the last owner lets go. A
 * file handle is probed by opening the file again without sharing, which fails with a sharing
 * violation while any handle is still open. The event handle is probed with GetHandleInformation.
 */
#include "base/win/owners.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;

// Opened without sharing, so nobody else opens the file while this handle is open.
HANDLE open_unshared(const fs::path& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool is_open_elsewhere(const fs::path& path) {
    const HANDLE probe = open_unshared(path);
    // Any other failure, such as a missing file, counts as not open.
    if (probe == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(probe);
    return false;
}

TEST(WinOwners, AFileStaysOpenUntilItsLastOwnerGoes) {
    testing::TempDir dir;
    const fs::path file = dir.write("held", "x");
    {
        win::FileHandle first(open_unshared(file));
        ASSERT_TRUE(first);
        win::FileHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_TRUE(is_open_elsewhere(file));
        win::FileHandle third;
        third = std::move(second);
        EXPECT_TRUE(is_open_elsewhere(file));
    }
    // Leaving the scope closes the handle through third; the moved-from owners held nothing.
    EXPECT_FALSE(is_open_elsewhere(file));

    win::FileHandle owner(open_unshared(file));
    owner.reset();
    EXPECT_FALSE(is_open_elsewhere(file));

    // A failed open holds nothing to close.
    const win::FileHandle missing(open_unshared(dir / "missing"));
    // CreateFileW fails with INVALID_HANDLE_VALUE, which FileHandle treats as empty.
    EXPECT_FALSE(missing);
}

TEST(WinOwners, AKernelHandleIsClosedWithItsOwner) {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    DWORD flags = 0;
    {
        const win::Handle owner(event);
        EXPECT_TRUE(::GetHandleInformation(event, &flags));
    }
    // Once the owner has closed it, the handle value is no longer valid in this process.
    EXPECT_FALSE(::GetHandleInformation(event, &flags));
    EXPECT_FALSE(win::Handle(nullptr));
}

}  // namespace
}  // namespace lanfan
