#include "platform/thread_start.hpp"

#include <string>
#include <system_error>

namespace lanfan {

Result<std::thread> start_thread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        // The code is of the library's own category (an errno value, also on Windows): its
        // category names it, not the system's error table.
        return fail(e.code().message() + " (os error " + std::to_string(e.code().value()) + ")");
    }
}

}  // namespace lanfan
