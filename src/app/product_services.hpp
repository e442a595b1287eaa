#pragma once
// The real injected pieces of the running program, wired once by the program entry.

#include <memory>

#include "platform/services.hpp"

namespace lanfan {

class ProductServices {
public:
    ProductServices();
    ~ProductServices();
    ProductServices(const ProductServices&) = delete;
    ProductServices& operator=(const ProductServices&) = delete;

    Services& services() { return services_; }

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    Services services_;
};

}  // namespace lanfan
