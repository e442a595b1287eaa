// Loading and saving an accounts file of 10,000 records in a temporary data directory.
// Targets: a load under 10 ms, a save (flushed to disk) under 20 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "accounts/local_data.hpp"
#include "base/allocator.hpp"
#include "base/uuid.hpp"
#include "platform/data_dir.hpp"

namespace {

using namespace lanfan;

constexpr int kRecords = 10'000;
const std::string kUser = "bench-user-0123456789abcdef";

AccountList make_list() {
    AccountList accounts;
    accounts.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        Account account;
        account.id = uuid_text(new_uuid_v4());
        account.platform = i % 5 == 0 ? "custom" : "douyin";
        account.label = "运营账号 " + std::to_string(i);
        account.browser = i % 2 == 0 ? "edge" : "chrome";
        if (i % 5 == 0) {
            account.custom_name = "自建平台 " + std::to_string(i % 40);
            account.custom_login_url = "https://login.example.com/u/" + std::to_string(i);
            account.custom_workspace_url = "https://work.example.com/space/" + std::to_string(i);
        }
        account.created_at = 1'700'000'000 + static_cast<std::uint64_t>(i);
        account.updated_at = account.created_at + 60;
        if (i % 7 == 0) account.last_opened_at = account.created_at + 30;
        if (i % 11 == 0) account.deleted_at = account.created_at + 90;
        accounts.push_back(std::move(account));
    }
    return accounts;
}

class DataDir {
public:
    DataDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lanfan-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~DataDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void BM_LoadAccounts(benchmark::State& state) {
    DataDir dir;
    FixedDataDirResolver resolver(dir.path());
    Services services;
    services.data_dir = &resolver;
    const ApplicationHandle app(&services);
    if (!save_accounts(app, kUser, make_list())) state.SkipWithError("cannot write the accounts file");
    for (auto _ : state) {
        auto accounts = load_accounts(app, kUser);
        if (!accounts || accounts->size() != kRecords) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(accounts);
    }
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(*accounts_file_path(app, kUser)));
}
BENCHMARK(BM_LoadAccounts)->Unit(benchmark::kMillisecond);

void BM_SaveAccounts(benchmark::State& state) {
    DataDir dir;
    FixedDataDirResolver resolver(dir.path());
    Services services;
    services.data_dir = &resolver;
    const ApplicationHandle app(&services);
    const AccountList accounts = make_list();
    for (auto _ : state) {
        if (!save_accounts(app, kUser, accounts)) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveAccounts)->Unit(benchmark::kMillisecond);

}  // namespace

// The program tunes its allocator at start-up; the benchmark measures the same setting.
int main(int argc, char** argv) {
    lanfan::tune_allocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
