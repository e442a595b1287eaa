#include "app/product_services.hpp"

#include <mutex>

namespace lanfan {

struct ProductServices::Parts {
    SystemClock clock;
    ProcessEnvironment environment;
    KeyedMutex account_locks;
    std::mutex session_lock;
};

ProductServices::ProductServices() : parts_(std::make_unique<Parts>()) {
    services_.clock = &parts_->clock;
    services_.environment = &parts_->environment;
    services_.account_locks = &parts_->account_locks;
    services_.session_lock = &parts_->session_lock;
    services_.service_base_url = LANFAN_SERVICE_BASE_URL;
}

ProductServices::~ProductServices() = default;

}  // namespace lanfan
