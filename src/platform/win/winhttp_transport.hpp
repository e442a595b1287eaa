#pragma once
// HTTP requests through WinHTTP, the system's own client: a new session per request with the
// client's defaults (redirects followed, at most 10), proxies from the same environment
// variables and by the same rules as elsewhere (credentials in the proxy address answer the
// proxy's Basic challenge), TLS verified against the system's certificate store, no time-outs,
// the headers libcurl sends ("Accept: */*", no User-Agent) and the same bound on a reply body.

#include <cstddef>
#include <functional>

#include "platform/http_client.hpp"

namespace lanfan {

class WinHttpTransport final : public HttpTransport {
public:
    // Called with each request handle (an HINTERNET) just before it is sent, so tests can read
    // the options the transport set.
    using RequestObserver = std::function<void(void* request_handle)>;

    explicit WinHttpTransport(const Environment& environment, std::size_t max_body = kMaxReplyBodyBytes,
                              RequestObserver observer = {})
        : environment_(environment), max_body_(max_body), observer_(std::move(observer)) {}
    Result<HttpResponse> send(const HttpRequest& request) override;

private:
    const Environment& environment_;
    std::size_t max_body_;
    RequestObserver observer_;
};

}  // namespace lanfan
