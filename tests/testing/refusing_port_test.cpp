// The refusing port: connections to it are refused, and no other socket can take the port while
// the object lives.
#include "testing/refusing_port.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lanfan::testing {
namespace {

// The errno of connecting (or, with `bind_only`, of binding) a new socket to the loopback port;
// 0 when it succeeded.
int attempt(int port, bool bind_only) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return errno;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const auto* target = reinterpret_cast<const sockaddr*>(&addr);
    const int result = bind_only ? ::bind(fd, target, sizeof addr) : ::connect(fd, target, sizeof addr);
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

TEST(RefusingPort, RefusesConnectionsAndKeepsThePort) {
    const RefusingPort refusing;
    ASSERT_GT(refusing.port(), 0);
    EXPECT_EQ(refusing.url(), "http://127.0.0.1:" + std::to_string(refusing.port()));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(attempt(refusing.port(), false), ECONNREFUSED) << std::strerror(attempt(refusing.port(), false));
        EXPECT_EQ(attempt(refusing.port(), true), EADDRINUSE) << "another socket could take the port";
    }
}

}  // namespace
}  // namespace lanfan::testing
