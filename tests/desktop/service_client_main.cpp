// The program's window and page wired as the product wires them, except for what a test must
// choose: the account service's address, a data directory of the test's own and an in-memory
// secret store, optionally holding a session. Prints one line "command NAME" per page call
// (names only, never arguments).
//
//   lanfan-steward-service-client --service-url URL --data-dir DIR [--session TEXT]

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/service_set.hpp"
#include "auth/session_store.hpp"
#include "platform/data_dir.hpp"
#include "platform/secret_store.hpp"
#include "shell/shell.hpp"

namespace {

int usage(std::string_view problem) {
    std::fprintf(stderr, "lanfan-steward-service-client: %.*s\n", static_cast<int>(problem.size()), problem.data());
    std::fprintf(stderr, "usage: lanfan-steward-service-client --service-url URL --data-dir DIR [--session TEXT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> service_url, data_dir, session;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        std::optional<std::string>* slot = flag == "--service-url" ? &service_url
                                           : flag == "--data-dir"  ? &data_dir
                                           : flag == "--session"   ? &session
                                                                   : nullptr;
        if (slot == nullptr) return usage("unknown option " + std::string(flag));
        if (i + 1 == argc) return usage("missing value after " + std::string(flag));
        *slot = argv[++i];
    }
    if (!service_url || !data_dir) return usage("--service-url and --data-dir are required");

    using namespace lanfan;
    // The program's own services, but for the data directory, the account service and an
    // in-memory secure storage.
    FixedDataDirResolver data_dir_resolver{std::filesystem::path(*data_dir)};
    MemorySecretStore secrets;
    ServicePieces pieces;
    pieces.data_dir = &data_dir_resolver;
    pieces.secrets = &secrets;
    pieces.service_base_url = *service_url;

    if (session) {
        auto entry = secrets.open(session_target());
        auto written = entry ? (*entry)->write(*session) : Result<void>(fail(entry.error()));
        if (!written) return usage("cannot seed the session: " + written.error());
    }

    shell::ShellOptions options;
    options.on_command = [](std::string_view name, const json::Value&) {
        std::printf("command %.*s\n", static_cast<int>(name.size()), name.data());
        std::fflush(stdout);
    };
    // Ends the process when the window closes; the services above live until then.
    shell::run(pieces, options);
}
