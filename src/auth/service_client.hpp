#pragma once
// Requests to the account service's sign-in endpoints. A failure is one text that starts with a
// machine-readable head: "NETWORK:" (no reply arrived), "SERVER:INVALID_RESPONSE:" (an unreadable
// success reply), or "AUTH_REQUIRED:<code>:" (401, 403) / "SERVER:<code>:" (any other status).

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/value.hpp"
#include "platform/http_client.hpp"
#include "platform/services.hpp"

namespace lanfan {

inline constexpr std::string_view kNetworkHead = "NETWORK:";
inline constexpr std::string_view kAuthRequiredHead = "AUTH_REQUIRED:";

// Posts the body (compact; object keys in ascending byte order) to
// <base>/api/account/auth/<endpoint> and gives the body of a 2xx reply, or the failure text.
Result<std::string> post_auth_request(const ApplicationHandle& app, std::string_view endpoint,
                                      const json::Value& body);

// The text that a success body which does not read as the wanted reply turns into.
std::string invalid_response_failure(std::string_view description);

// post_auth_request, then the 2xx body read by `read` (a function taking the body text and giving
// a Result-like value); a body that does not read is the INVALID_RESPONSE failure.
template <class Reader>
auto post_auth_json(const ApplicationHandle& app, std::string_view endpoint, const json::Value& body,
                    Reader read) -> Result<typename decltype(read(std::string_view()))::value_type> {
    auto text = post_auth_request(app, endpoint, body);
    if (!text) return fail(std::move(text.error()));
    auto reply = read(std::string_view(*text));
    if (!reply) return fail(invalid_response_failure(kHttpDecodeError));
    return std::move(*reply);
}

// The message of a failure text without its head: after "NETWORK:", or after the head word, the
// code and their two ASCII colons. A text without a head is returned as it is.
std::string failure_message(std::string_view failure);

}  // namespace lanfan
