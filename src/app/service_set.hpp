#pragma once
// The one place that wires the application's services: every piece a caller leaves empty is the
// running system's own, and the locks and the sign-out count are made here.

#include <memory>
#include <optional>
#include <string>

#include "app/services.hpp"

namespace lanfan {

// Pieces supplied in place of the system's own; each must outlive the ServiceSet.
struct ServicePieces {
    const Clock* clock = nullptr;
    const Environment* environment = nullptr;  // also what the system's pieces read
    const HostNameSource* host = nullptr;
    const DataDirResolver* data_dir = nullptr;
    SecretStore* secrets = nullptr;
    HttpTransport* http = nullptr;
    std::optional<std::string> service_base_url;  // the build's account service when unset
    const BrowserLocator* browsers = nullptr;
    ProcessLauncher* launcher = nullptr;
};

class ServiceSet {
public:
    // `tasks` runs the background work and must outlive the set.
    explicit ServiceSet(TaskRuntime& tasks, const ServicePieces& pieces = {});
    ~ServiceSet();
    ServiceSet(const ServiceSet&) = delete;
    ServiceSet& operator=(const ServiceSet&) = delete;

    const Services& services() const { return services_; }
    ApplicationHandle app() const { return ApplicationHandle(services_); }

private:
    struct Owned;
    std::unique_ptr<Owned> owned_;
    Services services_;
};

}  // namespace lanfan
