#include "auth/service_client.hpp"

#include "auth/records.hpp"
#include "json/writer.hpp"

namespace lanfan {

std::string invalid_response_failure(std::string_view description) {
    return "SERVER:INVALID_RESPONSE:账号服务响应无效：" + std::string(description);
}

Result<std::string> post_auth_request(const ApplicationHandle& app, std::string_view endpoint,
                                      const json::Value& body) {
    const Services& services = app.services();
    HttpRequest request;
    request.method = "POST";
    request.url = services.service_base_url + "/api/account/auth/" + std::string(endpoint);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::to_compact(body);

    auto response = services.http->send(request);
    if (!response) return fail("NETWORK:无法连接岚帆账号服务：" + response.error());

    if (response->status >= 200 && response->status <= 299) {
        if (!response->body) return fail(invalid_response_failure(response->body.error()));
        return std::move(*response->body);
    }

    std::string code = "API_ERROR";
    std::string message = "账号服务返回错误（" + std::to_string(response->status) + "）。";
    if (response->body) {
        auto error_body = deserialize_api_error_body(*response->body);
        if (error_body && error_body->error) {
            code = error_body->error->code;
            message = error_body->error->message;
        }
    }
    const bool auth_required = response->status == 401 || response->status == 403;
    return fail((auth_required ? "AUTH_REQUIRED:" : "SERVER:") + code + ":" + message);
}

std::string failure_message(std::string_view failure) {
    if (failure.starts_with(kNetworkHead)) return std::string(failure.substr(kNetworkHead.size()));
    const bool has_head = failure.starts_with("SERVER:") || failure.starts_with(kAuthRequiredHead);
    if (!has_head) return std::string(failure);
    const std::size_t first = failure.find(':');
    const std::size_t second = failure.find(':', first + 1);
    if (second == std::string_view::npos) return std::string(failure);
    return std::string(failure.substr(second + 1));
}

}  // namespace lanfan
