#pragma once
// What the Windows file layer adds to platform/files.hpp: the extended-length form of the paths it
// hands to the system, and its patience with files that another program holds open for a moment.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/files.hpp"

namespace lanfan::win {

// The path in the form that the system takes without the 260-character limit: "C:\…" becomes
// "\\?\C:\…" and "\\server\share\…" becomes "\\?\UNC\server\share\…", after "/" is turned into
// "\" and ".", ".." and repeated separators are resolved as the system resolves plain paths
// (a "\\?\" path is taken literally). Relative paths (also "C:name" and "\name"), paths already
// in that form and device paths ("\\.\…") are given back as they are.
std::wstring extended_length_path(const std::filesystem::path& path);

// Indexers, backup and antivirus programs open files for a moment, in any share mode; while they
// do, a file can be neither replaced nor removed. An operation that meets such a file tries again
// up to `retries` more times, calling `pause` before each new try.
struct Patience {
    int retries;
    std::function<void()> pause;
};

// The patience of replace_file and remove_tree: about a second in all, in short pauses.
inline constexpr int kHeldFileRetries = 10;
inline constexpr std::chrono::milliseconds kHeldFilePause{100};
Patience default_patience();

// replace_file and remove_tree of platform/files.hpp, with the given patience. After a rename
// that failed on every try the temporary file is removed: the target keeps its old content and
// nothing else is left behind.
std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes,
                                                 const Patience& patience);
Result<void> remove_tree(const std::filesystem::path& path, const Patience& patience);

}  // namespace lanfan::win
