#pragma once
// A loopback port on which every connection is refused, for as long as the object lives: a TCP
// socket bound to 127.0.0.1 that never listens. Keeping it bound means no other program can take
// the port meanwhile, as it could once a probe socket was closed again. Both Linux and Windows
// refuse a connection to a bound socket that does not listen.

#include <cstdint>
#include <string>

namespace lanfan::testing {

class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // The port number; 0 when no socket could be bound.
    int port() const { return port_; }
    // "http://127.0.0.1:<port>".
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};

}  // namespace lanfan::testing
