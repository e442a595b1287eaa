#pragma once
// Every operation that can fail gives its value or one finished user-facing message.

#include <expected>
#include <string>

namespace lanfan {

template <class T>
using Result = std::expected<T, std::string>;

// Shorthand for the failure side: `return fail("message");`
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace lanfan
