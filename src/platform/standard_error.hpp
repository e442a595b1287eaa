#pragma once
// Writing to the process's standard error without the C++ streams or the C library's buffers, for
// the last words of a process that is about to end.

#include <string_view>

namespace lanfan {

// Writes all of `bytes` to standard error, as they are (no line-end conversion); stops silently
// where the system takes no more. standard_error.cpp: write(2); win/standard_error_win.cpp: WriteFile.
void write_standard_error(std::string_view bytes) noexcept;

}  // namespace lanfan
