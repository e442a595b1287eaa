// The command harness: a loopback HTTP server that carries page commands into the real dispatcher
// and serves the embedded page with the shell's own headers.
//
//   POST /invoke       {"cmd": NAME, "args": VALUE}  ->  {"ok": true, "value": REPLY}
//                                                        {"ok": false, "error": MESSAGE}
//   POST /__invoke     the window's bridge: the same body through the bridge's access check,
//                      answered as the window answers (200 with the JSON reply, 400 with the text)
//   GET  /__bridge.js  the window's global page script, posting to this server's /__invoke
//   GET  /...          the embedded page, exactly as the window's scheme serves it

#include <httplib.h>

#ifndef _WIN32
#include <pthread.h>

#include <csignal>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "accounts/browser.hpp"
#include "app/assets.hpp"
#include "app/bridge.hpp"
#include "app/config.hpp"
#include "app/dispatcher.hpp"
#include "app/service_set.hpp"
#include "app/task_runtime.hpp"
#include "auth/session_store.hpp"
#include "auth/sign_in.hpp"
#include "base/allocator.hpp"
#include "base/clock.hpp"
#include "harness_options.hpp"
#include "program_arguments.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/data_dir.hpp"
#include "platform/secret_store.hpp"
#include "support/server_backlog.hpp"

namespace {

using namespace lanfan;

// The system clock moved by a fixed number of seconds.
class OffsetClock final : public Clock {
public:
    explicit OffsetClock(std::int64_t seconds) : offset_(seconds) {}
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now() + std::chrono::seconds(offset_);
    }

private:
    std::int64_t offset_;
};

// Where the harness serves the bridge's page script.
constexpr const char* kBridgeScriptPath = "/__bridge.js";

// Calls carried at once.
constexpr std::size_t kConcurrentCalls = 64;

// Ends the harness as the program ends: sign-outs still on their way to the service get their few
// seconds, other calls in flight are cut off.
[[noreturn]] void end(const AuthServices& services) {
    (void)wait_for_sign_out_requests(services, kSignOutRequestsWaitAtExit);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

std::string error_reply(std::string_view message) {
    std::string out = "{\"ok\":false,\"error\":";
    json::write_string(out, message);
    out.push_back('}');
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    tune_allocator();
    auto options = harness::parse_options(harness::program_arguments(argc, argv));
    if (!options) {
        std::cerr << "lanfan-harness: " << options.error() << "\n";
        return 2;
    }
#ifndef _WIN32
    // SIGTERM and SIGINT end the harness through end(): blocked here, before any thread starts (each
    // inherits the mask), and taken by a thread of their own once the server is set up.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
#endif

    // The program's own services, but for the clock, the data directory, the browsers' places, the
    // account service and (unless the system's is asked for) the secure storage.
    OffsetClock clock(options->clock_offset);
    FixedDataDirResolver data_dir(options->data_dir);
    ListBrowserLocator browsers(options->edge, options->chrome);
    MemorySecretStore memory_store;
    ServicePieces pieces;
    pieces.clock = &clock;
    pieces.data_dir = &data_dir;
    pieces.browsers = &browsers;
    pieces.service_base_url = options->service_url;
    if (options->secret_store != "system") pieces.secrets = &memory_store;

    ThreadPool pool(4);
    const ServiceSet service_set(pool, pieces);
    const Services& services = service_set.services();

    if (options->session) {
        auto entry = services.secrets.open(session_target());
        auto written = entry ? (*entry)->write(*options->session) : Result<void>(fail(entry.error()));
        if (!written) {
            std::cerr << "lanfan-harness: cannot seed the session: " << written.error() << "\n";
            return 2;
        }
    }

    Dispatcher dispatcher(pool);
    std::mutex main_thread;  // local commands run one at a time, as on the window's thread

    // The window's access list and bridge; this server has no window, so no built-in groups.
    auto context = build_app_config(page_assets());
    if (!context) {
        std::cerr << "lanfan-harness: " << context.error() << "\n";
        return 2;
    }
    const Bridge bridge(context->access, services, [&](CommandCall call) {
        std::lock_guard lock(main_thread);
        return dispatcher.dispatch_command(std::move(call));
    }, nullptr);
    std::string own_origin;  // "http://127.0.0.1:PORT", known once the server listens

    httplib::Server server;
    // Each call holds its connection's thread until the command answers, and calls may wait on the
    // account service without bound: carry many at once, as the window does.
    server.new_task_queue = [] { return new httplib::ThreadPool(kConcurrentCalls); };
    server.Post("/invoke", [&](const httplib::Request& request, httplib::Response& response) {
        auto body = json::parse(request.body);
        const json::Value* cmd = body ? body->find("cmd") : nullptr;
        if (!cmd || !cmd->is_string()) {
            response.status = 400;
            response.set_content(error_reply("the body must be {\"cmd\": NAME, \"args\": VALUE}"), "application/json");
            return;
        }
        const json::Value* args = body->find("args");
        std::promise<CommandOutcome> answered;
        auto outcome = answered.get_future();
        CommandCall call{ApplicationHandle(services), *cmd->as_string(),
                         CommandArgs(args ? *args : json::Value(json::Object())),
                         CommandResponder([&answered](CommandOutcome o) { answered.set_value(std::move(o)); })};
        bool known;
        {
            std::lock_guard lock(main_thread);
            known = dispatcher.dispatch_command(std::move(call));
        }
        std::string reply;
        if (!known) {
            reply = error_reply("Command " + *cmd->as_string() + " not found");
        } else {
            CommandOutcome o = outcome.get();
            reply = o.ok ? "{\"ok\":true,\"value\":" + o.body + "}" : error_reply(o.body);
        }
        response.set_content(reply, "application/json");
    });
    server.Post(std::string(kBridgePath), [&](const httplib::Request& request, httplib::Response& response) {
        // The calling page is the one the request names as its referrer.
        const std::string origin_header = request.get_header_value("Origin");
        const std::optional<std::string_view> origin =
            request.has_header("Origin") ? std::optional<std::string_view>(origin_header) : std::nullopt;
        const std::string page = request.get_header_value("Referer");
        const BridgeRequest call{request.method, std::string_view(request.body),
                                 bridge_call_origin(own_origin, origin, page)};
        std::promise<CommandOutcome> answered;
        auto outcome = answered.get_future();
        bridge.handle(call, CommandResponder([&answered](CommandOutcome o) { answered.set_value(std::move(o)); }));
        CommandOutcome o = outcome.get();
        response.status = o.ok ? 200 : 400;
        response.set_header("Cache-Control", "no-store");
        response.set_content(o.body, o.ok ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
    });
    server.Get(kBridgeScriptPath, [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(bridge_script(own_origin), "text/javascript; charset=utf-8");
    });
    server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
        AssetReply asset = serve_asset(request.path);
        response.status = asset.status;
        for (const auto& [name, value] : asset.headers) response.set_header(name, value);
        response.set_content(std::move(asset.body), asset.mime_type);
    });

    ServerBacklog backlog(server);  // many calls connect at once
    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port < 0) {
        std::cerr << "lanfan-harness: cannot listen on 127.0.0.1\n";
        return 1;
    }
    backlog.widen();
#ifndef _WIN32
    std::thread([&server, &services, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        server.stop();  // no new calls
        end(services);
    }).detach();
#endif
    own_origin = "http://127.0.0.1:" + std::to_string(port);
    std::printf("listening on %s\n", own_origin.c_str());
    std::fflush(stdout);
    server.listen_after_bind();
    end(services);
}
