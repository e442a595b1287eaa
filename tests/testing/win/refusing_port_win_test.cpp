// The refusing port under Winsock: connections to it are refused, and no other socket can take
// the port while the object lives.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "testing/refusing_port.hpp"

namespace lanfan::testing {
namespace {

// The Winsock error of connecting (or, with `bind_only`, of binding) a new socket to the loopback
// port; 0 when it succeeded.
int attempt(int port, bool bind_only) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return ::WSAGetLastError();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    const auto* target = reinterpret_cast<const sockaddr*>(&addr);
    const int result = bind_only ? ::bind(s, target, sizeof addr) : ::connect(s, target, sizeof addr);
    const int error = result == 0 ? 0 : ::WSAGetLastError();
    ::closesocket(s);
    return error;
}

TEST(RefusingPort, RefusesConnectionsAndKeepsThePort) {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    {
        const RefusingPort refusing;
        ASSERT_GT(refusing.port(), 0);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(attempt(refusing.port(), false), WSAECONNREFUSED);
            EXPECT_EQ(attempt(refusing.port(), true), WSAEADDRINUSE) << "another socket could take the port";
        }
    }
    ::WSACleanup();
}

}  // namespace
}  // namespace lanfan::testing
