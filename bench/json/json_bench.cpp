// Reading and pretty-writing an accounts file of 10,000 realistic records (about 3.4 MB).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "accounts/account.hpp"
#include "json/reader.hpp"

namespace {

using lanfan::Account;
using lanfan::AccountList;

AccountList make_accounts(std::size_t count) {
    static const char* platforms[] = {"douyin", "kuaishou", "xiaohongshu", "bilibili", "weixin-channels", "custom"};
    static const char* labels[] = {"主号", "小号-美妆", "店铺官方账号", "Backup account", "直播间 2 号", "测试账号（勿删）"};
    std::mt19937_64 random(42);
    AccountList accounts;
    accounts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Account a;
        char id[40];
        std::snprintf(id, sizeof id, "%08llx-%04llx-4%03llx-a%03llx-%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffff),
                      static_cast<unsigned long long>(random() & 0xffff),
                      static_cast<unsigned long long>(random() & 0xfff),
                      static_cast<unsigned long long>(random() & 0xfff),
                      static_cast<unsigned long long>(random() & 0xffffffffffff));
        a.id = id;
        a.platform = platforms[i % 6];
        a.label = std::string(labels[random() % 6]) + " " + std::to_string(i);
        a.browser = i % 3 == 0 ? "chrome" : "edge";
        if (i % 6 == 5) {
            a.custom_name = "自建平台 " + std::to_string(i % 17);
            a.custom_login_url = "https://creator.example-" + std::to_string(i % 17) + ".com/login?from=lanfan";
            a.custom_workspace_url = "https://creator.example-" + std::to_string(i % 17) + ".com/workspace/home";
        }
        a.created_at = 1700000000 + random() % 10000000;
        a.updated_at = a.created_at + random() % 100000;
        if (i % 50 == 0) a.deleted_at = a.updated_at + 5;
        if (i % 2 == 0) a.last_opened_at = a.updated_at + random() % 1000;
        accounts.push_back(std::move(a));
    }
    return accounts;
}

const std::string& accounts_file() {
    static const std::string text = [] {
        std::string out;
        lanfan::serialize_account_list_pretty(out, make_accounts(10000));
        return out;
    }();
    return text;
}

void BM_ReadAccountsFile(benchmark::State& state) {
    const std::string& text = accounts_file();
    for (auto _ : state) {
        auto list = lanfan::parse_account_list_text(text);
        if (!list) state.SkipWithError(list.error().c_str());
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadAccountsFile)->Unit(benchmark::kMillisecond);

void BM_WriteAccountsFilePretty(benchmark::State& state) {
    const AccountList accounts = make_accounts(10000);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        lanfan::serialize_account_list_pretty(out, accounts);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteAccountsFilePretty)->Unit(benchmark::kMillisecond);

void BM_ParseValueTree(benchmark::State& state) {
    const std::string& text = accounts_file();
    for (auto _ : state) {
        auto value = lanfan::json::parse(text);
        if (!value) state.SkipWithError(value.error().text().c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValueTree)->Unit(benchmark::kMillisecond);

void BM_SkipAccountsFile(benchmark::State& state) {
    const std::string& text = accounts_file();
    for (auto _ : state) {
        lanfan::json::Reader reader(text);
        auto r = reader.skip_value();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipAccountsFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
