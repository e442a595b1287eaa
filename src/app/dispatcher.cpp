#include "app/dispatcher.hpp"

#include "app/command_table.hpp"
#include "base/barrier.hpp"
#include "json/reader.hpp"

namespace lanfan {
namespace {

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
                            "invalid type: " + json::describe_unexpected(*value) + ", expected a string"));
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
void run_command(const CommandSpec& spec, CommandCall& call) noexcept {
    // Every body reaches the injected services through the call's handle, including the commands
    // whose own logic needs no application handle (register, forgot_password, ...).
    const ApplicationHandle& app = call.app;
    auto failure = catch_all([&] {
        auto args = read_arguments(call, spec);
        if (!args) {
            call.responder.reject(std::move(args.error()));
            return;
        }
        auto reply = spec.body(app, *args);
        if (reply) {
            call.responder.resolve(std::move(*reply));
        } else {
            call.responder.reject(std::move(reply.error()));
        }
    });
    // Every call is answered, even when a body fails in a way it did not foresee (an answer given
    // before the failure stands: the responder takes only one).
    if (failure) catch_all([&] { call.responder.reject(std::move(*failure)); });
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
