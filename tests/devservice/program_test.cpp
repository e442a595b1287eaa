// The lanfan-devservice program as other tests use it: a child process on a free port.

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace lanfan::devservice {
namespace {

std::string program() {
    const char* path = std::getenv("LANFAN_DEVSERVICE");
    return path ? path : "";
}

// A started program with its standard output and error as pipes.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string errors_;  // standard error read so far

    explicit Child(const std::vector<std::string>& args) {
        int out_pipe[2], err_pipe[2];
        if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
        posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
        std::vector<std::string> all{program()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out_pipe[1]);
        close(err_pipe[1]);
        out = out_pipe[0];
        err = err_pipe[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            wait_exit();
        }
        if (out >= 0) close(out);
        if (err >= 0) close(err);
    }
    // Reads standard output up to the first line end (or its end).
    std::string first_line() const {
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }
    // Reads standard error until it holds `text` or `limit` has passed. The service logs a request
    // after its reply has gone out, so a client can see the reply before the log line exists.
    bool await_error_text(std::string_view text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (errors_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{err, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            const ssize_t n = read(err, buffer, sizeof buffer);
            if (n <= 0) return false;
            errors_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    std::string all_errors() const {
        std::string text = errors_;
        char buffer[512];
        ssize_t n;
        while ((n = read(err, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // The exit status, or -1 when it did not exit normally.
    int wait_exit() {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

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
    Child child({"--port", "0", "--db", (dir / "dev.sqlite").string(), "--access-ttl", "5", "--refresh-ttl", "50",
                 "--offline-grace", "60"});
    ASSERT_GT(child.pid, 0);
    const std::string line = child.first_line();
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
    EXPECT_TRUE(child.await_error_text("POST /api/account/auth/verify-email 200", std::chrono::seconds(10)));
    EXPECT_TRUE(child.await_error_text("POST /api/account/auth/register 200", std::chrono::seconds(10)));
    kill(child.pid, SIGTERM);
    child.wait_exit();
    const std::string log = child.all_errors();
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
        Child child(args);
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(child.first_line(), "");
        EXPECT_EQ(child.wait_exit(), 2);
        EXPECT_NE(child.all_errors().find("usage: lanfan-devservice"), std::string::npos);
    }
}

}  // namespace
}  // namespace lanfan::devservice
