/*
 * Keeps a loopback TCP port bound but never listening, so connections to it are refused and no
 * other socket can take it. Each constructor failure undoes its own WSAStartup; the destructor
 * closes the socket and cleans up only when one was kept.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "testing/refusing_port.hpp"

namespace lanfan::testing {

RefusingPort::RefusingPort() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        ::WSACleanup();
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0 from the value-initialisation, so bind lets the system pick a free port,
    // which getsockname then reads back into addr.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::closesocket(s);
        ::WSACleanup();
        return;
    }
    socket_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
    if (socket_ < 0) return;
    ::closesocket(static_cast<SOCKET>(socket_));
    ::WSACleanup();
}

}  // namespace lanfan::testing
