#pragma once
// Reading environment variables, injected so tests choose what the program sees.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lanfan {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, or none when it is not set.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process's own environment.
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
};

// A fixed set of variables; for tests.
class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
    std::optional<std::string> get(std::string_view name) const override {
        auto it = vars_.find(name);
        if (it == vars_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace lanfan
