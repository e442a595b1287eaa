#pragma once
// The barrier where C code (the toolkit's signal and source callbacks, libcurl's callbacks, thread
// entry points) calls ours: no exception may unwind through a C frame. `catch_all` runs a body and
// turns anything it throws into a failure text for the caller to answer with.

#include <exception>
#include <optional>
#include <string>

namespace lanfan {

// The text of an exception caught at a barrier.
inline constexpr const char* kUnknownFailure = "unknown failure";

// Runs `body()`; nothing when it returns, the failure text when it throws.
template <class F>
std::optional<std::string> catch_all(F&& body) noexcept {
    try {
        body();
        return std::nullopt;
    } catch (const std::exception& e) {
        try {
            return std::string(e.what());
        } catch (...) {
            return std::string();
        }
    } catch (...) {
        return std::string(kUnknownFailure);
    }
}

}  // namespace lanfan
