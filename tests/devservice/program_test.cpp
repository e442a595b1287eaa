// The lanfan-devservice program as other tests use it: a child process on a free port.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "testing/child_process.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan::devservice {
namespace {

// How long the program is given to start, answer or end.
constexpr std::chrono::seconds kLimit{30};

std::string program() {
    const char* path = std::getenv("LANFAN_DEVSERVICE");
    return path ? path : "";
}

// The program with the given arguments, its standard output and error read by the test.
testing::ChildProcess start(std::vector<std::string> args) {
    args.insert(args.begin(), program());
    return testing::ChildProcess(std::move(args));
}

int port_of(const std::string& line) {
    constexpr std::string_view prefix = "listening on http://127.0.0.1:";
    if (!line.starts_with(prefix)) return 0;
    std::string_view digits = std::string_view(line).substr(prefix.size());
    int port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? port : 0;
}

TEST(ProgramTest, ListensOnLoopbackAndUsesTheLifetimeFlags) {
    ASSERT_FALSE(program().empty()) << "LANFAN_DEVSERVICE is not set";
    testing::TempDir dir;
    testing::ChildProcess child = start({"--port", "0", "--db", (dir / "dev.sqlite").string(), "--access-ttl", "5",
                                         "--refresh-ttl", "50", "--offline-grace", "60"});
    ASSERT_TRUE(child.started());
    const std::string line = child.wait_line("", kLimit).value_or("");
    const int port = port_of(line);
    ASSERT_GT(port, 0) << line;

    httplib::Client client("127.0.0.1", port);
    auto stats = client.Get("/dev/stats");
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->body, R"({"refreshCalls":0,"refreshReuses":0})");

    auto reg = client.Post("/api/account/auth/register", R"({"email":"pat@example.com","password":"password-1"})",
                           "application/json");
    ASSERT_TRUE(reg && reg->status == 200);
    const std::string code = *json::parse(reg->body)->find("devCode")->as_string();
    auto auth = client.Post("/api/account/auth/verify-email",
                            R"({"code":")" + code +
                                R"(","deviceKey":"device-key-0001","deviceName":"PC","email":"pat@example.com"})",
                            "application/json");
    ASSERT_TRUE(auth);
    ASSERT_EQ(auth->status, 200) << auth->body;
    json::Value reply = *json::parse(auth->body);
    // All three times count from the same moment.
    const std::uint64_t access = *reply.find("accessExpiresAt")->as_uint();
    EXPECT_EQ(*reply.find("refreshExpiresAt")->as_uint(), access - 5 + 50);
    EXPECT_EQ(*reply.find("offlineUntil")->as_uint(), access - 5 + 60);
    EXPECT_TRUE(std::filesystem::exists(dir / "dev.sqlite"));
    // The log names requests but never their bodies.
    EXPECT_TRUE(child.wait_error_text("POST /api/account/auth/verify-email 200", std::chrono::seconds(10)));
    EXPECT_TRUE(child.wait_error_text("POST /api/account/auth/register 200", std::chrono::seconds(10)));
    child.signal(SIGTERM);
    child.wait_exit(kLimit);
    const std::string log = child.err();
    EXPECT_NE(log.find("POST /api/account/auth/register 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("password-1"), std::string::npos) << log;
    EXPECT_EQ(log.find(*reply.find("refreshToken")->as_string()), std::string::npos) << log;
}

TEST(ProgramTest, BadFlagsExitWithUsage) {
    ASSERT_FALSE(program().empty()) << "LANFAN_DEVSERVICE is not set";
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "x"}, {"--port", "65536"}, {"--port"}, {"--bogus", "1"}, {"--access-ttl", "-5"}, {"--db", ""},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        testing::ChildProcess child = start(args);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait_line("", kLimit).value_or(""), "");
        EXPECT_EQ(child.wait_exit(kLimit), 2);
        EXPECT_NE(child.err().find("usage: lanfan-devservice"), std::string::npos);
    }
}

}  // namespace
}  // namespace lanfan::devservice
