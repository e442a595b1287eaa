// Requests to a service that accepts connections and never answers: they may be in flight in any
// number, and every other task still runs.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "app/dispatcher.hpp"
#include "auth/loopback_services.hpp"
#include "auth/session_store.hpp"
#include "testing/service_replies.hpp"
#include "testing/unresponsive_service.hpp"

namespace lanfan {
namespace {

using testing::kSignedOutBody;
using testing::CurlTestServices;
using testing::UnresponsiveService;

struct Page {
    Dispatcher& dispatcher;
    const CurlTestServices& t;

    std::future<CommandOutcome> call(std::string name, json::Object args = {}) {
        auto answer = std::make_shared<std::promise<CommandOutcome>>();
        auto future = answer->get_future();
        const bool known = dispatcher.dispatch_command(
            CommandCall{t.app(), std::move(name), CommandArgs(json::Value(std::move(args))),
                        CommandResponder([answer](CommandOutcome o) { answer->set_value(std::move(o)); })});
        EXPECT_TRUE(known);
        return future;
    }
};

bool answered(std::future<CommandOutcome>& f) { return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }

std::size_t count_lines(const std::vector<std::string>& lines, std::string_view wanted) {
    std::size_t n = 0;
    for (const auto& line : lines) n += line == wanted;
    return n;
}

TEST(UnresponsiveServiceConcurrency, HungRequestsHoldUpNoOtherTask) {
    CurlTestServices t("http://127.0.0.1:9");
    ThreadPool pool(4);
    UnresponsiveService service;  // released before the pool waits for its threads
    ASSERT_GT(service.port(), 0);
    t.services.service_base_url = service.base_url();
    t.tasks.use(pool);
    Dispatcher dispatcher(pool);
    Page page{dispatcher, t};

    // Sixteen sign-in requests, all of which reach the service and hang there.
    std::vector<std::future<CommandOutcome>> hung;
    for (int i = 0; i < 4; ++i) {
        hung.push_back(page.call("login", {{"email", "a@example.com"}, {"password", "pw"}}));
        hung.push_back(page.call("register", {{"email", "b@example.com"}, {"password", "pw"}}));
        hung.push_back(page.call("verify_email", {{"email", "c@example.com"}, {"code", "123456"}}));
        hung.push_back(page.call("forgot_password", {{"email", "d@example.com"}}));
    }
    EXPECT_EQ(service.wait_for_requests(16).size(), 16u);

    // Nothing to ask the service: answered while the sixteen wait.
    auto status = page.call("auth_status");
    ASSERT_TRUE(answered(status));
    EXPECT_EQ(status.get().body, kSignedOutBody);

    // Signed in, four synchronisations hang too; signing out clears the session at once and tells
    // the service in the background.
    t.sign_in_fresh();
    for (int i = 0; i < 4; ++i) hung.push_back(page.call("sync_accounts"));
    EXPECT_EQ(count_lines(service.wait_for_requests(20), "GET /api/account/sync HTTP/1.1"), 4u);
    auto sign_out = page.call("logout");
    ASSERT_TRUE(answered(sign_out));
    const CommandOutcome out = sign_out.get();
    EXPECT_TRUE(out.ok) << out.body;
    EXPECT_EQ(t.secrets.get(session_target().target_name()), std::nullopt);
    EXPECT_EQ(count_lines(service.wait_for_requests(21), "POST /api/account/auth/logout HTTP/1.1"), 1u);

    // The service goes away: every held call is answered, and none brings a session back.
    service.release();
    for (auto& f : hung) {
        ASSERT_TRUE(answered(f));
        EXPECT_FALSE(f.get().ok);
    }
    EXPECT_EQ(t.secrets.get(session_target().target_name()), std::nullopt);
}

}  // namespace
}  // namespace lanfan
