// The gate runs on the main thread while tasks save and clear the session on workers: every read
// sees either no session or one of the sessions written, whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "auth/session_store.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

// Three writer threads race save_session and clear_session against one reader calling
// require_active_session in a loop. A read counts as bad unless it equals one of the three
// sessions or is the no-session error.
TEST(SessionStoreConcurrency, GateAndWritersOnSeveralThreads) {
    testing::TestServices t;
    t.clock.set_secs(100);
    const AuthServices& app = t.auth();

    std::vector<StoredSession> sessions;
    for (int i = 0; i < 3; ++i) {
        StoredSession s;
        // The three sessions differ in length: device names of 50, 100 and 150 characters and
        // tokens of 100, 200 and 300. Text mixed from two writes could therefore not equal any of
        // them.
        s.user = {"user-" + std::to_string(i) + "-0123456789", "u" + std::to_string(i) + "@example.com", "free"};
        s.device_id = "d" + std::to_string(i);
        s.device_name = std::string(50 * (i + 1), 'n');
        s.access_token = std::string(100 * (i + 1), 'a');
        s.refresh_token = "r";
        // offline_until is 1001 or more, above the clock's 100 seconds, so the gate lets any whole
        // session through.
        s.offline_until = 1000 + static_cast<std::uint64_t>(i);
        sessions.push_back(s);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0};
    std::vector<std::thread> writers;
    for (std::size_t w = 0; w < sessions.size(); ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                // Of the 300 rounds, i = 0, 7, …, 294 clear the session (43 rounds); the other 257
                // save this writer's session.
                if (i % 7 == 0) (void)clear_session(app);
                else (void)save_session(app, sessions[w]);
            }
        });
    }
    std::thread gate([&] {
        while (!stop.load()) {
            auto s = require_active_session(app);
            if (s) {
                if (std::find(sessions.begin(), sessions.end(), *s) == sessions.end()) ++bad_reads;
            } else if (s.error() != "请先登录岚帆账号。") {
                ++bad_reads;
            }
        }
    });
    for (auto& w : writers) w.join();
    // stop is set only after every writer has joined, so the gate keeps reading through all of the
    // writes.
    stop = true;
    gate.join();
    EXPECT_EQ(bad_reads.load(), 0);
}

}  // namespace
}  // namespace lanfan
