#pragma once
// HTTP requests to the account service. One new client per request with default settings:
// redirects followed (at most 10), proxies from the standard environment variables, TLS verified
// against the system's certificate store, no time-out of the program's own, the same headers on
// every system ("Accept: */*", no User-Agent) and a bound on the size of a reply body.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/environment.hpp"

namespace lanfan {

struct HttpRequest {
    std::string method;  // "GET", "POST", "PUT"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

struct HttpResponse {
    long status = 0;
    // The whole body, or the client's description of why it could not be read.
    Result<std::string> body;
};

// The largest reply body that is read: far above any real reply (a list of 100,000 accounts is
// about 35 MB), so that a runaway reply ends with a body error instead of taking all memory.
inline constexpr std::size_t kMaxReplyBodyBytes = std::size_t{64} << 20;

// The client's description of a body that is not the expected JSON.
inline constexpr const char* kHttpDecodeError = "error decoding response body";

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // The reply with its status, or the client's one-line description of why none arrived
    // ("error sending request for url (…)", "error following redirect for url (…)").
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// libcurl, a new easy handle per request. A reply body longer than `max_body` bytes is a body
// error ("request or response body error for url (…)").
class CurlTransport final : public HttpTransport {
public:
    explicit CurlTransport(const Environment& environment, std::size_t max_body = kMaxReplyBodyBytes);
    Result<HttpResponse> send(const HttpRequest& request) override;

private:
    const Environment& environment_;
    std::size_t max_body_;
};

}  // namespace lanfan
