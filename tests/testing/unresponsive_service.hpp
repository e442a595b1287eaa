#pragma once
// A loopback peer that never answers: it accepts every connection, reads each request's head and
// holds the connection open until released, as a hung service does.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lanfan::testing {

class UnresponsiveService {
public:
    UnresponsiveService();  // listens on a free loopback port; port() is 0 when it cannot
    ~UnresponsiveService();
    UnresponsiveService(const UnresponsiveService&) = delete;
    UnresponsiveService& operator=(const UnresponsiveService&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Waits until at least `count` request heads have arrived or the time runs out; gives the
    // first line of every request head so far ("POST /api/... HTTP/1.1").
    std::vector<std::string> wait_for_requests(std::size_t count,
                                               std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Closes every connection and stops listening: the requests held end with a failure.
    void release();

private:
    void serve();

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> requests_;
};

}  // namespace lanfan::testing
