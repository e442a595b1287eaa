#include "shell/environment.hpp"

#include <cstdlib>

namespace lanfan::shell {

ToolkitEnvironment::ToolkitEnvironment() {
    set_unless_given(kGdkGl, "disable");
    set_unless_given(kEglVendors, "/dev/null");
}

ToolkitEnvironment::~ToolkitEnvironment() {
    for (const std::string& name : set_) unsetenv(name.c_str());
}

void ToolkitEnvironment::restore(const char* name) {
    for (auto it = set_.begin(); it != set_.end(); ++it) {
        if (*it == name) {
            unsetenv(name);
            set_.erase(it);
            return;
        }
    }
}

void ToolkitEnvironment::set_unless_given(const char* name, const char* value) {
    if (std::getenv(name) != nullptr) return;
    if (setenv(name, value, 0) == 0) set_.emplace_back(name);
}

}  // namespace lanfan::shell
