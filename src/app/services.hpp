#pragma once
// The injected pieces every command body reaches through its ApplicationHandle: those of the
// sign-in module, the browsers' locations and the process launcher. Built by ServiceSet
// (app/service_set.hpp) in the program and the test harness; tests fill every piece with their
// own (tests/testing/test_services.hpp). Nothing here is global.

#include "accounts/browser.hpp"
#include "auth/auth_services.hpp"
#include "platform/process.hpp"

namespace lanfan {

struct Services : AuthServices {
    const BrowserLocator& browsers;  // where Edge and Chrome are looked for
    ProcessLauncher& launcher;       // detached process start
};

// The application handle a command receives as `app`: a copy of the handle of the calling view.
class ApplicationHandle {
public:
    explicit ApplicationHandle(const Services& services) : services_(&services) {}
    const Services& services() const { return *services_; }

private:
    const Services* services_;
};

}  // namespace lanfan
