// Parsing typical HTTPS addresses: 50 to 200 bytes, with ASCII hosts only, a tenth with IDN
// hosts, or every one with an IDN host. Targets: at least 2 million ASCII addresses per second
// on one core, and an address with an IDN host no slower than Node's `new URL` on the same
// list (node_new_url.mjs here builds the same lists and times them).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "url/url.hpp"
#include "support/bench_main.hpp"

namespace {

// Every tenth address (or, with `idn_share` 1, every address) gets an IDN host.
std::vector<std::string> make_addresses(int idn_share) {
    std::mt19937 rng(42);
    const char* hosts[] = {"www.example.com", "creator.platform-one.cn", "mp.weixin.qq.com", "studio.video.example.org",
                           "shop.example.co.uk", "API.Example.COM", "sub.domain.example.net:8443"};
    const char* idn_hosts[] = {"\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD", "b\xC3\xBC" "cher.example.de",
                               "\xE5\x88\x9B\xE4\xBD\x9C\xE8\x80\x85.\xE5\xB9\xB3\xE5\x8F\xB0.cn"};
    const char* words[] = {"account", "login", "workspace", "creator", "dashboard", "content", "v2", "manage",
                           "index.html", "posts", "../up", "./here"};
    const char* params[] = {"from=home", "lang=zh-CN", "tab=overview", "redirect=%2Fhome", "id=12345", "q=a+b"};
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        std::string url = "https://";
        bool idn = idn_share != 0 && i % idn_share == 0;
        url += idn ? idn_hosts[rng() % 3] : hosts[rng() % 7];
        std::size_t target = 50 + rng() % 151;
        while (url.size() < target - 25) {
            url += '/';
            url += words[rng() % 12];
        }
        if (rng() % 2) {
            url += '?';
            url += params[rng() % 6];
            url += '&';
            url += params[rng() % 6];
        }
        if (rng() % 4 == 0) url += "#section-2";
        while (url.size() < 50) url += "/more";
        if (url.size() > 200) url.resize(200);
        out.push_back(url);
    }
    return out;
}

void parse_addresses(benchmark::State& state, int idn_share) {
    auto addresses = make_addresses(idn_share);
    std::size_t bytes = 0;
    for (const auto& a : addresses) bytes += a.size();
    for (auto _ : state) {
        for (const auto& a : addresses) {
            auto url = lanfan::url::parse(a);
            if (!url) state.SkipWithError("address did not parse");
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The host step alone: the three IDN hosts of the lists through domain to ASCII.
void BM_DomainToAsciiIdn(benchmark::State& state) {
    const std::string hosts[] = {"\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD", "b\xC3\xBC" "cher.example.de",
                                 "\xE5\x88\x9B\xE4\xBD\x9C\xE8\x80\x85.\xE5\xB9\xB3\xE5\x8F\xB0.cn"};
    for (auto _ : state) {
        for (const auto& h : hosts) {
            auto ascii = lanfan::url::domain_to_ascii(h);
            if (!ascii) state.SkipWithError("host did not convert");
            benchmark::DoNotOptimize(ascii);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 3));
}

void BM_ParseAsciiHttps(benchmark::State& state) { parse_addresses(state, 0); }
void BM_ParseHttpsTenthIdn(benchmark::State& state) { parse_addresses(state, 10); }
void BM_ParseHttpsAllIdn(benchmark::State& state) { parse_addresses(state, 1); }

BENCHMARK(BM_ParseAsciiHttps);
BENCHMARK(BM_ParseHttpsTenthIdn);
BENCHMARK(BM_ParseHttpsAllIdn);
BENCHMARK(BM_DomainToAsciiIdn);

}  // namespace

int main(int argc, char** argv) { return lanfan::bench::run_benchmarks(argc, argv); }
