#pragma once
// The operating system's description of a failure: its message text, " (os error N)".

#include <string>

namespace lanfan {

std::string os_error_text(int error_number);

}  // namespace lanfan
