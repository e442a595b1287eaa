// The account-list synchronisation: the merge of 100,000 local with 100,000 service records
// (target under 50 ms), and a whole sync_accounts of 10,000 accounts against the development
// account service over loopback HTTP (target under 500 ms).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "accounts/local_data.hpp"
#include "auth/auth_services.hpp"
#include "auth/session_store.hpp"
#include "auth/sign_in.hpp"
#include "auth/sync.hpp"
#include "base/clock.hpp"
#include "base/keyed_mutex.hpp"
#include "base/uuid.hpp"
#include "devservice/routes.hpp"
#include "devservice/store.hpp"
#include "json/reader.hpp"
#include "platform/data_dir.hpp"
#include "platform/http_client.hpp"
#include "platform/secret_store.hpp"
#include "support/bench_main.hpp"
#include "support/scratch_dir.hpp"
#include "testing/sample_accounts.hpp"
#include "testing/inline_task_runtime.hpp"

namespace {

using namespace lanfan;

// Local list of n records; service list of n records of which `shared` percent share an id with
// a local record (every other one of those newer, the rest older) and the others are new.
std::pair<AccountList, AccountList> make_lists(int n, int shared = 50) {
    AccountList local, remote;
    local.reserve(n);
    remote.reserve(n);
    for (int i = 0; i < n; ++i) local.push_back(testing::sample_account(i, uuid_text(new_uuid_v4())));
    for (int i = 0; i < n; ++i) {
        if (i % 100 < shared) {
            Account a = local[static_cast<std::size_t>(i)];
            a.label += " (service)";
            a.updated_at += i % 2 == 0 ? 10 : -10;
            remote.push_back(std::move(a));
        } else {
            remote.push_back(testing::sample_account(n + i, uuid_text(new_uuid_v4())));
        }
    }
    return {std::move(local), std::move(remote)};
}

// The merge itself: it takes the local list over (the sync hands it a copy of its loaded list;
// that copy and the freeing of the result are outside the timing here, inside it below).
void BM_MergeRemoteAccounts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto [local, remote] = make_lists(n, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        AccountList input = local;
        state.ResumeTiming();
        AccountList merged = merge_remote_accounts(std::move(input), remote);
        benchmark::DoNotOptimize(merged.data());
        state.PauseTiming();
        merged = AccountList();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
// Second argument: the percentage of service records whose id is also local (50: the merged list
// grows to 150,000 records; 100: both sides hold the same accounts, as after earlier syncs).
BENCHMARK(BM_MergeRemoteAccounts)->Args({100'000, 50})->Args({100'000, 100})->Unit(benchmark::kMillisecond);

// The same with the copy of the loaded list that the sync makes, and the freeing of the result.
void BM_MergeRemoteAccountsWithCopy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto [local, remote] = make_lists(n, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        AccountList merged = merge_remote_accounts(local, remote);
        benchmark::DoNotOptimize(merged.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_MergeRemoteAccountsWithCopy)->Args({100'000, 50})->Args({100'000, 100})->Unit(benchmark::kMillisecond);


// The development account service in this process, on a free loopback port.
struct DevService {
    std::unique_ptr<devservice::Store> store;
    SystemClock clock;
    std::unique_ptr<devservice::AccountService> service;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    DevService() {
        auto opened = devservice::Store::open(":memory:");
        if (!opened) std::abort();
        store = std::move(*opened);
        service = std::make_unique<devservice::AccountService>(*store, clock, devservice::ServiceConfig{});
        service->install(server);
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) std::abort();
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~DevService() {
        server.stop();
        thread.join();
    }
};

// Client services against the development service, on real time.
struct ClientServices {
    bench::ScratchDir dir;
    SystemClock clock;
    MapEnvironment environment;
    FixedDataDirResolver data_dir{dir.path() / "data"};
    MemorySecretStore secrets;
    CurlTransport http{environment};
    FixedHostName host;
    KeyedMutex account_locks;
    std::mutex session_lock;
    SignOutCount sign_outs;
    testing::InlineTaskRuntime tasks;
    const AuthServices services;

    explicit ClientServices(int port)
        : services{
              .clock = clock,
              .environment = environment,
              .host = host,
              .data_dir = data_dir,
              .secrets = secrets,
              .http = http,
              .service_base_url = "http://127.0.0.1:" + std::to_string(port),
              .account_locks = account_locks,
              .session_lock = session_lock,
              .sign_outs = sign_outs,
              .tasks = tasks,
          } {}
    const AuthServices& auth() const { return services; }
};

void BM_SyncAccounts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DevService dev;
    ClientServices client(dev.port);
    auto reg = register_command(client.auth(), "bench@example.com", "password-1");
    if (!reg) std::abort();
    auto code = json::parse(*reg);
    if (!code || !code->find("devCode")) std::abort();
    if (!verify_email_command(client.auth(), "bench@example.com", *code->find("devCode")->as_string())) std::abort();
    auto session = load_session(client.auth());
    if (!session || !*session) std::abort();
    const std::string user = (*session)->user.id;

    // Both sides hold the same n accounts, every other one newer on the service; the first
    // timed sync takes those over, the later ones find both sides equal.
    AccountList local = make_lists(n).first;
    AccountList service_side = local;
    for (std::size_t i = 0; i < service_side.size(); i += 2) {
        service_side[i].label += " (service)";
        service_side[i].updated_at += 10;
    }
    if (!save_accounts(client.services.data_dir, user, service_side)) std::abort();
    if (!sync_accounts_command(client.auth())) std::abort();  // the service now holds them
    if (!save_accounts(client.services.data_dir, user, local)) std::abort();

    std::size_t synced = 0;
    for (auto _ : state) {
        auto body = sync_accounts_command(client.auth());
        if (!body) {
            state.SkipWithError(body.error().c_str());
            break;
        }
        synced = load_accounts(client.services.data_dir, user)->size();
    }
    state.counters["accounts"] = static_cast<double>(synced);
}
BENCHMARK(BM_SyncAccounts)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return lanfan::bench::run_benchmarks(argc, argv); }
