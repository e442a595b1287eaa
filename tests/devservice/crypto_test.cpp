#include "devservice/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>

#include "devservice/text_shape.hpp"

namespace lanfan::devservice {
namespace {

TEST(PasswordHashTest, Pbkdf2MatchesTheStandard) {
    // RFC 7914, section 11: P = "passwd", S = "salt", c = 1 (first 32 bytes).
    EXPECT_EQ(to_hex(pbkdf2_sha256("passwd", "salt", 1)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    // Against OpenSSL's generic implementation, keys shorter and longer than one block included.
    struct Case {
        std::string password, salt;
        unsigned iterations;
    };
    const Case cases[] = {{"", "salt", 2},
                          {"password", "", 3},
                          {std::string(64, 'k'), "s", 10},
                          {std::string(65, 'k'), "s", 10},
                          {"pässwörd 密码", std::string("\0\1\2", 3), 1000}};
    for (const Case& c : cases) {
        unsigned char expected[32];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                    reinterpret_cast<const unsigned char*>(c.salt.data()),
                                    static_cast<int>(c.salt.size()), static_cast<int>(c.iterations), EVP_sha256(),
                                    32, expected),
                  1);
        EXPECT_EQ(pbkdf2_sha256(c.password, c.salt, c.iterations),
                  std::string(reinterpret_cast<const char*>(expected), 32))
            << c.password.size() << " " << c.iterations;
    }
}

TEST(PasswordHashTest, VerifiesOnlyTheHashedPassword) {
    auto hash = hash_password("correct horse");
    ASSERT_TRUE(hash) << hash.error();
    EXPECT_TRUE(has_shape(*hash, "pbkdf2-sha256$210000$" + repeat('%', 32) + "$" + repeat('%', 64))) << *hash;
    EXPECT_TRUE(verify_password("correct horse", *hash));
    EXPECT_FALSE(verify_password("correct horse ", *hash));
    EXPECT_FALSE(verify_password("", *hash));
    // A fresh salt every time.
    EXPECT_NE(*hash_password("correct horse"), *hash);
}

TEST(PasswordHashTest, MalformedStoredHashesNeverMatch) {
    // A cheap hash to take apart; the iteration count travels with it.
    const std::string good = hash_password("pw", 1000).value();
    ASSERT_TRUE(verify_password("pw", good));
    const std::string salt = good.substr(good.find('$', 14) + 1, 32);
    const std::string digest = good.substr(good.rfind('$') + 1);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"other scheme", "pbkdf2-sha1$1000$" + salt + "$" + digest},
        {"no iterations", "pbkdf2-sha256$$" + salt + "$" + digest},
        {"zero iterations", "pbkdf2-sha256$0$" + salt + "$" + digest},
        {"other iterations", "pbkdf2-sha256$1001$" + salt + "$" + digest},
        {"absurd iterations", "pbkdf2-sha256$4000000000$" + salt + "$" + digest},
        {"empty salt", "pbkdf2-sha256$1000$$" + digest},
        {"odd hex", "pbkdf2-sha256$1000$" + salt.substr(1) + "$" + digest},
        {"not hex", "pbkdf2-sha256$1000$" + std::string(32, 'z') + "$" + digest},
        {"short digest", "pbkdf2-sha256$1000$" + salt + "$" + digest.substr(2)},
        {"extra part", good + "$00"},
    };
    for (const auto& [what, stored] : cases) EXPECT_FALSE(verify_password("pw", stored)) << what;
}

TEST(RandomSecretsTest, CodesTokensAndIdsHaveTheirForms) {
    std::set<std::string> tokens;
    std::set<std::string> codes;
    for (int i = 0; i < 200; ++i) {
        auto token = random_token();
        ASSERT_TRUE(token);
        EXPECT_TRUE(has_shape(*token, repeat('~', 43))) << *token;
        tokens.insert(*token);
        auto code = random_code();
        ASSERT_TRUE(code);
        EXPECT_TRUE(has_shape(*code, "######")) << *code;
        codes.insert(*code);
        auto id = random_uuid();
        ASSERT_TRUE(id);
        EXPECT_TRUE(has_shape(*id, "%%%%%%%%-%%%%-4%%%-%%%%-%%%%%%%%%%%%")) << *id;
        EXPECT_NE(std::string_view("89ab").find((*id)[19]), std::string_view::npos) << *id;
    }
    EXPECT_EQ(tokens.size(), 200u);
    // 200 draws from a million values: a handful of repeats at most, unless the source is broken.
    EXPECT_GT(codes.size(), 190u);
}

TEST(DigestTest, Sha256AndComparison) {
    EXPECT_EQ(to_hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256("").size(), 32u);
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {{"", "", true}, {"abc", "abc", true}, {"abc", "abd", false},
                          {"abc", "ab", false}, {std::string("a\0b", 3), std::string("a\0c", 3), false}};
    for (const Case& c : cases) EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace lanfan::devservice
