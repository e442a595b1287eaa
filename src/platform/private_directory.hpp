#pragma once
// Taking back what others may do in a directory, by its POSIX permission bits (Linux only; the
// function lives in files.cpp with the other file functions of the POSIX layer).

#include <filesystem>

#include "base/result.hpp"

namespace lanfan {

// Takes every access of group and others from the directory (it becomes 0700) when it has any.
// Only a directory itself is changed, never what it holds; anything else at the path (nothing, a
// file, a link, whatever the link names) is left alone and is success.
Result<void> make_directory_private(const std::filesystem::path& path);

}  // namespace lanfan
