/*
 * Checks the stored session against the real Windows Credential Manager: saving, replacing,
 * clearing and loading through the auth services, refusing a value over the platform's size limit,
 * failing on a stored blob that cannot be decoded, and taking the device name from COMPUTERNAME.
 * The fixture wires a CredentialStore into TestServices as the secret store and deletes the entry
 * around each test, so each test starts with no session.
 */
#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <gtest/gtest.h>

#include "auth/session_store.hpp"
#include "platform/environment.hpp"
#include "platform/win/credential_store.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

using testing::TestServices;

// The stored session in the Credential Manager under the product's own target name. The test
// programs share one Wine prefix; CTest runs this one apart from the harness story, the other
// user of that entry, so the entry is removed before and after.
class SessionStoreWinTest : public ::testing::Test {
protected:
    SessionStoreWinTest() { remove_entry(); }
    ~SessionStoreWinTest() override { remove_entry(); }
    // CredDeleteW fails when no entry exists; its result is not checked, so an absent entry does
    // not stop the test.
    static void remove_entry() { ::CredDeleteW(L"current-session.com.lanfan.steward", CRED_TYPE_GENERIC, 0); }

    // Declared before t, so it is built before TestServices takes its address and is destroyed
    // after it.
    CredentialStore store;
    TestServices t{testing::TestOptions{.secrets = &store}};
};

TEST_F(SessionStoreWinTest, SaveLoadReplaceClear) {
    EXPECT_EQ(load_session(t.auth()).value(), std::nullopt);
    EXPECT_TRUE(clear_session(t.auth()).has_value());  // nothing to clear

    // Both times lie ahead of t.now(), so require_active_session below accepts the session.
    StoredSession first = testing::make_session(t.now() + 900, t.now() + 86400);
    // A non-ASCII name checks that the text survives the round trip through the credential blob.
    first.device_name = "岚帆的电脑";
    ASSERT_TRUE(save_session(t.auth(), first).has_value());
    EXPECT_EQ(load_session(t.auth()).value(), first);
    EXPECT_EQ(require_active_session(t.auth()).value(), first);

    StoredSession second = first;
    second.access_token = "access-2";
    // Saving over an existing entry replaces it rather than failing.
    ASSERT_TRUE(save_session(t.auth(), second).has_value());
    EXPECT_EQ(load_session(t.auth()).value(), second);

    ASSERT_TRUE(clear_session(t.auth()).has_value());
    EXPECT_EQ(load_session(t.auth()).value(), std::nullopt);
    EXPECT_EQ(require_active_session(t.auth()).error(), "请先登录岚帆账号。");
}

TEST_F(SessionStoreWinTest, ASessionOverTheLimitIsRefusedAndTheOldOneStays) {
    StoredSession kept = testing::make_session(t.now() + 900, t.now() + 86400);
    ASSERT_TRUE(save_session(t.auth(), kept).has_value());
    StoredSession huge = kept;
    huge.refresh_token = std::string(1300, 'r');
    // The 1300-character refresh token pushes the stored text past the limit quoted in the error.
    EXPECT_EQ(save_session(t.auth(), huge).error(),
              "无法写入 Windows 凭据管理器：Attribute 'password encoded as UTF-16' is longer than platform limit of "
              "2560 chars");
    // A refused save leaves the earlier entry in place.
    EXPECT_EQ(load_session(t.auth()).value(), kept);
}

TEST_F(SessionStoreWinTest, ASecretThatIsNotUtf16CannotBeRead) {
    std::wstring target = L"current-session.com.lanfan.steward";
    // Three bytes are an odd count and cannot make whole two-byte UTF-16 units, so loading must
    // fail with a read error.
    const unsigned char odd[] = {'{', 0, '}'};
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = sizeof odd;
    credential.CredentialBlob = const_cast<LPBYTE>(odd);
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    // Written directly with CredWriteW under the same target, without going through save_session.
    ASSERT_TRUE(::CredWriteW(&credential, 0));
    EXPECT_EQ(load_session(t.auth()).error(), "无法读取本机登录凭据：Data is not UTF-8 encoded");
}

TEST(DeviceNameWin, ComputerNameOfTheProcessEnvironment) {
    ProcessEnvironment environment;
    TestServices t(testing::TestOptions{.environment = &environment});
    const AuthServices& app = t.auth();
    const auto restore = environment.get("COMPUTERNAME");
    // 0xD800 is a high surrogate with no low surrogate after it.
    const wchar_t lone[] = {L'P', L'C', 0xD800, 0};
    const std::pair<const wchar_t*, std::string> cases[] = {
        {L" \u5c9a\u5e06-PC ", " 岚帆-PC "},
        {L"   ", "Windows 电脑"},
        {lone, "Windows 电脑"},  // not valid Unicode
        {nullptr, "Windows 电脑"},
    };
    // A nullptr value deletes the variable. A name with visible text is kept untrimmed, while
    // blank, invalid or absent names fall back to the default text.
    for (const auto& [value, expected] : cases) {
        ::SetEnvironmentVariableW(L"COMPUTERNAME", value);
        EXPECT_EQ(device_name(app), expected);
    }
    // The last case leaves COMPUTERNAME deleted; it is put back only if it was set before the
    // test.
    if (restore) ::SetEnvironmentVariableA("COMPUTERNAME", restore->c_str());
}

}  // namespace
}  // namespace lanfan
