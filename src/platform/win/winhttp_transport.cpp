#include "platform/win/winhttp_transport.hpp"

#include <windows.h>
// winhttp.h needs the types of windows.h first.
#include <winhttp.h>

#include <memory>

#include "base/win/wide.hpp"
#include "platform/proxy.hpp"

namespace lanfan {

namespace {

struct InternetHandleClose {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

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

// NO_PROXY's comma-separated hosts as WinHTTP's semicolon-separated bypass list.
std::wstring bypass_list(const std::string& no_proxy) {
    std::wstring list;
    for (const wchar_t ch : widen(no_proxy)) {
        if (ch == L' ') continue;
        list.push_back(ch == L',' ? L';' : ch);
    }
    return list;
}

// The proxy as WinHTTP names it: host and port, without the "http://" of the variable's usual
// form and without a trailing "/".
std::wstring proxy_name(std::string proxy) {
    if (const auto scheme = proxy.find("://"); scheme != std::string::npos) proxy.erase(0, scheme + 3);
    if (const auto slash = proxy.find('/'); slash != std::string::npos) proxy.erase(slash);
    return widen(proxy);
}

InternetHandle open_session(const ProxySettings& proxies) {
    const bool bypass_all = proxies.no_proxy && *proxies.no_proxy == "*";
    if (!proxies.proxy || bypass_all) {
        return InternetHandle(::WinHttpOpen(L"lanfan-steward", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                            WINHTTP_NO_PROXY_BYPASS, 0));
    }
    const std::wstring proxy = proxy_name(*proxies.proxy);
    const std::wstring bypass = proxies.no_proxy ? bypass_list(*proxies.no_proxy) : std::wstring();
    return InternetHandle(::WinHttpOpen(L"lanfan-steward", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                        bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), 0));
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

    InternetHandle session = open_session(proxy_settings(environment_, request.url));
    if (!session) return sending_failed();
    InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return sending_failed();
    const std::wstring method = widen(request.method);
    InternetHandle handle(::WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               https ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return sending_failed();

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += widen(name + ": " + value + "\r\n");
    if (!headers.empty() &&
        !::WinHttpAddRequestHeaders(handle.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return sending_failed();
    }

    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
    void* body_data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    const DWORD body_size = static_cast<DWORD>(body.size());
    if (!::WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body_data, body_size, body_size, 0) ||
        !::WinHttpReceiveResponse(handle.get(), nullptr)) {
        const DWORD code = ::GetLastError();
        const std::string at = effective_url(handle.get(), request.url);
        if (code == ERROR_WINHTTP_REDIRECT_FAILED) return fail(with_url("error following redirect", at));
        return fail(with_url("error sending request", at));
    }

    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!::WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        return sending_failed();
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
        content.append(buffer, got);
    }
    response.body = std::move(content);
    return response;
}

}  // namespace lanfan
