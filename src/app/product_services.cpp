#include "app/product_services.hpp"

#include <mutex>

#include "accounts/browser.hpp"
#include "platform/host_name.hpp"
#include "platform/system_services.hpp"

namespace lanfan {

struct ProductServices::Parts {
    SystemClock clock;
    ProcessEnvironment environment;
    SystemHostName host;
    std::unique_ptr<DataDirResolver> data_dir = system_data_dir(environment);
    std::unique_ptr<ProcessLauncher> launcher = system_launcher();
    std::unique_ptr<BrowserLocator> browsers = system_browser_locator(environment);
    std::unique_ptr<SecretStore> secrets = system_secret_store();
    std::unique_ptr<HttpTransport> http = system_http_transport(environment);
    KeyedMutex account_locks;
    std::mutex session_lock;
    SignOutCount sign_outs;
};

ProductServices::ProductServices() : parts_(std::make_unique<Parts>()) {
    services_.clock = &parts_->clock;
    services_.environment = &parts_->environment;
    services_.host = &parts_->host;
    services_.data_dir = parts_->data_dir.get();
    services_.launcher = parts_->launcher.get();
    services_.browsers = parts_->browsers.get();
    services_.secrets = parts_->secrets.get();
    services_.http = parts_->http.get();
    services_.service_base_url = LANFAN_SERVICE_BASE_URL;
    services_.account_locks = &parts_->account_locks;
    services_.session_lock = &parts_->session_lock;
    services_.sign_outs = &parts_->sign_outs;
}

ProductServices::~ProductServices() = default;

}  // namespace lanfan
