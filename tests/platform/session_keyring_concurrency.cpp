// The stored session through the Secret Service backend from several threads, run inside
// with_keyring.sh: the gate reads on one thread while workers save and clear the session, and
// every read sees either no session or one of the sessions written, whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/session_store.hpp"
#include "platform/libsecret_store.hpp"
#include "testing/sessions.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

// Keeps the first few unexpected outcomes for the failure message.
class Problems {
public:
    void add(std::string what) {
        std::lock_guard lock(mutex_);
        ++count_;
        if (first_.size() < 5) first_.push_back(std::move(what));
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const std::string& line : first_) out += line + "\n";
        return out;
    }

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::vector<std::string> first_;
};

// Saves and clears on three threads delete the items that the gate's reads and the other writers
// have just found: every save and clear succeeds, and every read gives either no session or one
// of the sessions saved, whole.
TEST(SessionInKeyringConcurrency, GateAndWritersOnSeveralThreads) {
    LibsecretStore store;
    testing::TestServices t(testing::TestOptions{.secrets = &store});
    t.clock.set_secs(100);
    const AuthServices& app = t.auth();

    // Sessions of different lengths, so that a read mixing two writes could not parse as either.
    std::vector<StoredSession> sessions;
    for (int i = 0; i < 3; ++i) {
        StoredSession s = testing::make_session(0, 1000 + static_cast<std::uint64_t>(i),
                                                "user-" + std::to_string(i) + "-0123456789");
        s.device_name = std::string(50 * (i + 1), 'n');
        s.access_token = std::string(100 * (i + 1), 'a');
        sessions.push_back(s);
    }

    constexpr int kWritesEach = 40;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    Problems writes_failed;
    Problems bad_reads;
    std::vector<std::thread> writers;
    for (std::size_t w = 0; w < sessions.size(); ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWritesEach; ++i) {
                auto done = i % 7 == 0 ? clear_session(app) : save_session(app, sessions[w]);
                if (!done) writes_failed.add(done.error());
            }
        });
    }
    std::thread gate([&] {
        while (!stop.load()) {
            auto s = require_active_session(app);
            ++reads;
            if (s) {
                if (std::find(sessions.begin(), sessions.end(), *s) == sessions.end())
                    bad_reads.add("a session never written: " + serialize_stored_session(*s));
            } else if (s.error() != "请先登录岚帆账号。") {
                bad_reads.add(s.error());
            }
        }
    });
    for (auto& w : writers) w.join();
    stop = true;
    gate.join();

    EXPECT_EQ(writes_failed.count(), 0) << writes_failed.text();
    EXPECT_EQ(bad_reads.count(), 0) << bad_reads.text();
    EXPECT_GT(reads.load(), 0);
    auto cleared = clear_session(app);
    EXPECT_TRUE(cleared) << cleared.error();
}

}  // namespace
}  // namespace lanfan
