#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/uuid.hpp"
#include "platform/win/credential_store.hpp"

namespace lanfan {
namespace {

// A target of this test run alone, removed again at the end.
class CredentialStoreTest : public ::testing::Test {
protected:
    CredentialStoreTest() : target{"lanfan-test-" + uuid_text(new_uuid_v4()), "current-session"} {}
    ~CredentialStoreTest() override { ::CredDeleteW(wide_target().c_str(), CRED_TYPE_GENERIC, 0); }

    std::wstring wide_target() const {
        const std::string name = target.target_name();
        return std::wstring(name.begin(), name.end());
    }
    std::unique_ptr<SecretEntry> entry() {
        auto opened = store.open(target);
        EXPECT_TRUE(opened.has_value());
        return std::move(*opened);
    }
    // Writes the raw secret bytes under the target, as another program could.
    void write_raw(const void* bytes, DWORD size) {
        std::wstring name = wide_target();
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = name.data();
        credential.CredentialBlobSize = size;
        credential.CredentialBlob = static_cast<LPBYTE>(const_cast<void*>(bytes));
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        ASSERT_TRUE(::CredWriteW(&credential, 0)) << ::GetLastError();
    }

    CredentialStore store;
    SecretTarget target;
};

TEST_F(CredentialStoreTest, SaveReadReplaceClear) {
    EXPECT_EQ(entry()->read().value(), std::nullopt);
    EXPECT_TRUE(entry()->remove().has_value());  // clearing nothing succeeds

    const std::string first = R"({"user":{"email":"me@example.com"},"deviceName":"岚帆 PC \ud83d\ude00"})";
    ASSERT_TRUE(entry()->write(first).has_value());
    EXPECT_EQ(entry()->read().value(), first);

    ASSERT_TRUE(entry()->write("second").has_value());
    EXPECT_EQ(entry()->read().value(), "second");

    ASSERT_TRUE(entry()->remove().has_value());
    EXPECT_EQ(entry()->read().value(), std::nullopt);
    EXPECT_TRUE(entry()->remove().has_value());
}

TEST_F(CredentialStoreTest, TheEntryAsTheSystemHoldsIt) {
    target = SecretTarget{"com.lanfan.steward.test-" + uuid_text(new_uuid_v4()), "current-session"};
    const std::string secret = "{\"a\":\"岚\"}";
    ASSERT_TRUE(entry()->write(secret).has_value());

    PCREDENTIALW credential = nullptr;
    ASSERT_TRUE(::CredReadW(wide_target().c_str(), CRED_TYPE_GENERIC, 0, &credential)) << ::GetLastError();
    EXPECT_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(std::wstring(credential->TargetName), L"current-session." + std::wstring(target.service.begin(),
                                                                                    target.service.end()));
    EXPECT_EQ(std::wstring(credential->UserName), L"current-session");
    EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_TRUE(credential->TargetAlias == nullptr || credential->TargetAlias[0] == L'\0');
    EXPECT_EQ(credential->AttributeCount, 0u);
    ASSERT_LE(std::wcslen(credential->Comment), 256u);
    // UTF-16 little-endian code units, no terminating zero.
    const unsigned char expected[] = {'{', 0, '"', 0, 'a', 0, '"', 0, ':', 0, '"', 0, 0x9a, 0x5c, '"', 0, '}', 0};
    ASSERT_EQ(credential->CredentialBlobSize, sizeof expected);
    EXPECT_EQ(std::memcmp(credential->CredentialBlob, expected, sizeof expected), 0);
    ::CredFree(credential);
}

TEST_F(CredentialStoreTest, AtMost1280Utf16UnitsAndARefusalKeepsTheOldSecret) {
    ASSERT_TRUE(entry()->write("old").has_value());
    // 1,278 ASCII units and one character outside the BMP (two units): exactly 1,280.
    const std::string at_limit = std::string(1278, 'a') + "\xF0\x9F\x98\x80";
    ASSERT_TRUE(entry()->write(at_limit).has_value());
    EXPECT_EQ(entry()->read().value(), at_limit);

    const auto refused = entry()->write(at_limit + "b");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(entry()->read().value(), at_limit);
}

TEST_F(CredentialStoreTest, ASecretThatIsNotUtf16IsAFailure) {
    const unsigned char odd[] = {'a', 0, 'b'};
    write_raw(odd, sizeof odd);
    EXPECT_EQ(entry()->read().error(), "Data is not UTF-8 encoded");

    const wchar_t lone[] = {L'a', wchar_t(0xD800)};
    write_raw(lone, sizeof lone);
    EXPECT_EQ(entry()->read().error(), "Data is not UTF-8 encoded");

    // Such an entry can still be cleared.
    EXPECT_TRUE(entry()->remove().has_value());
    EXPECT_EQ(entry()->read().value(), std::nullopt);
}

TEST(CredentialErrorText, NamedCodesAndTheRest) {
    const std::pair<unsigned long, const char*> cases[] = {
        {87, "Windows ERROR_INVALID_PARAMETER"},
        {1004, "Windows ERROR_INVALID_FLAGS"},
        {1312, "Windows ERROR_NO_SUCH_LOGON_SESSION"},
        {2202, "Windows ERROR_BAD_USERNAME"},
        {5, "Windows error code 5"},
        {1168, "Windows error code 1168"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(credential_error_text(code), text) << code;
}

}  // namespace
}  // namespace lanfan
