#include "app/dispatcher.hpp"

#include "app/command_table.hpp"
#include <charconv>

namespace lanfan {
namespace {

// How a value of the wrong type is described in an argument failure.
std::string describe_found(const json::Value& value) {
    using Type = json::Value::Type;
    switch (value.type()) {
        case Type::Null: return "null";
        case Type::Bool: return *value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Type::UInt: return "integer `" + std::to_string(*value.as_uint()) + "`";
        case Type::Int: return "integer `" + std::to_string(*value.as_int()) + "`";
        case Type::Float: {
            char buffer[32];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, *value.as_float());
            std::string text(buffer, r.ptr);
            if (text.find_first_of(".e") == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case Type::String: return "string " + *value.as_string();
        case Type::Array: return "sequence";
        case Type::Object: return "map";
    }
    return "value";
}

std::string arg_failure(std::string_view command, std::string_view key, std::string_view reason) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return out;
}

// Reads one text argument from the call's payload; none for an absent optional one.
Result<std::optional<std::string>> read_argument(const CommandArgs& payload, std::string_view command,
                                                 const CommandArgSpec& spec) {
    if (std::holds_alternative<RawBytes>(payload)) {
        return fail(arg_failure(command, spec.key,
                                std::string("command ") + std::string(command) + " expected a value for key " +
                                    std::string(spec.key) + " but the IPC call used a bytes payload"));
    }
    const json::Value* value = std::get<json::Value>(payload).find(spec.key);
    if (value == nullptr || (spec.optional && value->is_null())) {
        if (spec.optional) return std::optional<std::string>();
        return fail(arg_failure(command, spec.key,
                                std::string("command ") + std::string(command) + " missing required key " +
                                    std::string(spec.key)));
    }
    if (const std::string* text = value->as_string()) return std::optional<std::string>(*text);
    return fail(arg_failure(command, spec.key,
                            "invalid type: " + describe_found(*value) + ", expected a string"));
}

Result<CommandArgValues> read_arguments(const CommandCall& call, const CommandSpec& spec) {
    CommandArgValues values;
    values.reserve(spec.args.size());
    for (const CommandArgSpec& arg : spec.args) {
        auto value = read_argument(call.args, spec.name, arg);
        if (!value) return fail(std::move(value.error()));
        values.push_back(std::move(*value));
    }
    return values;
}

// Reads the arguments, runs the body and answers the call exactly once.
void run_command(const CommandSpec& spec, CommandCall& call) {
    // Every body reaches the injected services through the call's handle, including the commands
    // whose own logic needs no application handle (register, forgot_password, ...).
    const ApplicationHandle& app = call.app;
    auto args = read_arguments(call, spec);
    if (!args) {
        call.responder.reject(std::move(args.error()));
        return;
    }
    try {
        auto reply = spec.body(app, *args);
        if (reply) {
            call.responder.resolve(std::move(*reply));
        } else {
            call.responder.reject(std::move(reply.error()));
        }
    } catch (const std::exception& e) {
        // Every call is answered, even when a body fails in a way it did not foresee.
        call.responder.reject(e.what());
    }
}

}  // namespace

bool Dispatcher::dispatch_command(CommandCall call) {
    const CommandSpec* spec = find_command(call.name);
    if (spec == nullptr) return false;
    if (spec->mode == CommandMode::Task) {
        tasks_.spawn([spec, call = std::move(call)]() mutable {
            run_command(*spec, call);
        });
        return true;
    }
    run_command(*spec, call);
    return true;
}

}  // namespace lanfan
