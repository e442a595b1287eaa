#include "app/product_services.hpp"

#include <mutex>

#include "accounts/browser.hpp"
#include "platform/data_dir.hpp"
#include "platform/host_name.hpp"
#include "platform/http_client.hpp"
#include "platform/libsecret_store.hpp"
#include "platform/process.hpp"

namespace lanfan {

struct ProductServices::Parts {
    SystemClock clock;
    ProcessEnvironment environment;
    SystemHostName host;
    XdgDataDirResolver data_dir{environment};
    PosixSpawnLauncher launcher;
    LinuxBrowserLocator browsers;
    LibsecretStore secrets;
    CurlTransport http{environment};
    KeyedMutex account_locks;
    std::mutex session_lock;
    SignOutCount sign_outs;
};

ProductServices::ProductServices() : parts_(std::make_unique<Parts>()) {
    services_.clock = &parts_->clock;
    services_.environment = &parts_->environment;
    services_.host = &parts_->host;
    services_.data_dir = &parts_->data_dir;
    services_.launcher = &parts_->launcher;
    services_.browsers = &parts_->browsers;
    services_.secrets = &parts_->secrets;
    services_.http = &parts_->http;
    services_.service_base_url = LANFAN_SERVICE_BASE_URL;
    services_.account_locks = &parts_->account_locks;
    services_.session_lock = &parts_->session_lock;
    services_.sign_outs = &parts_->sign_outs;
}

ProductServices::~ProductServices() = default;

}  // namespace lanfan
