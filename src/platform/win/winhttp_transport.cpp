#include "platform/win/winhttp_transport.hpp"

#include <windows.h>
// winhttp.h needs the types of windows.h first.
#include <winhttp.h>

#include <optional>
#include <string>

#include "base/win/owners.hpp"
#include "base/win/wide.hpp"
#include "platform/proxy.hpp"

namespace lanfan {

namespace {

struct CloseInternetHandle {
    void operator()(HINTERNET handle) const noexcept { ::WinHttpCloseHandle(handle); }
};
// A WinHTTP session, connection or request.
using InternetHandle = UniqueHandle<win::ReleasedBy<HINTERNET, CloseInternetHandle>>;

std::string with_url(const char* what, const std::string& url) {
    return std::string(what) + " for url (" + url + ")";
}

// The address the request ended at (after redirects), or the one it started from.
std::string effective_url(HINTERNET request, const std::string& fallback) {
    DWORD bytes = 0;
    ::WinHttpQueryOption(request, WINHTTP_OPTION_URL, nullptr, &bytes);
    if (bytes < sizeof(wchar_t)) return fallback;
    std::wstring url(bytes / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_URL, url.data(), &bytes)) return fallback;
    url.resize(bytes / sizeof(wchar_t));
    while (!url.empty() && url.back() == L'\0') url.pop_back();
    return narrow(url);
}

// Open a session with no proxy or with the one named (host and port, as WinHTTP names it).
InternetHandle open_session(const std::optional<ProxyAddress>& proxy) {
    // No user agent: the request carries no User-Agent header, as libcurl's do.
    if (!proxy) {
        return InternetHandle(
            ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
    const std::wstring name = widen(proxy->host + ":" + std::to_string(proxy->port));
    return InternetHandle(
        ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
}

// WinHTTP's own time-outs (60 s to connect, 30 s to send or receive, 90 s for the reply's
// headers) are switched off: a request waits as long as its connection does.
bool disable_timeouts(HINTERNET handle) {
    DWORD infinite = INFINITE;
    return ::WinHttpSetTimeouts(handle, -1, -1, -1, -1) &&
           ::WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &infinite, sizeof infinite);
}

}  // namespace

Result<HttpResponse> WinHttpTransport::send(const HttpRequest& request) {
    const auto sending_failed = [&] { return fail(with_url("error sending request", request.url)); };

    std::wstring url = widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return sending_failed();
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";
    const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;

    std::optional<ProxyAddress> proxy;
    if (const auto address = request_proxy(environment_, request.url)) {
        proxy = parse_proxy_address(*address);
        if (!proxy) return sending_failed();
    }
    InternetHandle session = open_session(proxy);
    if (!session || !::WinHttpSetTimeouts(session.get(), -1, -1, -1, -1)) return sending_failed();
    InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return sending_failed();
    const std::wstring method = widen(request.method);
    const wchar_t* accept_types[] = {L"*/*", nullptr};
    InternetHandle handle(::WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, accept_types, https ? WINHTTP_FLAG_SECURE : 0));
    if (!handle || !disable_timeouts(handle.get())) return sending_failed();

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += widen(name + ": " + value + "\r\n");
    if (!headers.empty() &&
        !::WinHttpAddRequestHeaders(handle.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return sending_failed();
    }

    if (observer_) observer_(handle.get());

    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
    void* body_data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    const DWORD body_size = static_cast<DWORD>(body.size());
    DWORD status = 0;
    // The proxy's credentials are given when it asks for them (407), once, and the request is
    // sent again; a second 407 is the reply.
    bool credentials_given = false;
    for (;;) {
        if (!::WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body_data, body_size, body_size,
                                  0) ||
            !::WinHttpReceiveResponse(handle.get(), nullptr)) {
            const DWORD code = ::GetLastError();
            const std::string at = effective_url(handle.get(), request.url);
            if (code == ERROR_WINHTTP_REDIRECT_FAILED) return fail(with_url("error following redirect", at));
            return fail(with_url("error sending request", at));
        }
        DWORD status_size = sizeof status;
        if (!::WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
            return sending_failed();
        }
        if (status != HTTP_STATUS_PROXY_AUTH_REQ || credentials_given || !proxy ||
            (proxy->user.empty() && proxy->password.empty())) {
            break;
        }
        credentials_given = true;
        const std::wstring user = widen(proxy->user);
        const std::wstring password = widen(proxy->password);
        if (!::WinHttpSetCredentials(handle.get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                                     password.c_str(), nullptr)) {
            break;
        }
    }

    HttpResponse response;
    response.status = static_cast<long>(status);
    std::string content;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!::WinHttpReadData(handle.get(), buffer, sizeof buffer, &got)) {
            response.body = fail(with_url("request or response body error", effective_url(handle.get(), request.url)));
            return response;
        }
        if (got == 0) break;
        if (got > max_body_ - content.size()) {
            response.body = fail(with_url("request or response body error", effective_url(handle.get(), request.url)));
            return response;
        }
        content.append(buffer, got);
    }
    response.body = std::move(content);
    return response;
}

}  // namespace lanfan
