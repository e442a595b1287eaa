#pragma once
// The injected pieces every command body reaches through its ApplicationHandle. `main` wires
// the real ones; tests and the test harness wire their own. Nothing here is global.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/clock.hpp"
#include "base/keyed_mutex.hpp"
#include "platform/environment.hpp"

namespace lanfan {

class DataDirResolver;   // platform/data_dir.hpp
class ProcessLauncher;   // platform/process.hpp
class BrowserLocator;    // accounts/browser.hpp
class SecretStore;       // platform/secret_store.hpp
class HttpTransport;     // platform/http_client.hpp
class TaskRuntime;       // platform/task_runtime.hpp
class HostNameSource;    // platform/host_name.hpp

// Counts sign-outs, so that a sign-in or token renewal whose request was under way when the user
// signed out does not store its session afterwards. A writer of the stored session holds `mutex`
// around its check of the count and its write, never across a request.
struct SignOutCount {
    std::mutex mutex;
    std::uint64_t count = 0;
};

struct Services {
    const Clock* clock = nullptr;
    const Environment* environment = nullptr;
    const HostNameSource* host = nullptr;          // the machine's host name
    const DataDirResolver* data_dir = nullptr;     // the application's local data directory
    ProcessLauncher* launcher = nullptr;           // detached process start
    const BrowserLocator* browsers = nullptr;      // where Edge and Chrome are looked for
    SecretStore* secrets = nullptr;                // holds the signed-in session
    HttpTransport* http = nullptr;                 // requests to the account service
    std::string service_base_url;                  // scheme and host of the account service
    KeyedMutex* account_locks = nullptr;           // one per user: load..save of an accounts file
    std::mutex* session_lock = nullptr;            // tasks only: refresh and other session rewrites
    SignOutCount* sign_outs = nullptr;             // none: sign-outs are not counted
    TaskRuntime* tasks = nullptr;                  // background requests; none: run by the caller
};

// The application handle a command receives as `app`: a copy of the handle of the calling view.
class ApplicationHandle {
public:
    ApplicationHandle() = default;
    explicit ApplicationHandle(const Services* services) : services_(services) {}
    const Services& services() const { return *services_; }

private:
    const Services* services_ = nullptr;
};

}  // namespace lanfan
