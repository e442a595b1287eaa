#pragma once
// Calls that must not wait on a named pipe that nobody writes to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace lanfan::testing {

// Makes a named pipe at `path` (its parent must exist).
inline void make_fifo(const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// Runs `call` on a thread of its own and gives its result. When it has not come back within 30
// seconds the test fails, and the pipe at `fifo` is opened for writing and closed again until the
// call returns: that ends an open or a read that waits for a writer.
template <class Call>
auto call_beside_fifo(const std::filesystem::path& fifo, Call call) -> std::optional<decltype(call())> {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return result.get();
    ADD_FAILURE() << "the call waited on the named pipe " << fifo;
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    result.get();
    return std::nullopt;
}

}  // namespace lanfan::testing
