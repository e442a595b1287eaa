#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes away.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lanfan::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Writes a file below the directory (parents created); gives its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const;
    // The whole content of a file below the directory; fails the test when it cannot be read.
    std::string read(const std::filesystem::path& relative) const;
    // The names of the entries directly inside `relative`, sorted.
    std::vector<std::string> list(const std::filesystem::path& relative = {}) const;

private:
    std::filesystem::path path_;
};

}  // namespace lanfan::testing
