// The program with its own page, telling when each page command arrives: one line
// "command NAME MONOTONIC_NS" per call (names only, never arguments).
#include <time.h>

#include <cstdio>
#include <string>

#include "base/allocator.hpp"
#include "shell/shell.hpp"

int main() {
    lanfan::tune_allocator();  // as the program does
    lanfan::shell::ShellOptions options;
    options.on_command = [](std::string_view name, const lanfan::json::Value&) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        std::printf("command %.*s %lld\n", static_cast<int>(name.size()), name.data(), ns);
        std::fflush(stdout);
    };
    lanfan::shell::program_entry(options);
}
