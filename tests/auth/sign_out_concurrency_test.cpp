// Signing out while a token renewal or a sign-in waits on the service: the sign-out answers at
// once, and the request that ends afterwards stores nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "auth/session_store.hpp"
#include "auth/sign_in.hpp"
#include "testing/latch.hpp"
#include "testing/service_replies.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

using testing::kAuthReply;
using testing::kSignedOutBody;
using testing::reply;
using testing::TestServices;

// Holds every request but the sign-out at the service until opened.
class HeldService {
public:
    explicit HeldService(TestServices& t, long status = 200, std::string body = kAuthReply) {
        t.scripted_http.set_script([this, status, body](const HttpRequest& request) {
            if (request.url.ends_with("/logout")) return reply(200, "null");
            entered_.count_down();
            opened_.wait("the held request to be let go");
            if (status == 0) return Result<HttpResponse>(fail("error sending request for url (" + request.url + ")"));
            return reply(status, body);
        });
    }
    // Waits until the held request has reached the service.
    bool wait_entered() { return entered_.wait_for(testing::kLatchLimit); }
    void open() { opened_.count_down(); }

private:
    testing::Latch entered_{1};
    testing::Latch opened_{1};
};

TEST(SignOutConcurrency, ARequestThatEndsAfterTheSignOutDoesNotBringTheSessionBack) {
    struct Case {
        const char* name;
        long status;  // of the held request's reply; 0: no reply (network failure)
        std::function<Result<std::string>(const AuthServices&)> start;
    };
    const std::vector<Case> cases = {
        {"token renewal", 200, [](const AuthServices& app) { return auth_status_command(app); }},
        {"token renewal, service unreachable within the grace", 0,
         [](const AuthServices& app) { return auth_status_command(app); }},
        {"login", 200, [](const AuthServices& app) { return login_command(app, "me@example.com", "pw"); }},
        {"verify_email", 200,
         [](const AuthServices& app) { return verify_email_command(app, "me@example.com", "123456"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServices t;
        // Due for renewal: the access token expires within 30 seconds.
        t.sign_in(testing::make_session(t.now() + 10, t.now() + 7 * 86400));
        HeldService service(t, c.status);

        auto pending = std::async(std::launch::async, [&] { return c.start(t.auth()); });
        ASSERT_TRUE(service.wait_entered());
        auto sign_out = std::async(std::launch::async, [&] { return logout_command(t.auth()); });
        const bool answered = sign_out.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        service.open();
        EXPECT_TRUE(answered) << "logout waited for the request under way";
        EXPECT_EQ(sign_out.get(), Result<std::string>("null"));

        EXPECT_EQ(pending.get(), Result<std::string>(kSignedOutBody));
        EXPECT_EQ(t.secrets.get(session_target().target_name()), std::nullopt);
        EXPECT_EQ(auth_status_command(t.auth()), Result<std::string>(kSignedOutBody));
    }
}

// Another process signs out, or signs in anew, while this one renews: the stored session is left as
// that process made it (the sign-out count of this process knows nothing of it).
TEST(SignOutConcurrency, ARenewalKeepsAWriteOfAnotherProcessMadeMeanwhile) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "cleared");
        TestServices t;
        t.sign_in(testing::make_session(t.now() + 10, t.now() + 7 * 86400));
        HeldService service(t);
        auto pending = std::async(std::launch::async, [&] { return auth_status_command(t.auth()); });
        ASSERT_TRUE(service.wait_entered());
        StoredSession other = testing::make_session(t.now() + 3600, t.now() + 7 * 86400);
        other.refresh_token = "refresh-of-another-sign-in";
        ASSERT_TRUE(replaced ? save_session(t.auth(), other) : clear_session(t.auth()));
        service.open();
        EXPECT_EQ(pending.get(), Result<std::string>(kSignedOutBody));

        auto stored = load_session(t.auth());
        ASSERT_TRUE(stored) << stored.error();
        if (replaced) {
            ASSERT_TRUE(stored->has_value());
            EXPECT_EQ((*stored)->refresh_token, "refresh-of-another-sign-in");
        } else {
            EXPECT_FALSE(stored->has_value());
        }
    }
}

// Another process on the same data directory and keyring signs out while a sign-in here waits on
// the service: the sign-in stores nothing (the sign-out count of this process knows nothing of it).
TEST(SignOutConcurrency, ASignInKeepsASignOutOfAnotherProcessMadeMeanwhile) {
    const std::vector<std::pair<const char*, std::function<Result<std::string>(const AuthServices&)>>> cases = {
        {"login", [](const AuthServices& app) { return login_command(app, "me@example.com", "pw"); }},
        {"verify_email", [](const AuthServices& app) { return verify_email_command(app, "me@example.com", "123456"); }},
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        TestServices here;
        TestServices there(testing::TestOptions{.secrets = &here.secrets, .data_dir = &here.data_dir});
        here.sign_in_fresh();
        HeldService service(here);

        auto pending = std::async(std::launch::async, [&] { return start(here.auth()); });
        ASSERT_TRUE(service.wait_entered());
        EXPECT_EQ(logout_command(there.auth()), Result<std::string>("null"));
        service.open();

        EXPECT_EQ(pending.get(), Result<std::string>(kSignedOutBody));
        EXPECT_EQ(here.secrets.get(session_target().target_name()), std::nullopt);
        EXPECT_EQ(auth_status_command(there.auth()), Result<std::string>(kSignedOutBody));
    }
}

// Background work on threads of its own, joined when the object goes away.
class ThreadTasks final : public TaskRuntime {
public:
    ~ThreadTasks() override {
        for (std::thread& t : threads_) t.join();
    }
    void spawn(std::function<void()> task) override { threads_.emplace_back(std::move(task)); }

private:
    std::vector<std::thread> threads_;
};

// The program's end waits for a sign-out request under way as long as the bound allows, and
// returns once the request has ended.
TEST(SignOutConcurrency, TheEndWaitsForASignOutRequestWithinItsBound) {
    TestServices t;
    t.sign_in_fresh();
    testing::Latch entered(1);
    testing::Latch opened(1);
    t.scripted_http.set_script([&](const HttpRequest&) {
        entered.count_down();
        opened.wait("the sign-out request to be let go");
        return reply(200, "null");
    });
    ThreadTasks threads;
    t.tasks.use(threads);
    EXPECT_TRUE(wait_for_sign_out_requests(t.auth(), std::chrono::seconds(0))) << "nothing to wait for";

    ASSERT_EQ(logout_command(t.auth()), Result<std::string>("null"));
    EXPECT_FALSE(wait_for_sign_out_requests(t.auth(), std::chrono::milliseconds(50))) << "the request is held";
    entered.wait("the sign-out request to reach the service");
    opened.count_down();
    EXPECT_TRUE(wait_for_sign_out_requests(t.auth(), std::chrono::seconds(20)));
    ASSERT_EQ(t.scripted_http.requests().size(), 1u);
    EXPECT_TRUE(t.scripted_http.requests()[0].url.ends_with("/logout"));
}

TEST(SignOutConcurrency, ASignInAfterTheSignOutIsStored) {
    TestServices t;
    t.sign_in_fresh();
    t.scripted_http.set_script([](const HttpRequest&) { return reply(200, kAuthReply); });
    ASSERT_EQ(logout_command(t.auth()), Result<std::string>("null"));
    auto body = login_command(t.auth(), "me@example.com", "pw");
    ASSERT_TRUE(body) << body.error();
    EXPECT_NE(t.secrets.get(session_target().target_name()), std::nullopt);
    auto status = resolve_auth_status(t.auth());
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->authenticated);
}

}  // namespace
}  // namespace lanfan
