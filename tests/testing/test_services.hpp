#pragma once
// A complete set of injected services for tests: a temporary data directory, a settable clock,
// an in-memory secret store, stand-in browsers found through explicit lists, a recording or real
// launcher, a scripted HTTP transport (or a real one for loopback services), and background work
// run before the call that starts it returns (or on a task runtime of the test's).

#include <functional>
#include <mutex>
#include <vector>

#include "accounts/browser.hpp"
#include "app/services.hpp"
#include "auth/records.hpp"
#include "auth/session_store.hpp"
#include "base/clock.hpp"
#include "platform/data_dir.hpp"
#include "platform/host_name.hpp"
#include "platform/http_client.hpp"
#include "platform/process.hpp"
#include "platform/secret_store.hpp"
#include "platform/system_services.hpp"
#include "platform/task_runtime.hpp"
#include "testing/recording_launcher.hpp"
#include "testing/sessions.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan::testing {

// Answers requests with a function of the test's choice and keeps every request it saw.
class ScriptedTransport final : public HttpTransport {
public:
    using Script = std::function<Result<HttpResponse>(const HttpRequest&)>;

    void set_script(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    Result<HttpResponse> send(const HttpRequest& request) override {
        Script script;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            script = script_;
        }
        if (!script) return fail("error sending request for url (" + request.url + ")");
        return script(request);
    }
    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    Script script_;
    std::vector<HttpRequest> requests_;
};

// A reply with a status and body, for scripts.
inline Result<HttpResponse> reply(long status, std::string body) {
    return HttpResponse{status, Result<std::string>(std::move(body))};
}

// Runs background work before the call that starts it returns, or, once the test names one, on
// its own task runtime.
class TestTasks final : public TaskRuntime {
public:
    void use(TaskRuntime& runtime) { runtime_ = &runtime; }
    void spawn(std::function<void()> task) override {
        if (runtime_ != nullptr) {
            runtime_->spawn(std::move(task));
        } else {
            task();
        }
    }

private:
    TaskRuntime* runtime_ = nullptr;
};

// What a test may put in place of the pieces below.
struct TestOptions {
    bool real_processes = false;        // the system's launcher instead of the recording one
    std::string service_base_url = "https://service.test";
    bool real_http = false;             // the system's HTTP client instead of the scripted one
    SecretStore* secrets = nullptr;     // none: the in-memory store
    const Environment* environment = nullptr;  // none: the map below
    const DataDirResolver* data_dir = nullptr;  // none: "data" in the temporary directory
};

struct TestServices {
    TempDir dir;
    ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    MapEnvironment environment;
    FixedHostName host;
    FixedDataDirResolver data_dir{dir / "data"};
    RecordingLauncher recording_launcher;
    std::unique_ptr<ProcessLauncher> real_launcher = system_launcher();
    ListBrowserLocator browsers{{dir / "edge"}, {dir / "chrome"}};
    MemorySecretStore secrets;
    ScriptedTransport scripted_http;
    std::unique_ptr<HttpTransport> real_http;
    TestTasks tasks;
    KeyedMutex account_locks;
    std::mutex session_lock;
    SignOutCount sign_outs;
    Services services;

    explicit TestServices(bool real_processes = false) : TestServices(TestOptions{.real_processes = real_processes}) {}
    explicit TestServices(const TestOptions& options)
        : real_http(options.real_http ? system_http_transport(environment) : nullptr),
          services{
              AuthServices{
                  .clock = clock,
                  .environment = options.environment != nullptr ? *options.environment : environment,
                  .host = host,
                  .data_dir = options.data_dir != nullptr ? *options.data_dir
                                                          : static_cast<const DataDirResolver&>(data_dir),
                  .secrets = options.secrets != nullptr ? *options.secrets : secrets,
                  .http = real_http ? *real_http : static_cast<HttpTransport&>(scripted_http),
                  .service_base_url = options.service_base_url,
                  .account_locks = account_locks,
                  .session_lock = session_lock,
                  .sign_outs = sign_outs,
                  .tasks = tasks,
              },
              browsers,
              options.real_processes ? *real_launcher : recording_launcher,
          } {}

    ApplicationHandle app() const { return ApplicationHandle(services); }
    const AuthServices& auth() const { return services; }
    std::uint64_t now() const { return now_secs(clock); }

    // Stores the session as a sign-in would.
    void sign_in(const StoredSession& session) { secrets.put(session_target().target_name(), serialize_stored_session(session)); }
    // A session whose access token is fresh and whose grace lasts a week.
    StoredSession sign_in_fresh(std::string user_id = "user-0123456789abcdef") {
        StoredSession s = make_session(now() + 900, now() + 7 * 86400, std::move(user_id));
        sign_in(s);
        return s;
    }
};

}  // namespace lanfan::testing
