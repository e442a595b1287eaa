#pragma once
// The fourteen page commands: their argument keys in reading order, whether they run on the
// calling thread or as a task, and their bodies (each is given the application handle).

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
#include "base/result.hpp"

namespace lanfan {

// The text arguments of one call, in the table's order; none for an absent optional argument.
using CommandArgValues = std::vector<std::optional<std::string>>;

// A body gives the success reply as JSON text, or the message.
using CommandBody = Result<std::string> (*)(const ApplicationHandle& app, const CommandArgValues& args);

struct CommandArgSpec {
    std::string_view key;
    bool optional = false;
};

enum class CommandMode { Local, Task };

struct CommandSpec {
    std::string_view name;
    std::span<const CommandArgSpec> args;
    CommandMode mode = CommandMode::Local;
    CommandBody body = nullptr;
};

// The table in its fixed order.
std::span<const CommandSpec> command_table();

// The entry whose name equals `name` byte for byte, or nullptr.
const CommandSpec* find_command(std::string_view name);

}  // namespace lanfan
