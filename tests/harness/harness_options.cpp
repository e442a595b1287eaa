/*
 * Turns the harness's argument list into an Options value. Arguments are read strictly as
 * flag/value pairs, and each value is checked and converted: whole numbers go through from_chars
 * and paths are built from UTF-8. The first valueless, unknown or invalid flag ends parsing with a
 * failure. Repeated --edge and --chrome flags accumulate, while any other repeated flag keeps its
 * last value. --data-dir is the only required flag.
 */
#include "harness_options.hpp"

#include <charconv>
#include <string_view>

namespace lanfan::harness {
namespace {

// Succeeds only when from_chars reads the whole text as a base-10 int64. "12x" stops short of the
// end and fails, as do "" and out-of-range values, which fail through ec. A leading "-" is
// accepted, as in "-60".
Result<std::int64_t> parse_int(const std::string& flag, const std::string& text) {
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return fail(flag + " needs a whole number");
    return value;
}

// A path from UTF-8 text (a plain narrow string would be read in the ANSI code page on Windows).
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace

Result<Options> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        // A flag left without a value fails here before its name is checked, so {"--data-dir"}
        // gives "--data-dir needs a value".
        if (i + 1 >= args.size()) return fail(flag + " needs a value");
        // Consumes the value, so the loop's own ++i lands on the next flag.
        const std::string& value = args[++i];
        if (flag == "--port") {
            auto n = parse_int(flag, value);
            // A non-numeric port also gets this message rather than parse_int's. Port 0 is
            // accepted.
            if (!n || *n < 0 || *n > 65535) return fail("--port needs a port number");
            options.port = static_cast<int>(*n);
        } else if (flag == "--data-dir") {
            options.data_dir = utf8_path(value);
        } else if (flag == "--secret-store") {
            // "libsecret" is the older name of the system's store on Linux.
            if (value != "memory" && value != "system" && value != "libsecret") {
                return fail("--secret-store is memory or system");
            }
            // Stores "libsecret" as "system", so options only ever hold the two names.
            options.secret_store = value == "memory" ? "memory" : "system";
        } else if (flag == "--session") {
            options.session = value;
        } else if (flag == "--service-url") {
            options.service_url = value;
        } else if (flag == "--edge") {
            options.edge.push_back(utf8_path(value));
        } else if (flag == "--chrome") {
            options.chrome.push_back(utf8_path(value));
        } else if (flag == "--clock-offset") {
            auto n = parse_int(flag, value);
            if (!n) return fail(n.error());
            options.clock_offset = *n;
        } else {
            return fail("unknown option " + flag);
        }
    }
    // Checked after the loop, so --data-dir may come anywhere. An explicit empty value gives an
    // empty path and fails here too.
    if (options.data_dir.empty()) return fail("--data-dir is required");
    return options;
}

}  // namespace lanfan::harness
