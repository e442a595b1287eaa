#pragma once
// Requests to the account service's sign-in endpoints. A failure is typed: Network (no reply
// arrived), Server with the code INVALID_RESPONSE (an unreadable success reply), AuthRequired
// (401, 403) or Server (any other status) with the service's code and message.

#include <string>
#include <string_view>

#include "auth/auth_services.hpp"
#include "auth/service_failure.hpp"
#include "json/value.hpp"
#include "platform/http_client.hpp"

namespace lanfan {

inline constexpr std::string_view kServiceUnreachable = "无法连接岚帆账号服务：";
inline constexpr std::string_view kServiceResponseInvalid = "账号服务响应无效：";

// Posts the body (compact; object keys in ascending byte order) to
// <base>/api/account/auth/<endpoint> and gives the body of a 2xx reply, or the failure.
ServiceResult<std::string> post_auth_request(const AuthServices& services, std::string_view endpoint,
                                             const json::Value& body);

// The failure that a success body which does not read as the wanted reply turns into.
ServiceFailure invalid_response_failure(std::string_view description);

// post_auth_request, then the 2xx body read by `read` (a function taking the body text and giving
// a Result-like value); a body that does not read is the INVALID_RESPONSE failure.
template <class Reader>
auto post_auth_json(const AuthServices& services, std::string_view endpoint, const json::Value& body, Reader read)
    -> ServiceResult<typename decltype(read(std::string_view()))::value_type> {
    auto text = post_auth_request(services, endpoint, body);
    if (!text) return std::unexpected(std::move(text.error()));
    auto reply = read(std::string_view(*text));
    if (!reply) return std::unexpected(invalid_response_failure(kHttpDecodeError));
    return std::move(*reply);
}

}  // namespace lanfan
