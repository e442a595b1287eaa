#pragma once
// HTTP requests to the account service. One new client per request with default settings:
// redirects followed (at most 10), proxies from the standard environment variables, TLS verified
// against the system's certificate store, no time-out of the program's own.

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

// The client's description of a body that is not the expected JSON.
inline constexpr const char* kHttpDecodeError = "error decoding response body";

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // The reply with its status, or the client's one-line description of why none arrived
    // ("error sending request for url (…)", "error following redirect for url (…)").
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// libcurl, a new easy handle per request.
class CurlTransport final : public HttpTransport {
public:
    explicit CurlTransport(const Environment& environment);
    Result<HttpResponse> send(const HttpRequest& request) override;

private:
    const Environment& environment_;
};

}  // namespace lanfan
