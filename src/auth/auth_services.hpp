#pragma once
// What sign-in, the stored session and account synchronisation reach: the clock, the machine's
// names, the local data directory, the secure storage, the account service and the locks that
// keep concurrent writers apart. Built once by the application (app/services.hpp), which passes
// it down whole; nothing here is global.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/clock.hpp"
#include "base/keyed_mutex.hpp"
#include "platform/data_dir.hpp"
#include "platform/environment.hpp"
#include "platform/host_name.hpp"
#include "platform/http_client.hpp"
#include "platform/secret_store.hpp"
#include "platform/task_runtime.hpp"

namespace lanfan {

// Counts sign-outs, so that a sign-in or token renewal whose request was under way when the user
// signed out does not store its session afterwards. A writer of the stored session holds `mutex`
// around its check of the count and its write, never across a request.
struct SignOutCount {
    std::mutex mutex;
    std::uint64_t count = 0;
    // Sign-out requests to the service still under way in the background, so that the program can
    // let them reach the service before it ends (auth/sign_in.hpp wait_for_sign_out_requests).
    std::mutex requests_mutex;
    std::condition_variable request_ended;
    std::size_t requests = 0;
};

struct AuthServices {
    const Clock& clock;
    const Environment& environment;     // COMPUTERNAME, the Windows device name
    const HostNameSource& host;         // the host name, the Linux device name
    const DataDirResolver& data_dir;    // the application's local data directory
    SecretStore& secrets;               // holds the signed-in session
    HttpTransport& http;                // requests to the account service
    std::string service_base_url;       // scheme and host of the account service
    // In-process halves of the locks; the lock files of the data directory extend them to other
    // processes (accounts/local_data.hpp lock_accounts, auth/session_store.hpp lock_session).
    KeyedMutex& account_locks;          // one per user: load..save of an accounts file
    std::mutex& session_lock;           // tasks only: refresh and other session rewrites
    SignOutCount& sign_outs;
    TaskRuntime& tasks;                 // background requests that answer no call
};

}  // namespace lanfan
