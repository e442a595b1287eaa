#pragma once
// Whole-file operations over POSIX calls. Every failure is the operating system's description of
// the error (os_error_text), for the caller to put after its own message head.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lanfan {

// Whether the path's metadata can be read, links followed. Any failure counts as absent.
bool path_exists(const std::filesystem::path& path);

// Whether the path exists (links followed) and is not a directory.
bool is_existing_non_directory(const std::filesystem::path& path);

// The whole content of a regular file. Anything else at the path (a named pipe, a device) fails
// at once with kNotRegularFile, without waiting for a writer; a directory fails as the system
// reports reading one.
Result<std::string> read_file(const std::filesystem::path& path);

// The description of a path that is neither a regular file nor a directory.
inline constexpr const char* kNotRegularFile = "Not a regular file";

// The temporary file of a replacement of `target`: "<target>.tmp", beside it.
inline std::filesystem::path temporary_path(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    return temporary;
}

// Which step of a replacement failed.
enum class ReplaceStep {
    write_temporary,  // creating, writing or flushing the temporary file; the target is untouched
    rename,           // putting the temporary file in place of the target
};

struct ReplaceFailure {
    ReplaceStep step;
    std::string description;
};

// Replaces `target` with the bytes so that at every moment, a crash included, it holds either
// its complete old content or the complete new one: removes an entry left at `temporary` (same
// directory; a link is removed, never followed), creates it anew (readable by the user alone),
// writes and flushes it, renames it over `target` and flushes the directory. Succeeds once the
// rename has. A temporary file that could not be written is removed again; after a failed
// rename it stays behind (on Windows, which first tries the rename again for about a second while
// another program holds the target open, it is removed). Callers that may save the same target at
// once must hold a lock that excludes each other (see platform/file_lock.hpp): the temporary file
// is shared by name.
std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes);

// Creates the directory with all missing parents, each new one accessible to the user alone;
// an existing directory is success and keeps its permissions.
Result<void> create_directory_tree(const std::filesystem::path& path);

// Removes the path and, for a directory, everything inside it. Links are removed, never
// followed. An absent path is success. Stops at the first failure and reports it; what was
// removed before stays removed.
Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace lanfan
