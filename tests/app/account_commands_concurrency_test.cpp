// The local account commands on the window's thread racing with the list synchronisation's
// load-change-save of the same accounts file on worker threads: no change may be lost.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "accounts/local_data.hpp"
#include "app/dispatcher.hpp"
#include "testing/sessions.hpp"
#include "testing/stand_in_browser.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

const std::string& kUser = testing::kSessionUserId;

Account record(std::string id) {
    Account a;
    a.id = std::move(id);
    a.platform = "douyin";
    a.label = a.id;
    a.browser = "edge";
    a.created_at = 1'600'000'000;
    a.updated_at = 1'600'000'000;
    return a;
}

TEST(AccountCommandsConcurrencyTest, LocalCommandsAndSynchronisationLoseNoChange) {
    constexpr int kRounds = 24;
    constexpr int kSyncThreads = 2;

    testing::TestServices env;
    testing::write_stand_in_browser(env.dir / "edge");
    env.sign_in_fresh(kUser);
    const ApplicationHandle app = env.app();
    ThreadPool pool(1);
    Dispatcher dispatcher(pool);

    AccountList seeded;
    for (int i = 0; i < kRounds; ++i) seeded.push_back(record("seed-" + std::to_string(i)));
    ASSERT_TRUE(save_accounts(env.data_dir, kUser, seeded));

    std::atomic<int> ready{0};
    auto wait_for_everyone = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < kSyncThreads + 1) std::this_thread::yield();
    };

    // What the synchronisation does with the file: under the user's lock, load, change in memory
    // (here: a record arriving from the service), save.
    std::vector<std::thread> syncs;
    std::atomic<int> sync_failures{0};
    for (int t = 0; t < kSyncThreads; ++t) {
        syncs.emplace_back([&, t] {
            wait_for_everyone();
            for (int i = 0; i < kRounds; ++i) {
                auto guard = env.services.account_locks.lock(kUser);
                auto accounts = load_accounts(env.data_dir, kUser);
                if (!accounts) {
                    sync_failures.fetch_add(1);
                    continue;
                }
                accounts->push_back(record("sync-" + std::to_string(t) + "-" + std::to_string(i)));
                if (!save_accounts(env.data_dir, kUser, *accounts)) sync_failures.fetch_add(1);
            }
        });
    }

    // The window's thread: one page command at a time.
    std::vector<std::string> failures;
    auto invoke = [&](const char* name, json::Object args) {
        std::optional<CommandOutcome> answer;
        CommandArgs payload(std::in_place_type<json::Value>, std::move(args));
        dispatcher.dispatch_command(CommandCall{app, name, std::move(payload),
                                                CommandResponder([&answer](CommandOutcome o) { answer = std::move(o); })});
        if (!answer || !answer->ok) failures.push_back(std::string(name) + ": " + (answer ? answer->body : "no answer"));
    };
    wait_for_everyone();
    for (int i = 0; i < kRounds; ++i) {
        const std::string seed = "seed-" + std::to_string(i);
        invoke("add_account", {{"platform", "douyin"}, {"label", "local-" + std::to_string(i)}, {"browser", "edge"}});
        invoke("open_account", {{"id", seed}, {"target", "workspace"}});
        if (i % 2 == 0) invoke("delete_account", {{"id", seed}});
        invoke("list_accounts", {});
    }
    for (auto& sync : syncs) sync.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(sync_failures.load(), 0);

    auto stored = load_accounts(env.data_dir, kUser);
    ASSERT_TRUE(stored) << stored.error();
    std::map<std::string, int> labels;
    for (const Account& a : *stored) ++labels[a.label];
    EXPECT_EQ(stored->size(), static_cast<std::size_t>(kRounds * (2 + kSyncThreads)));
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(labels["local-" + std::to_string(i)], 1) << i;
        for (int t = 0; t < kSyncThreads; ++t) EXPECT_EQ(labels["sync-" + std::to_string(t) + "-" + std::to_string(i)], 1);
    }
    for (const Account& a : *stored) {
        if (!a.id.starts_with("seed-")) continue;
        const int i = std::stoi(a.id.substr(5));
        EXPECT_TRUE(a.last_opened_at.has_value()) << a.id;
        EXPECT_EQ(a.deleted_at.has_value(), i % 2 == 0) << a.id;
    }
}

}  // namespace
}  // namespace lanfan
