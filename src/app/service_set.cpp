#include "app/service_set.hpp"

#include "platform/system_services.hpp"

namespace lanfan {

// The system's pieces made for those the caller left empty, and the locks.
struct ServiceSet::Owned {
    explicit Owned(const ServicePieces& pieces) {
        if (pieces.clock == nullptr) clock = std::make_unique<SystemClock>();
        if (pieces.environment == nullptr) environment = std::make_unique<ProcessEnvironment>();
        const Environment& env = pieces.environment != nullptr ? *pieces.environment : *environment;
        if (pieces.host == nullptr) host = std::make_unique<SystemHostName>();
        if (pieces.data_dir == nullptr) data_dir = system_data_dir(env);
        if (pieces.secrets == nullptr) secrets = system_secret_store();
        if (pieces.http == nullptr) http = system_http_transport(env);
        if (pieces.browsers == nullptr) browsers = system_browser_locator(env);
        if (pieces.launcher == nullptr) launcher = system_launcher();
    }

    std::unique_ptr<Clock> clock;
    std::unique_ptr<Environment> environment;
    std::unique_ptr<HostNameSource> host;
    std::unique_ptr<DataDirResolver> data_dir;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<HttpTransport> http;
    std::unique_ptr<BrowserLocator> browsers;
    std::unique_ptr<ProcessLauncher> launcher;
    KeyedMutex account_locks;
    std::mutex session_lock;
    SignOutCount sign_outs;
};

namespace {

// The supplied piece, else the one made for it.
template <class T, class Made>
T& chosen(T* supplied, const std::unique_ptr<Made>& made) {
    return supplied != nullptr ? *supplied : *made;
}

}  // namespace

ServiceSet::ServiceSet(TaskRuntime& tasks, const ServicePieces& pieces)
    : owned_(std::make_unique<Owned>(pieces)),
      services_{
          AuthServices{
              .clock = chosen(pieces.clock, owned_->clock),
              .environment = chosen(pieces.environment, owned_->environment),
              .host = chosen(pieces.host, owned_->host),
              .data_dir = chosen(pieces.data_dir, owned_->data_dir),
              .secrets = chosen(pieces.secrets, owned_->secrets),
              .http = chosen(pieces.http, owned_->http),
              .service_base_url = pieces.service_base_url.value_or(LANFAN_SERVICE_BASE_URL),
              .account_locks = owned_->account_locks,
              .session_lock = owned_->session_lock,
              .sign_outs = owned_->sign_outs,
              .tasks = tasks,
          },
          chosen(pieces.browsers, owned_->browsers),
          chosen(pieces.launcher, owned_->launcher),
      } {}

ServiceSet::~ServiceSet() = default;

}  // namespace lanfan
