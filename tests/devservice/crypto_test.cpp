#include "devservice/crypto.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace lanfan::devservice {
namespace {

TEST(PasswordHashTest, VerifiesOnlyTheHashedPassword) {
    auto hash = hash_password("correct horse");
    ASSERT_TRUE(hash) << hash.error();
    EXPECT_TRUE(std::regex_match(*hash, std::regex("pbkdf2-sha256\\$210000\\$[0-9a-f]{32}\\$[0-9a-f]{64}"))) << *hash;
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
        EXPECT_TRUE(std::regex_match(*token, std::regex("[A-Za-z0-9_-]{43}"))) << *token;
        tokens.insert(*token);
        auto code = random_code();
        ASSERT_TRUE(code);
        EXPECT_TRUE(std::regex_match(*code, std::regex("[0-9]{6}"))) << *code;
        codes.insert(*code);
        auto id = random_uuid();
        ASSERT_TRUE(id);
        EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << *id;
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
