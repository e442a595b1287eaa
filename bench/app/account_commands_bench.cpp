// The page's account commands through the dispatcher, on a user whose accounts file holds
// 10,000 records, in a temporary data directory with a session in the in-memory store.
// Targets: list_accounts under 15 ms; add_account, crash-safe save included, under 30 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "accounts/browser.hpp"
#include "accounts/local_data.hpp"
#include "app/dispatcher.hpp"
#include "app/service_set.hpp"
#include "auth/records.hpp"
#include "auth/session_store.hpp"
#include "platform/data_dir.hpp"
#include "platform/process.hpp"
#include "platform/secret_store.hpp"
#include "support/bench_main.hpp"
#include "support/scratch_dir.hpp"
#include "testing/sample_accounts.hpp"
#include "testing/recording_launcher.hpp"

namespace {

using namespace lanfan;

constexpr int kRecords = 10'000;
const std::string kUser = "bench-user-0123456789abcdef";

// A signed-in user with a 10,000-record file, and the dispatcher the page's calls go through.
class Backend {
public:
    Backend() {
        dir_ = scratch_.path();
        std::ofstream(dir_ / "edge") << "#!/bin/sh\n";
        resolver_.emplace(dir_ / "data");
        browsers_.emplace(std::vector<std::filesystem::path>{dir_ / "edge"}, std::vector<std::filesystem::path>{});
        ServicePieces pieces;
        pieces.data_dir = &*resolver_;
        pieces.launcher = &launcher_;
        pieces.browsers = &*browsers_;
        pieces.secrets = &secrets_;
        services_.emplace(pool_, pieces);

        StoredSession session;
        session.user = AuthUser{kUser, "bench@example.com", "free"};
        session.device_id = "device-1";
        session.device_name = "Bench PC";
        session.access_token = "access";
        session.refresh_token = "refresh";
        session.offline_until = 4'102'444'800;
        secrets_.put(session_target().target_name(), serialize_stored_session(session));
        if (!save_accounts(*resolver_, kUser, testing::sample_accounts(kRecords))) std::abort();
    }
    ApplicationHandle app() const { return services_->app(); }

    // Runs one local command; gives its outcome (answered before dispatch returns).
    CommandOutcome invoke(const char* name, json::Object args) {
        std::optional<CommandOutcome> answer;
        CommandArgs payload(std::in_place_type<json::Value>, std::move(args));
        dispatcher_.dispatch_command(CommandCall{app(), name, std::move(payload),
                                                 CommandResponder([&answer](CommandOutcome o) { answer = std::move(o); })});
        return answer.value_or(CommandOutcome{false, "no answer"});
    }

private:
    bench::ScratchDir scratch_;
    std::filesystem::path dir_;
    std::optional<FixedDataDirResolver> resolver_;
    testing::RecordingLauncher launcher_;
    std::optional<ListBrowserLocator> browsers_;
    MemorySecretStore secrets_;
    ThreadPool pool_{1};
    std::optional<ServiceSet> services_;
    Dispatcher dispatcher_{pool_};
};

void BM_ListAccounts(benchmark::State& state) {
    Backend backend;
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        CommandOutcome outcome = backend.invoke("list_accounts", {});
        if (!outcome.ok) state.SkipWithError(outcome.body.c_str());
        reply_bytes = outcome.body.size();
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}
BENCHMARK(BM_ListAccounts)->Unit(benchmark::kMillisecond);

void BM_AddAccount(benchmark::State& state) {
    Backend backend;
    const json::Object args{{"platform", "custom"},        {"label", "新账号"},
                            {"browser", "edge"},           {"customName", "自建平台"},
                            {"customLoginUrl", "https://login.example.com/"}};
    for (auto _ : state) {
        CommandOutcome outcome = backend.invoke("add_account", args);
        if (!outcome.ok) state.SkipWithError(outcome.body.c_str());
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_AddAccount)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lanfan::bench::run_benchmarks(argc, argv); }
