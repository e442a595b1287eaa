#include "testing/unresponsive_service.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace lanfan::testing {

UnresponsiveService::UnresponsiveService() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

UnresponsiveService::~UnresponsiveService() {
    release();
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void UnresponsiveService::release() {
    if (!thread_.joinable()) return;
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
}

std::vector<std::string> UnresponsiveService::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    return requests_;
}

void UnresponsiveService::serve() {
    std::map<int, std::string> connections;  // descriptor -> what it sent so far
    for (;;) {
        std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& [fd, _] : connections) watched.push_back({fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;
        if (watched[0].revents != 0) break;
        if (watched[1].revents & POLLIN) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections.emplace(fd, std::string());
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            const int fd = watched[i].fd;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd);
                connections.erase(fd);
                continue;
            }
            std::string& seen = connections[fd];
            const bool had_head = seen.find("\r\n\r\n") != std::string::npos;
            seen.append(buffer, static_cast<std::size_t>(n));
            if (!had_head && seen.find("\r\n\r\n") != std::string::npos) {
                std::lock_guard lock(mutex_);
                requests_.push_back(seen.substr(0, seen.find("\r\n")));
                arrived_.notify_all();
            }
        }
    }
    for (const auto& [fd, _] : connections) ::close(fd);
    ::close(listener_);
    listener_ = -1;
}

}  // namespace lanfan::testing
