// Reading and pretty-writing an accounts file of 10,000 realistic records (about 3.5 MB).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "accounts/account.hpp"
#include "json/reader.hpp"
#include "support/bench_main.hpp"
#include "testing/sample_accounts.hpp"

#if LANFAN_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using lanfan::Account;
using lanfan::AccountList;

const std::string& accounts_file() {
    static const std::string text = [] {
        std::string out;
        lanfan::serialize_account_list_pretty(out, lanfan::testing::sample_accounts(10000));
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
    const AccountList accounts = lanfan::testing::sample_accounts(10000);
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

#if LANFAN_BENCH_SIMDJSON
// The same file read with simdjson On-Demand into the same records: the reference for the
// reader's speed. The parser and the padded copy of the text are made once, outside the timing.
class SimdjsonAccountsReader {
public:
    explicit SimdjsonAccountsReader(const std::string& text) : padded_(text) {}

    // False when the text is not an array of records.
    bool read(AccountList& out) {
        namespace od = simdjson::ondemand;
        out.clear();
        od::document doc;
        if (parser_.iterate(padded_).get(doc)) return false;
        od::array records;
        if (doc.get_array().get(records)) return false;
        for (auto element : records) {
            od::object object;
            if (element.get_object().get(object)) return false;
            Account& a = out.emplace_back();
            // Keys are looked up in declaration order, which is the order they are written in.
            if (!text(object, "id", a.id) || !text(object, "platform", a.platform) ||
                !text(object, "label", a.label) || !text(object, "browser", a.browser) ||
                !optional_text(object, "customName", a.custom_name) ||
                !optional_text(object, "customLoginUrl", a.custom_login_url) ||
                !optional_text(object, "customWorkspaceUrl", a.custom_workspace_url) ||
                !number(object, "createdAt", a.created_at) || !number(object, "updatedAt", a.updated_at) ||
                !optional_number(object, "deletedAt", a.deleted_at) ||
                !optional_number(object, "lastOpenedAt", a.last_opened_at))
                return false;
        }
        return true;
    }

private:
    static bool text(simdjson::ondemand::object& object, std::string_view key, std::string& out) {
        std::string_view s;
        if (object[key].get_string().get(s)) return false;
        out = std::string(s);  // made at its size, as the accounts reader makes its strings
        return true;
    }
    static bool number(simdjson::ondemand::object& object, std::string_view key, std::uint64_t& out) {
        return !object[key].get_uint64().get(out);
    }
    // Absent and null both leave the member empty.
    template <class Get>
    static bool optional_member(simdjson::ondemand::object& object, std::string_view key, Get get) {
        simdjson::ondemand::value value;
        const auto error = object[key].get(value);
        if (error == simdjson::NO_SUCH_FIELD) return true;
        if (error) return false;
        bool null = false;
        if (value.is_null().get(null)) return false;
        return null || get(value);
    }
    static bool optional_text(simdjson::ondemand::object& object, std::string_view key,
                              std::optional<std::string>& out) {
        return optional_member(object, key, [&](simdjson::ondemand::value& v) {
            std::string_view s;
            if (v.get_string().get(s)) return false;
            out.emplace(s);
            return true;
        });
    }
    static bool optional_number(simdjson::ondemand::object& object, std::string_view key,
                                std::optional<std::uint64_t>& out) {
        return optional_member(object, key, [&](simdjson::ondemand::value& v) {
            std::uint64_t n = 0;
            if (v.get_uint64().get(n)) return false;
            out = n;
            return true;
        });
    }

    simdjson::padded_string padded_;
    simdjson::ondemand::parser parser_;
};

void BM_ReadAccountsFileSimdjson(benchmark::State& state) {
    const std::string& text = accounts_file();
    SimdjsonAccountsReader reader(text);
    for (auto _ : state) {
        AccountList list;
        if (!reader.read(list)) state.SkipWithError("simdjson could not read the file");
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadAccountsFileSimdjson)->Unit(benchmark::kMillisecond);

// Both readers in turn, each round timed on its own, so that a loaded machine slows both alike:
// the medians of the two times and their ratio (the accounts reader's time over simdjson's).
void BM_ReadRatioToSimdjson(benchmark::State& state) {
    const std::string& text = accounts_file();
    SimdjsonAccountsReader reference(text);
    std::vector<double> ours;
    std::vector<double> theirs;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto list = lanfan::parse_account_list_text(text);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(list);
        AccountList other;
        const auto t2 = Clock::now();
        const bool read = reference.read(other);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(other);
        if (!list || !read || *list != other) state.SkipWithError("the readers disagree");
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double a = median(ours);
    const double b = median(theirs);
    state.counters["lanfan_ms"] = a;
    state.counters["simdjson_ms"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_ReadRatioToSimdjson)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

int main(int argc, char** argv) { return lanfan::bench::run_benchmarks(argc, argv); }
