// Loading and saving an accounts file of 10,000 records in a temporary data directory.
// Targets: a load under 10 ms, a save (flushed to disk) under 20 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "accounts/local_data.hpp"
#include "base/uuid.hpp"
#include "platform/data_dir.hpp"
#include "support/bench_main.hpp"
#include "support/scratch_dir.hpp"
#include "testing/sample_accounts.hpp"

namespace {

using namespace lanfan;

constexpr int kRecords = 10'000;
const std::string kUser = "bench-user-0123456789abcdef";


void BM_LoadAccounts(benchmark::State& state) {
    bench::ScratchDir dir;
    FixedDataDirResolver resolver(dir.path());
    const DataDirResolver& app = resolver;
    if (!save_accounts(app, kUser, testing::sample_accounts(kRecords))) state.SkipWithError("cannot write the accounts file");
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
    bench::ScratchDir dir;
    FixedDataDirResolver resolver(dir.path());
    const DataDirResolver& app = resolver;
    const AccountList accounts = testing::sample_accounts(kRecords);
    for (auto _ : state) {
        if (!save_accounts(app, kUser, accounts)) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveAccounts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lanfan::bench::run_benchmarks(argc, argv); }
