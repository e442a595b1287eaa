#include "auth/service_client.hpp"

#include "auth/records.hpp"
#include "json/writer.hpp"

namespace lanfan {

ServiceFailure invalid_response_failure(std::string_view description) {
    return ServiceFailure{ServiceFailureKind::Server, std::string(kInvalidResponseCode),
                          std::string(kServiceResponseInvalid) + std::string(description)};
}

ServiceResult<std::string> post_auth_request(const AuthServices& services, std::string_view endpoint,
                                             const json::Value& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = services.service_base_url + "/api/account/auth/" + std::string(endpoint);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::to_compact(body);

    auto response = services.http.send(request);
    if (!response) {
        return fail_service(ServiceFailureKind::Network, {}, std::string(kServiceUnreachable) + response.error());
    }

    if (response->status >= 200 && response->status <= 299) {
        if (!response->body) return std::unexpected(invalid_response_failure(response->body.error()));
        return std::move(*response->body);
    }

    std::string code(kApiErrorCode);
    std::string message = "账号服务返回错误（" + std::to_string(response->status) + "）。";
    if (response->body) {
        auto error_body = deserialize_api_error_body(*response->body);
        if (error_body && error_body->error) {
            code = error_body->error->code;
            message = error_body->error->message;
        }
    }
    const bool auth_required = response->status == 401 || response->status == 403;
    return fail_service(auth_required ? ServiceFailureKind::AuthRequired : ServiceFailureKind::Server, std::move(code),
                        std::move(message));
}

}  // namespace lanfan
