// lanfan-devservice: the development account service on loopback.
//
//   lanfan-devservice [--port N] [--db PATH] [--access-ttl SECS] [--refresh-ttl SECS]
//                     [--offline-grace SECS]
//
// --port 0 (the default) takes any free port. The first line on standard output is
// "listening on http://127.0.0.1:PORT". --db ":memory:" (the default) keeps nothing on exit.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "devservice/routes.hpp"
#include "devservice/store.hpp"
#include "support/server_backlog.hpp"

namespace {

using lanfan::fail;
using lanfan::Result;

constexpr const char* kHost = "127.0.0.1";

struct Options {
    int port = 0;
    std::string db = ":memory:";
    lanfan::devservice::ServiceConfig config;
};

Result<std::uint64_t> number(std::string_view flag, std::string_view text, std::uint64_t max) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
        return fail(std::string(flag) + " needs a whole number from 0 to " + std::to_string(max) + ", not \"" +
                    std::string(text) + "\"");
    return value;
}

Result<Options> parse_options(const std::vector<std::string_view>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view flag = args[i];
        if (i + 1 >= args.size()) return fail("unknown option or missing value: " + std::string(flag));
        std::string_view value = args[++i];
        constexpr std::uint64_t kMaxSecs = 100ull * 365 * 24 * 3600;
        if (flag == "--port") {
            auto n = number(flag, value, 65535);
            if (!n) return fail(n.error());
            options.port = static_cast<int>(*n);
        } else if (flag == "--db") {
            if (value.empty()) return fail("--db needs a path");
            options.db = value;
        } else if (flag == "--access-ttl" || flag == "--refresh-ttl" || flag == "--offline-grace") {
            auto n = number(flag, value, kMaxSecs);
            if (!n) return fail(n.error());
            (flag == "--access-ttl"    ? options.config.access_ttl
             : flag == "--refresh-ttl" ? options.config.refresh_ttl
                                       : options.config.offline_grace) = *n;
        } else {
            return fail("unknown option: " + std::string(flag));
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = parse_options(args);
    if (!options) {
        std::fprintf(stderr,
                     "lanfan-devservice: %s\nusage: lanfan-devservice [--port N] [--db PATH] [--access-ttl SECS] "
                     "[--refresh-ttl SECS] [--offline-grace SECS]\n",
                     options.error().c_str());
        return 2;
    }
    auto store = lanfan::devservice::Store::open(options->db);
    if (!store) {
        std::fprintf(stderr, "lanfan-devservice: %s\n", store.error().c_str());
        return 1;
    }
    lanfan::SystemClock clock;
    lanfan::devservice::AccountService service(**store, clock, options->config);
    httplib::Server server;
    service.install(server);
    // Method, path and status only: bodies and headers carry passwords and tokens.
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });

    lanfan::ServerBacklog backlog(server);  // many clients connect at once in tests
    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port(kHost);
        if (port < 0) port = 0;
    } else if (!server.bind_to_port(kHost, port)) {
        port = 0;
    }
    if (port == 0) {
        std::fprintf(stderr, "lanfan-devservice: cannot listen on %s port %d\n", kHost, options->port);
        return 1;
    }
    backlog.widen();
    std::printf("listening on http://%s:%d\n", kHost, port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
