// Two copies of the program on one machine: command harness processes that share a data
// directory (and, under with_keyring.sh, one keyring) and run their commands at the same time.
//   SharedDataDirectory.*  anywhere (sessions seeded into each harness's memory store)
//   SharedKeyring.*        inside with_keyring.sh, against the development account service

#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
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
#include "testing/latch.hpp"
#include "testing/loopback_program.hpp"
#include "testing/sessions.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;

// A started program; invoke() sends harness commands.
class Program : public testing::LoopbackProgram {
public:
    using LoopbackProgram::LoopbackProgram;

    // A harness command: {"ok": true, "value": ...} or {"ok": false, "error": ...}; null when the
    // request itself failed.
    json::Value invoke(const std::string& body) const {
        httplib::Client client("127.0.0.1", port());
        // Allows two minutes for a reply, since these calls run while another process works on the
        // same data.
        client.set_read_timeout(120, 0);
        auto reply = client.Post("/invoke", body, "application/json");
        // A failed request and an unparsable body both yield null, which text_of prints as "no
        // reply".
        if (!reply) return {};
        auto value = json::parse(reply->body);
        return value ? *value : json::Value();
    }
};

std::string text_of(const json::Value& value) {
    return value.is_null() ? "no reply" : json::to_compact(value);
}

// True only when ok is present and exactly true. Null replies and ok:false both count as failures.
bool succeeded(const json::Value& reply) {
    const json::Value* ok = reply.find("ok");
    return ok != nullptr && *ok == json::Value(true);
}

// Two harnesses share one data directory and one seeded session. Each adds 300 accounts from 16
// threads. Every add that answered success must appear in the single accounts file, with no extra
// accounts and no leftover temporary file.
TEST(SharedDataDirectory, ConcurrentAddsFromTwoProcessesAreAllKept) {
    testing::TempDir dir;
    const auto edge = dir.write("edge", "#!/bin/sh\nexit 0\n");
    fs::permissions(edge, fs::perms::owner_all);
    // Expired tokens; the gate passes until 2100 on the harness's own clock.
    const StoredSession session = testing::make_session(1, 4'102'444'800);
    // Identical arguments give both processes the same data directory, session user and Edge path.
    const std::vector<std::string> args = {"--port", "0", "--data-dir", (dir / "data").string(), "--session",
                                           serialize_stored_session(session), "--edge", edge.string()};
    const Program first("LANFAN_HARNESS", args);
    const Program second("LANFAN_HARNESS", args);
    ASSERT_GT(first.port(), 0) << "set LANFAN_HARNESS to the harness program";
    ASSERT_GT(second.port(), 0);

    constexpr int kAddsEach = 300;
    constexpr int kClientsEach = 16;
    // Per-process bookkeeping. next hands out add numbers to that side's clients, while ids and
    // failures collect the results under mutex.
    struct Side {
        const Program* harness;
        std::atomic<int> next{0};
        std::mutex mutex;
        std::set<std::string> ids;
        std::vector<std::string> failures;
    };
    Side sides[2];
    sides[0].harness = &first;
    sides[1].harness = &second;
    // The latch counts all 32 clients, so adds from both processes begin together.
    testing::Latch start(2 * kClientsEach);
    std::vector<std::thread> clients;
    for (Side& side : sides) {
        for (int c = 0; c < kClientsEach; ++c) {
            clients.emplace_back([&side, &start] {
                start.arrive_and_wait("every client to be ready");
                // Each post-increment yields a distinct n, and a client stops once n reaches 300.
                // Each side therefore sends exactly 300 adds, numbered 0 to 299, however the work
                // is split among its clients.
                for (int n = side.next++; n < kAddsEach; n = side.next++) {
                    const json::Value reply = side.harness->invoke(
                        R"({"cmd":"add_account","args":{"platform":"douyin","label":"号 )" + std::to_string(n) +
                        R"(","browser":"edge"}})");
                    // The id is looked up only in a successful reply. Otherwise id stays null and
                    // the reply is logged as a failure.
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
        // A set of 300 means every add on this side returned its own distinct id.
        EXPECT_EQ(side.ids.size(), static_cast<std::size_t>(kAddsEach));
        answered.insert(side.ids.begin(), side.ids.end());
    }
    // Exactly 600 ids across both sides means the two processes never handed out the same id.
    ASSERT_EQ(answered.size(), 2u * kAddsEach);

    // The accounts file is named after the session's user id, so both processes write to this same
    // file.
    auto bytes = read_file(dir / "data" / ("accounts-" + session.user.id + ".json"));
    ASSERT_TRUE(bytes) << bytes.error();
    auto saved = parse_account_list_text(*bytes);
    ASSERT_TRUE(saved) << saved.error();
    std::set<std::string> in_file;
    for (const Account& account : *saved) in_file.insert(account.id);
    std::size_t missing = 0;
    // Counts the ids that were answered as success but are missing from the file.
    for (const std::string& id : answered) missing += in_file.count(id) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0u) << "adds that answered success but are not in the file";
    EXPECT_EQ(saved->size(), 2u * kAddsEach);
    // No .json.tmp file may remain next to the accounts file once every add has answered.
    EXPECT_FALSE(fs::exists(dir / "data" / ("accounts-" + session.user.id + ".json.tmp")));
}

// Two harnesses share the system secret store, and only the first one registers and verifies.
// Every access token lives 5 seconds, so in each round both simultaneous auth_status calls find it
// due and must still report authenticated. The development service must count no refresh reuses.
TEST(SharedKeyring, DueTokensAreRenewedByOneProcessAtATime) {
    const Program service("LANFAN_DEVSERVICE", {"--port", "0", "--access-ttl", "5"});
    ASSERT_GT(service.port(), 0) << "set LANFAN_DEVSERVICE to the development service program";
    testing::TempDir dir;
    const std::vector<std::string> args = {"--port", "0", "--data-dir", (dir / "data").string(), "--secret-store",
                                           "libsecret", "--service-url", service.url()};
    const Program first("LANFAN_HARNESS", args);
    const Program second("LANFAN_HARNESS", args);
    ASSERT_GT(first.port(), 0) << "set LANFAN_HARNESS to the harness program";
    ASSERT_GT(second.port(), 0);

    const json::Value registered =
        first.invoke(R"({"cmd":"register","args":{"email":"pat@example.com","password":"password-1"}})");
    ASSERT_TRUE(succeeded(registered)) << text_of(registered);
    // Takes the verification code from the devCode field of the register reply.
    const json::Value* code = registered.find("value")->find("devCode");
    ASSERT_TRUE(code != nullptr && code->as_string() != nullptr) << text_of(registered);
    const json::Value verified = first.invoke(R"({"cmd":"verify_email","args":{"email":"pat@example.com","code":")" +
                                              *code->as_string() + R"("}})");
    ASSERT_TRUE(succeeded(verified)) << text_of(verified);

    // Every access token lives 5 seconds, so each check finds it due (30 seconds or less left).
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        json::Value replies[2];
        // A latch of two lets the helper thread's check and this thread's check start together.
        testing::Latch start(2);
        std::thread other([&] {
            start.arrive_and_wait("the first status check to be ready");
            replies[1] = second.invoke(R"({"cmd":"auth_status","args":{}})");
        });
        start.arrive_and_wait("the second status check to be ready");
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
    // The count must be exactly zero across all rounds from both processes.
    EXPECT_EQ(*counts->find("refreshReuses"), json::Value(std::uint64_t{0})) << stats->body;
    const std::uint64_t* refreshes = counts->find("refreshCalls")->as_uint();
    ASSERT_NE(refreshes, nullptr);
    // Every round found the tokens due, so there must be at least one renewal per round: at least
    // 20 in all.
    EXPECT_GE(*refreshes, static_cast<std::uint64_t>(kRounds)) << "the tokens were due: every round renews them";
}

}  // namespace
}  // namespace lanfan
