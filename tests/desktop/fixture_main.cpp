// The shell with the fixture page: prints every page command's name, and the arguments of the
// fixture's final report, one line each on standard output.
#include <cstdio>
#include <string>

#include "json/writer.hpp"
#include "shell/shell.hpp"

namespace lanfan_fixture {
const lanfan::AssetSet& fixture_assets();
}

int main() {
    lanfan::shell::ShellOptions options;
    options.assets = &lanfan_fixture::fixture_assets();
    options.on_command = [](std::string_view name, const lanfan::json::Value& args) {
        std::string line = "command ";
        line += name;
        if (name == "fixture_report") line += " " + lanfan::json::to_compact(args);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
    lanfan::shell::program_entry(options);
}
