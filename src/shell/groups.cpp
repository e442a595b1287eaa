#include "shell/groups.hpp"

#include <filesystem>

#include "app/permissions.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace lanfan::shell {
namespace {

namespace fs = std::filesystem;

std::string json_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

std::string args_failure(std::string_view command, std::string_view key, std::string_view reason) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return out;
}

// "a/b/" -> "a/b"; "" -> "."; the root stays "/".
std::string tidy(const fs::path& path) {
    std::string text = path.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.empty()) text = ".";
    return text;
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<std::uint64_t> id_argument(const json::Value& args, std::string_view command, std::string_view key) {
    const json::Value* v = args.find(key);
    if (v == nullptr) {
        return fail(args_failure(command, key,
                                 "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    if (const auto* n = v->as_uint()) return *n;
    return fail(args_failure(command, key, "invalid type: " + json::describe_unexpected(*v) + ", expected u32"));
}

}  // namespace

Result<std::string> text_argument(const json::Value& args, std::string_view command, std::string_view key) {
    const json::Value* v = args.find(key);
    if (v == nullptr) {
        return fail(args_failure(command, key,
                                 "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    if (const std::string* s = v->as_string()) return *s;
    return fail(args_failure(command, key, "invalid type: " + json::describe_unexpected(*v) + ", expected a string"));
}

Result<std::string> PathGroup::handle(std::string_view command, const json::Value& args, const CallSite&) {
    if (command == "join") {
        const json::Value* paths = args.find("paths");
        const json::Array* list = paths ? paths->as_array() : nullptr;
        if (list == nullptr) {
            if (paths == nullptr) {
                return fail(args_failure(command, "paths", "command join missing required key paths"));
            }
            return fail(args_failure(command, "paths",
                                     "invalid type: " + json::describe_unexpected(*paths) + ", expected a sequence"));
        }
        fs::path joined;
        for (const json::Value& part : *list) {
            const std::string* text = part.as_string();
            if (text == nullptr) {
                return fail(args_failure(command, "paths",
                                         "invalid type: " + json::describe_unexpected(part) + ", expected a string"));
            }
            joined /= *text;
        }
        return json_text(tidy(joined));
    }
    if (command == "normalize") {
        auto path = text_argument(args, command, "path");
        if (!path) return fail(std::move(path.error()));
        return json_text(tidy(*path));
    }
    if (command == "dirname") {
        auto path = text_argument(args, command, "path");
        if (!path) return fail(std::move(path.error()));
        const fs::path p = fs::path(tidy(*path));
        if (!p.has_parent_path() || p == p.parent_path()) return fail("Could not get parent of " + *path);
        return json_text(p.parent_path().generic_string());
    }
    if (command == "basename") {
        auto path = text_argument(args, command, "path");
        if (!path) return fail(std::move(path.error()));
        std::string name = fs::path(tidy(*path)).filename().generic_string();
        if (name.empty() || name == "/" || name == "." || name == "..") return fail("Could not get file name of " + *path);
        if (const json::Value* ext = args.find("ext"); ext != nullptr && !ext->is_null()) {
            const std::string* suffix = ext->as_string();
            if (suffix == nullptr) {
                return fail(args_failure(command, "ext",
                                         "invalid type: " + json::describe_unexpected(*ext) + ", expected a string"));
            }
            if (!suffix->empty() && name.size() > suffix->size() && name.ends_with(*suffix)) {
                name.resize(name.size() - suffix->size());
            }
        }
        return json_text(name);
    }
    if (command == "extname") {
        auto path = text_argument(args, command, "path");
        if (!path) return fail(std::move(path.error()));
        const std::string ext = fs::path(tidy(*path)).extension().generic_string();
        if (ext.size() < 2) return fail("Could not get extension of " + *path);
        return json_text(ext.substr(1));
    }
    if (command == "is_absolute") {
        auto path = text_argument(args, command, "path");
        if (!path) return fail(std::move(path.error()));
        return std::string(fs::path(*path).is_absolute() ? "true" : "false");
    }
    return fail(command_not_found_text(command));
}

Result<std::string> AppGroup::handle(std::string_view command, const json::Value&, const CallSite&) {
    if (command == "version") return json_text(version_);
    if (command == "name") return json_text(name_);
    if (command == "identifier") return json_text(identifier_);
    if (command == kToolkitVersionCommand) return json_text(toolkit_version_);
    if (command == "supports_multiple_windows") return std::string("false");
    return fail(command_not_found_text(command));
}

Result<std::string> EventGroup::handle(std::string_view command, const json::Value& args, const CallSite& site) {
    if (command == "listen") {
        auto event = text_argument(args, command, "event");
        if (!event) return fail(std::move(event.error()));
        if (!valid_event_name(*event)) {
            return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        }
        auto id = id_argument(args, command, "handler");
        if (!id) return fail(std::move(id.error()));
        listeners_.insert_or_assign(*id, Listener{*event, site.webview_label});
        std::string out;
        json::write_uint(out, *id);
        return out;
    }
    if (command == "unlisten") {
        auto event = text_argument(args, command, "event");
        if (!event) return fail(std::move(event.error()));
        auto id = id_argument(args, command, "eventId");
        if (!id) return fail(std::move(id.error()));
        if (auto it = listeners_.find(*id); it != listeners_.end() && it->second.event == *event) listeners_.erase(it);
        return std::string("null");
    }
    if (command == "emit") {
        auto event = text_argument(args, command, "event");
        if (!event) return fail(std::move(event.error()));
        if (!valid_event_name(*event)) {
            return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        }
        const json::Value* payload = args.find("payload");
        const std::string payload_json = payload ? json::to_compact(*payload) : std::string("null");
        // Copy first: a listener may be removed while the events are delivered.
        std::vector<std::pair<std::uint64_t, Listener>> targets;
        for (const auto& [id, l] : listeners_) {
            if (l.event == *event) targets.emplace_back(id, l);
        }
        for (const auto& [id, l] : targets) deliver_(l.webview, id, l.event, payload_json);
        return std::string("null");
    }
    return fail(command_not_found_text(command));
}

Result<std::string> EmptyGroup::handle(std::string_view command, const json::Value&, const CallSite&) {
    return fail(command_not_found_text(command));
}

}  // namespace lanfan::shell
