// Overlapping sign-in state checks and synchronisations over real HTTP against the development
// account service: one refresh for many callers, and local changes made while a sync waits on the
// service.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "accounts/local_data.hpp"
#include "app/account_commands.hpp"
#include "auth/loopback_services.hpp"
#include "auth/session_store.hpp"
#include "auth/sign_in.hpp"
#include "auth/sync.hpp"
#include "json/reader.hpp"
#include "testing/latch.hpp"

namespace lanfan {
namespace {

using testing::CurlTestServices;
using testing::DevServiceProcess;
using testing::http_base;
using testing::LoopbackServer;
using Stats = std::pair<std::uint64_t, std::uint64_t>;

std::optional<StoredSession> stored(const CurlTestServices& t) {
    auto text = t.secrets.get(session_target().target_name());
    if (!text) return std::nullopt;
    auto s = deserialize_stored_session(*text);
    return s ? std::optional<StoredSession>(*s) : std::nullopt;
}

struct Client : CurlTestServices {
    explicit Client(std::string base_url) : CurlTestServices(std::move(base_url)) {
        clock.set(std::chrono::system_clock::now());
        dir.write("edge", "#!/bin/sh\n");
    }
};

// Registers and verifies a user; gives the stored session.
std::optional<StoredSession> sign_up(const Client& c) {
    auto reg = register_command(c.auth(), "pat@example.com", "password-1");
    if (!reg) return std::nullopt;
    auto value = json::parse(*reg);
    const json::Value* code = value ? value->find("devCode") : nullptr;
    if (!code || !code->as_string()) return std::nullopt;
    if (!verify_email_command(c.auth(), "pat@example.com", *code->as_string())) return std::nullopt;
    return stored(c);
}

std::string ids(const AccountList& list) {
    std::string out;
    for (const Account& a : list) out += (out.empty() ? "" : ",") + a.id;
    return out;
}

TEST(ServiceConcurrency, OverlappingCallsRenewTheSessionOnce) {
    DevServiceProcess dev;
    ASSERT_TRUE(dev.running()) << "LANFAN_DEVSERVICE must name the development service program";
    Client c(dev.base_url());
    auto session = sign_up(c);
    ASSERT_TRUE(session);
    // Due for renewal: the access token expires now.
    session->access_expires_at = now_secs(c.clock);
    c.sign_in(*session);

    constexpr int kCalls = 8;
    testing::Latch start(kCalls);
    std::vector<Result<std::string>> results(kCalls);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCalls; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait("every call to be ready");
            results[i] = i % 2 ? sync_accounts_command(c.auth()) : auth_status_command(c.auth());
        });
    }
    for (auto& t : threads) t.join();

    auto renewed = stored(c);
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->refresh_token, session->refresh_token);
    const std::string signed_in = auth_status_ipc_body(status_from_session(*renewed, false, std::nullopt));
    for (int i = 0; i < kCalls; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i]) << results[i].error();
        EXPECT_EQ(*results[i], i % 2 ? "[]" : signed_in);
    }
    EXPECT_EQ(dev.refresh_stats(), Stats(1, 0)) << "one refresh, and no refresh token sent twice";
}

// Forwards every request to the development service; a GET of the list can be held until the
// test lets it go.
class HoldingProxy {
public:
    explicit HoldingProxy(int service_port) : service_port_(service_port) {
        auto forward = [this](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "GET" && req.path == "/api/account/sync") hold();
            httplib::Client client("127.0.0.1", service_port_);
            httplib::Headers headers;
            if (req.has_header("Authorization")) headers.emplace("Authorization", req.get_header_value("Authorization"));
            httplib::Result out = [&] {
                if (req.method == "GET") return client.Get(req.path, headers);
                if (req.method == "PUT") return client.Put(req.path, headers, req.body, "application/json");
                return client.Post(req.path, headers, req.body, "application/json");
            }();
            if (!out) {
                res.status = 599;
                return;
            }
            res.status = out->status;
            res.set_content(out->body, "application/json");
        };
        server_.server().Get(".*", forward);
        server_.server().Put(".*", forward);
        server_.server().Post(".*", forward);
        server_.start();
    }
    std::string base_url() const { return http_base(server_.port()); }

    // The next GET of the list waits until release().
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    // Waits until an armed GET has arrived.
    void wait_for_held() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Whether a held GET went on only because nobody released it.
    bool gave_up() const {
        std::lock_guard lock(mutex_);
        return gave_up_;
    }

private:
    void hold() {
        std::unique_lock lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        held_ = true;
        cv_.notify_all();
        // A guard against a test that never releases (a blocked caller): not a timing.
        if (!cv_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; })) gave_up_ = true;
    }

    int service_port_;
    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool held_ = false;
    bool released_ = false;
    bool gave_up_ = false;
};

TEST(ServiceConcurrency, AccountAddedDuringASlowSyncIsKeptAndUploadedNextTime) {
    DevServiceProcess dev;
    ASSERT_TRUE(dev.running()) << "LANFAN_DEVSERVICE must name the development service program";
    HoldingProxy proxy(dev.port());
    Client c(proxy.base_url());
    auto session = sign_up(c);
    ASSERT_TRUE(session);
    auto first = add_account(c.app(), "douyin", "before", "edge", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(first) << first.error();

    proxy.arm();
    Result<std::string> synced = fail("not run");
    std::thread sync([&] { synced = sync_accounts_command(c.auth()); });
    proxy.wait_for_held();
    // The sync is waiting on the service: adding on this thread must not wait for it.
    auto added = add_account(c.app(), "kuaishou", "during", "edge", std::nullopt, std::nullopt, std::nullopt);
    proxy.release();
    sync.join();
    ASSERT_TRUE(added) << added.error();
    EXPECT_FALSE(proxy.gave_up()) << "add_account waited for the sync's request";
    ASSERT_TRUE(synced) << synced.error();

    auto local = load_accounts(c.services.data_dir, session->user.id);
    ASSERT_TRUE(local) << local.error();
    EXPECT_EQ(ids(*local), first->id + "," + added->id);
    std::string page;
    serialize_account_list(page, *local);
    EXPECT_EQ(*synced, page);

    // The next sync takes the new account to the service.
    auto next = sync_accounts_command(c.auth());
    ASSERT_TRUE(next) << next.error();
    httplib::Client http("127.0.0.1", dev.port());
    auto res = http.Get("/api/account/sync", {{"Authorization", "Bearer " + stored(c)->access_token}});
    ASSERT_TRUE(res && res->status == 200);
    auto on_service = deserialize_sync_reply(res->body);
    ASSERT_TRUE(on_service);
    EXPECT_EQ(ids(on_service->accounts), first->id + "," + added->id);
}

}  // namespace
}  // namespace lanfan
