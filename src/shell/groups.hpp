#pragma once
// The shell's built-in command groups. Each group answers the commands it implements with a
// JSON reply or a failure text; any other command of the group is "Command {name} not found".
// Groups run on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/value.hpp"

namespace lanfan::shell {

// What a group knows of the calling page.
struct CallSite {
    std::string window_label;
    std::string webview_label;
};

class CommandGroup {
public:
    virtual ~CommandGroup() = default;
    virtual std::string_view name() const = 0;
    // The reply as JSON text, or the failure text.
    virtual Result<std::string> handle(std::string_view command, const json::Value& args, const CallSite& site) = 0;
};

// Path arithmetic on the local file system's syntax.
class PathGroup final : public CommandGroup {
public:
    std::string_view name() const override { return "path"; }
    Result<std::string> handle(std::string_view command, const json::Value& args, const CallSite& site) override;
};

// Application information from the package information.
class AppGroup final : public CommandGroup {
public:
    AppGroup(std::string name, std::string version, std::string identifier, std::string toolkit_version)
        : name_(std::move(name)), version_(std::move(version)), identifier_(std::move(identifier)),
          toolkit_version_(std::move(toolkit_version)) {}
    std::string_view name() const override { return "app"; }
    Result<std::string> handle(std::string_view command, const json::Value& args, const CallSite& site) override;

private:
    std::string name_, version_, identifier_, toolkit_version_;
};

// Page events: listeners registered by id; an emitted event is delivered to every listener of
// that name through `deliver(webview label, listener id, event, payload JSON)`.
class EventGroup final : public CommandGroup {
public:
    using Deliver = std::function<void(const std::string& webview, std::uint64_t id, const std::string& event,
                                       const std::string& payload_json)>;
    explicit EventGroup(Deliver deliver) : deliver_(std::move(deliver)) {}
    std::string_view name() const override { return "event"; }
    Result<std::string> handle(std::string_view command, const json::Value& args, const CallSite& site) override;
    std::size_t listener_count() const { return listeners_.size(); }

private:
    struct Listener {
        std::string event;
        std::string webview;
    };
    std::map<std::uint64_t, Listener> listeners_;
    Deliver deliver_;
};

// A group registered with no commands of its own in this shell (resources, image, menu).
class EmptyGroup final : public CommandGroup {
public:
    explicit EmptyGroup(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    Result<std::string> handle(std::string_view command, const json::Value& args, const CallSite& site) override;

private:
    std::string name_;
};

// Reads a required text argument: "invalid args `key` for command `cmd`: …" when missing or
// not a string.
Result<std::string> text_argument(const json::Value& args, std::string_view command, std::string_view key);

}  // namespace lanfan::shell
