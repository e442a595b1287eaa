#pragma once
// HTTP requests through WinHTTP, the system's own client: a new session per request with the
// client's defaults (redirects followed, at most 10), proxies from the same environment
// variables as elsewhere, TLS verified against the system's certificate store.

#include "platform/http_client.hpp"

namespace lanfan {

class WinHttpTransport final : public HttpTransport {
public:
    explicit WinHttpTransport(const Environment& environment) : environment_(environment) {}
    Result<HttpResponse> send(const HttpRequest& request) override;

private:
    const Environment& environment_;
};

}  // namespace lanfan
