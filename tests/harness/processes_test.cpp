// Two copies of the program on one machine: command harness processes that share a data
// directory (and, under with_keyring.sh, one keyring) and run their commands at the same time.
//   SharedDataDirectory.*  anywhere (sessions seeded into each harness's memory store)
//   SharedKeyring.*        inside with_keyring.sh, against the development account service

#include <httplib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account.hpp"
#include "auth/records.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/files.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;

// A program that prints "listening on http://127.0.0.1:PORT" as its first line, started with the
// arguments and ended (SIGTERM) when the object goes away.
class LoopbackProgram {
public:
    LoopbackProgram(const char* program_variable, std::vector<std::string> args) {
        const char* program = std::getenv(program_variable);
        if (program == nullptr) return;
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(program, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* stream = ::fdopen(out[0], "r");
        char line[256] = {};
        if (stream && std::fgets(line, sizeof line, stream)) {
            const std::string text(line);
            const auto colon = text.rfind(':');
            if (text.starts_with("listening on") && colon != std::string::npos) port_ = std::stoi(text.substr(colon + 1));
        }
        if (stream) std::fclose(stream);
    }
    ~LoopbackProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LoopbackProgram(const LoopbackProgram&) = delete;
    LoopbackProgram& operator=(const LoopbackProgram&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // A harness command: {"ok": true, "value": ...} or {"ok": false, "error": ...}; null when the
    // request itself failed.
    json::Value invoke(const std::string& body) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(120, 0);
        auto reply = client.Post("/invoke", body, "application/json");
        if (!reply) return {};
        auto value = json::parse(reply->body);
        return value ? *value : json::Value();
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

std::string text_of(const json::Value& value) {
    return value.is_null() ? "no reply" : json::to_compact(value);
}

bool succeeded(const json::Value& reply) {
    const json::Value* ok = reply.find("ok");
    return ok != nullptr && *ok == json::Value(true);
}

TEST(SharedDataDirectory, ConcurrentAddsFromTwoProcessesAreAllKept) {
    testing::TempDir dir;
    const auto edge = dir.write("edge", "#!/bin/sh\nexit 0\n");
    fs::permissions(edge, fs::perms::owner_all);
    StoredSession session;
    session.user = AuthUser{"user-0123456789abcdef", "me@example.com", "free"};
    session.device_id = "device-1";
    session.device_name = "Test PC";
    session.access_token = "access-1";
    session.refresh_token = "refresh-1";
    session.access_expires_at = 1;
    session.refresh_expires_at = 1;
    session.offline_until = 4'102'444'800;  // 2100: the gate passes on the harness's own clock
    const std::vector<std::string> args = {"--port", "0", "--data-dir", (dir / "data").string(), "--session",
                                           serialize_stored_session(session), "--edge", edge.string()};
    const LoopbackProgram first("LANFAN_HARNESS", args);
    const LoopbackProgram second("LANFAN_HARNESS", args);
    ASSERT_GT(first.port(), 0) << "set LANFAN_HARNESS to the harness program";
    ASSERT_GT(second.port(), 0);

    constexpr int kAddsEach = 300;
    constexpr int kClientsEach = 16;
    struct Side {
        const LoopbackProgram* harness;
        std::atomic<int> next{0};
        std::mutex mutex;
        std::set<std::string> ids;
        std::vector<std::string> failures;
    };
    Side sides[2];
    sides[0].harness = &first;
    sides[1].harness = &second;
    std::latch start(2 * kClientsEach);
    std::vector<std::thread> clients;
    for (Side& side : sides) {
        for (int c = 0; c < kClientsEach; ++c) {
            clients.emplace_back([&side, &start] {
                start.arrive_and_wait();
                for (int n = side.next++; n < kAddsEach; n = side.next++) {
                    const json::Value reply = side.harness->invoke(
                        R"({"cmd":"add_account","args":{"platform":"douyin","label":"号 )" + std::to_string(n) +
                        R"(","browser":"edge"}})");
                    const json::Value* id = succeeded(reply) ? reply.find("value")->find("id") : nullptr;
                    std::lock_guard lock(side.mutex);
                    if (id != nullptr && id->as_string() != nullptr) {
                        side.ids.insert(*id->as_string());
                    } else {
                        side.failures.push_back(text_of(reply));
                    }
                }
            });
        }
    }
    for (auto& client : clients) client.join();

    std::set<std::string> answered;
    for (Side& side : sides) {
        EXPECT_EQ(side.failures.size(), 0u) << "first failure: " << side.failures.front();
        EXPECT_EQ(side.ids.size(), static_cast<std::size_t>(kAddsEach));
        answered.insert(side.ids.begin(), side.ids.end());
    }
    ASSERT_EQ(answered.size(), 2u * kAddsEach);

    auto bytes = read_file(dir / "data" / ("accounts-" + session.user.id + ".json"));
    ASSERT_TRUE(bytes) << bytes.error();
    auto saved = parse_account_list_text(*bytes);
    ASSERT_TRUE(saved) << saved.error();
    std::set<std::string> in_file;
    for (const Account& account : *saved) in_file.insert(account.id);
    std::size_t missing = 0;
    for (const std::string& id : answered) missing += in_file.count(id) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0u) << "adds that answered success but are not in the file";
    EXPECT_EQ(saved->size(), 2u * kAddsEach);
    EXPECT_FALSE(fs::exists(dir / "data" / ("accounts-" + session.user.id + ".json.tmp")));
}

TEST(SharedKeyring, DueTokensAreRenewedByOneProcessAtATime) {
    const LoopbackProgram service("LANFAN_DEVSERVICE", {"--port", "0", "--access-ttl", "5"});
    ASSERT_GT(service.port(), 0) << "set LANFAN_DEVSERVICE to the development service program";
    testing::TempDir dir;
    const std::vector<std::string> args = {"--port", "0", "--data-dir", (dir / "data").string(), "--secret-store",
                                           "libsecret", "--service-url", service.url()};
    const LoopbackProgram first("LANFAN_HARNESS", args);
    const LoopbackProgram second("LANFAN_HARNESS", args);
    ASSERT_GT(first.port(), 0) << "set LANFAN_HARNESS to the harness program";
    ASSERT_GT(second.port(), 0);

    const json::Value registered =
        first.invoke(R"({"cmd":"register","args":{"email":"pat@example.com","password":"password-1"}})");
    ASSERT_TRUE(succeeded(registered)) << text_of(registered);
    const json::Value* code = registered.find("value")->find("devCode");
    ASSERT_TRUE(code != nullptr && code->as_string() != nullptr) << text_of(registered);
    const json::Value verified = first.invoke(R"({"cmd":"verify_email","args":{"email":"pat@example.com","code":")" +
                                              *code->as_string() + R"("}})");
    ASSERT_TRUE(succeeded(verified)) << text_of(verified);

    // Every access token lives 5 seconds, so each check finds it due (30 seconds or less left).
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        json::Value replies[2];
        std::latch start(2);
        std::thread other([&] {
            start.arrive_and_wait();
            replies[1] = second.invoke(R"({"cmd":"auth_status","args":{}})");
        });
        start.arrive_and_wait();
        replies[0] = first.invoke(R"({"cmd":"auth_status","args":{}})");
        other.join();
        for (const json::Value& reply : replies) {
            ASSERT_TRUE(succeeded(reply)) << "round " << round << ": " << text_of(reply);
            const json::Value* authenticated = reply.find("value")->find("authenticated");
            ASSERT_TRUE(authenticated != nullptr && *authenticated == json::Value(true))
                << "round " << round << ": " << text_of(reply);
        }
    }

    httplib::Client client("127.0.0.1", service.port());
    auto stats = client.Get("/dev/stats");
    ASSERT_TRUE(stats && stats->status == 200);
    auto counts = json::parse(stats->body);
    ASSERT_TRUE(counts) << stats->body;
    EXPECT_EQ(*counts->find("refreshReuses"), json::Value(std::uint64_t{0})) << stats->body;
    const std::uint64_t* refreshes = counts->find("refreshCalls")->as_uint();
    ASSERT_NE(refreshes, nullptr);
    EXPECT_GE(*refreshes, static_cast<std::uint64_t>(kRounds)) << "the tokens were due: every round renews them";
}

}  // namespace
}  // namespace lanfan
