#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "base/barrier.hpp"
#include "platform/proxy.hpp"

namespace lanfan {
namespace {

// libcurl and its TLS, LDAP and SSH libraries are loaded when the first request is made, not at
// program start: most runs of the window make no request before the user signs in, and the
// library set costs several megabytes of resident memory and start-up time.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// The ABI name of the library the headers describe (its major version has not changed since 2006).
constexpr const char* kCurlLibrary = "libcurl.so.4";

template <typename F>
bool bind(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

// The loaded library with its process-wide start-up done, or null when it cannot be loaded (the
// reason is written to standard error once). Loaded once; thread-safe.
const Curl* curl_library() {
    static const Curl* const loaded = []() -> const Curl* {
        void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "cannot load %s: %s\n", kCurlLibrary, dlerror());
            return nullptr;
        }
        static Curl api;
        const bool complete = bind(library, "curl_global_init", api.global_init) &&
                              bind(library, "curl_easy_init", api.easy_init) &&
                              bind(library, "curl_easy_cleanup", api.easy_cleanup) &&
                              bind(library, "curl_easy_setopt", api.easy_setopt) &&
                              bind(library, "curl_easy_perform", api.easy_perform) &&
                              bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
                              bind(library, "curl_slist_append", api.slist_append) &&
                              bind(library, "curl_slist_free_all", api.slist_free_all);
        if (!complete) {
            std::fprintf(stderr, "cannot load %s: a function is missing\n", kCurlLibrary);
            return nullptr;
        }
        if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            std::fprintf(stderr, "cannot start %s\n", kCurlLibrary);
            return nullptr;
        }
        return &api;  // the library stays loaded for the life of the process
    }();
    return loaded;
}

struct BodySink {
    std::string data;
    std::size_t limit = 0;
};

// A body over the limit, or one that cannot be stored (no memory), ends the transfer: libcurl
// fails it when the count returned differs from the count given.
size_t append_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    if (bytes > sink->limit - sink->data.size()) return 0;
    const auto failure = catch_all([&] { sink->data.append(data, bytes); });
    return failure ? 0 : bytes;
}

// Whether the headers of the reply that ends the request have arrived: a reply that is about to
// be followed to another address (a 3xx other than 304 with a Location) or an interim 1xx is not
// that reply, so a failure after it means that no reply arrived.
struct ReplyProgress {
    long status = 0;  // of the header block being read
    bool location = false;
    bool final_headers = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* progress = static_cast<ReplyProgress*>(user);
    const std::string_view line(data, size * count);
    auto starts_with_nocase = [&](std::string_view prefix) {
        if (line.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = line[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        long status = 0;
        for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
            if (line[i] < '0' || line[i] > '9') break;
            status = status * 10 + (line[i] - '0');
        }
        *progress = ReplyProgress{status, false, false};
    } else if (line == "\r\n" || line == "\n") {
        const bool interim = progress->status >= 100 && progress->status < 200;
        const bool followed = progress->status >= 300 && progress->status < 400 && progress->status != 304 &&
                              progress->location;
        progress->final_headers = !interim && !followed;
    } else if (starts_with_nocase("location:")) {
        progress->location = true;
    }
    return size * count;
}

std::string with_url(const char* what, const std::string& url) {
    return std::string(what) + " for url (" + url + ")";
}

}  // namespace

CurlTransport::CurlTransport(const Environment& environment, std::size_t max_body)
    : environment_(environment), max_body_(max_body) {}

Result<HttpResponse> CurlTransport::send(const HttpRequest& request) {
    const Curl* api = curl_library();
    if (!api) return fail(with_url("error sending request", request.url));
    // Local names for the loaded functions, so the calls below read as direct calls would. The
    // library's option type checks are macros for C compilers only: nothing checks the argument
    // types of these calls, so each value below has the type its option documents.
    const auto curl_easy_setopt = api->easy_setopt;
    const auto curl_easy_getinfo = api->easy_getinfo;
    const auto curl_slist_append = api->slist_append;
    std::unique_ptr<CURL, decltype(api->easy_cleanup)> handle(api->easy_init(), api->easy_cleanup);
    if (!handle) return fail(with_url("error sending request", request.url));
    CURL* curl = handle.get();

    BodySink body{.data = {}, .limit = max_body_};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // GET and POST are set as such, not as custom methods, so redirects treat them as clients
    // do: 301, 302 and 303 turn a POST into a GET without body, 307 and 308 repeat it.
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method != "POST") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.method == "POST" || request.body) {
        const std::string_view data = request.body ? std::string_view(*request.body) : std::string_view();
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    ReplyProgress progress;
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &progress);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT reply is no reply
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    // The proxy is decided from the injected environment by the rules every system shares; the
    // library is told only the outcome, and its own reading of NO_PROXY is switched off.
    const auto proxy = request_proxy(environment_, request.url);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");

    // The list is owned from its first entry on; an entry that cannot be added fails the request.
    std::unique_ptr<curl_slist, decltype(api->slist_free_all)> header_list(nullptr, api->slist_free_all);
    auto add_header = [&](const std::string& line) {
        curl_slist* longer = curl_slist_append(header_list.get(), line.c_str());
        if (longer == nullptr) return false;
        header_list.release();
        header_list.reset(longer);
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        if (!add_header(name + ": " + value)) return fail(with_url("error sending request", request.url));
    }
    // Bodies are sent at once, with no wait for a 100-continue.
    if (!add_header("Expect:")) return fail(with_url("error sending request", request.url));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

    const CURLcode code = api->easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string url = effective ? effective : request.url;

    if (code == CURLE_TOO_MANY_REDIRECTS) return fail(with_url("error following redirect", url));
    // A failure before the headers of the final reply (also on the way to a redirect's target).
    if (code != CURLE_OK && (status == 0 || !progress.final_headers)) {
        return fail(with_url("error sending request", url));
    }

    HttpResponse response;
    response.status = status;
    if (code == CURLE_OK) {
        response.body = std::move(body.data);
    } else {
        response.body = fail(with_url("request or response body error", url));
    }
    return response;
}

}  // namespace lanfan
