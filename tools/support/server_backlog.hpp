#pragma once
// cpp-httplib listens with a backlog of five (a constant compiled into Debian's library): of many
// clients that connect at once, the rest wait for a retried connect, a second or more, or find
// their connection dropped. Construct a ServerBacklog before binding the server and call widen()
// after binding: the server listens again with the system's limit.

#include <httplib.h>

namespace lanfan {

class ServerBacklog {
public:
    explicit ServerBacklog(httplib::Server& server) {
        server.set_socket_options([this](socket_t sock) {
            httplib::default_socket_options(sock);
            socket_ = sock;
        });
    }
    ServerBacklog(const ServerBacklog&) = delete;
    ServerBacklog& operator=(const ServerBacklog&) = delete;

    void widen() const {
        if (socket_ != INVALID_SOCKET) (void)::listen(socket_, SOMAXCONN);
    }

private:
    socket_t socket_ = INVALID_SOCKET;
};

}  // namespace lanfan
