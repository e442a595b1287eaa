// The stored session through the Secret Service backend, run inside with_keyring.sh: what the
// sign-in commands and the session gate do, against a real keyring.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "auth/session_store.hpp"
#include "platform/libsecret_store.hpp"
#include "testing/keyring_items.hpp"
#include "testing/sessions.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

// A device name outside ASCII, as the keyring must keep it.
StoredSession session_for(std::string email, std::uint64_t offline_until) {
    StoredSession s = testing::make_session(10, offline_until);
    s.user.email = std::move(email);
    s.device_name = "书房电脑";
    return s;
}

TEST(SessionInKeyring, SaveLoadReplaceClear) {
    LibsecretStore store;
    testing::TestServices t(testing::TestOptions{.secrets = &store});
    t.clock.set_secs(1000);
    const AuthServices& app = t.auth();

    auto nothing = load_session(app);
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(*nothing, std::nullopt);
    EXPECT_EQ(require_active_session(app).error(), "请先登录岚帆账号。");

    const StoredSession first = session_for("a@example.com", 5000);
    ASSERT_TRUE(save_session(app, first));
    auto gate = require_active_session(app);
    ASSERT_TRUE(gate) << gate.error();
    EXPECT_EQ(*gate, first);

    const StoredSession second = session_for("b@example.com", 1000);
    ASSERT_TRUE(save_session(app, second));
    auto loaded = load_session(app);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, second);
    EXPECT_EQ(require_active_session(app).error(), "岚帆账号离线使用期限已结束，请联网重新登录。");

    ASSERT_TRUE(clear_session(app));
    loaded = load_session(app);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, std::nullopt);
    auto cleared_again = clear_session(app);
    EXPECT_TRUE(cleared_again) << cleared_again.error();
}

TEST(SessionInKeyring, CorruptEntryStays) {
    LibsecretStore store;
    testing::TestServices t(testing::TestOptions{.secrets = &store});
    const AuthServices& app = t.auth();

    auto entry = store.open(session_target());
    ASSERT_TRUE(entry);
    ASSERT_TRUE((*entry)->write("{}"));
    EXPECT_EQ(load_session(app).error(), "本机登录凭据格式损坏，请重新登录。");
    auto kept = (*entry)->read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "{}");
    ASSERT_TRUE(clear_session(app));
}

// Another program's item under the session's attributes reads as a corrupt session: signing in
// must put the new session in its place, so that the next read finds it.
TEST(SessionInKeyring, SavedSessionReplacesAnEntryWrittenElsewhere) {
    ASSERT_TRUE(testing::store_elsewhere("org.example.Other", "{}"));

    LibsecretStore store;
    testing::TestServices t(testing::TestOptions{.secrets = &store});
    t.clock.set_secs(1000);
    const AuthServices& app = t.auth();
    EXPECT_EQ(load_session(app).error(), "本机登录凭据格式损坏，请重新登录。");

    const StoredSession session = session_for("a@example.com", 5000);
    ASSERT_TRUE(save_session(app, session));
    for (int read = 0; read < 3; ++read) {
        auto gate = require_active_session(app);
        ASSERT_TRUE(gate) << gate.error();
        EXPECT_EQ(*gate, session);
    }
    ASSERT_TRUE(clear_session(app));
    auto cleared = load_session(app);
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(*cleared, std::nullopt);
}

}  // namespace
}  // namespace lanfan
