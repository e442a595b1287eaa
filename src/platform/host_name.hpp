#pragma once
// The machine's host name, injected so tests choose what the program sees.

#include <optional>
#include <string>

namespace lanfan {

class HostNameSource {
public:
    virtual ~HostNameSource() = default;
    // The host name as the system reports it, or none when it reports none.
    virtual std::optional<std::string> host_name() const = 0;
};

// The running system's host name (gethostname; on Windows none: the device name comes from
// COMPUTERNAME there).
class SystemHostName final : public HostNameSource {
public:
    std::optional<std::string> host_name() const override;
};

// A fixed host name, or none; for tests.
class FixedHostName final : public HostNameSource {
public:
    FixedHostName() = default;
    explicit FixedHostName(std::optional<std::string> name) : name_(std::move(name)) {}
    std::optional<std::string> host_name() const override { return name_; }

private:
    std::optional<std::string> name_;
};

}  // namespace lanfan
