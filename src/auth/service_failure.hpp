#pragma once
// A failed call to the account service, kept typed (kind, code, message) until the reply leaves
// for the page; only failure_text writes the machine-readable head in front of the message.

#include <expected>
#include <string>
#include <string_view>

namespace lanfan {

enum class ServiceFailureKind {
    Local,         // on this machine (secret store, files): a plain message without a head
    Network,       // no reply arrived
    Server,        // an unreadable success reply, or a failure status
    AuthRequired,  // status 401 or 403 of a sign-in endpoint: the credentials were refused
};

struct ServiceFailure {
    ServiceFailureKind kind = ServiceFailureKind::Local;
    std::string code;     // Server and AuthRequired: the service's error code, or one of the codes below
    std::string message;  // the finished user-facing text, without any head
    friend bool operator==(const ServiceFailure&, const ServiceFailure&) = default;
};

template <class T>
using ServiceResult = std::expected<T, ServiceFailure>;

inline constexpr std::string_view kApiErrorCode = "API_ERROR";                // a failure status without an error body
inline constexpr std::string_view kInvalidResponseCode = "INVALID_RESPONSE";  // a success reply that does not read

// Shorthands for the failure side: `return fail_service(ServiceFailureKind::Network, {}, "…");`
inline std::unexpected<ServiceFailure> fail_service(ServiceFailureKind kind, std::string code, std::string message) {
    return std::unexpected<ServiceFailure>(ServiceFailure{kind, std::move(code), std::move(message)});
}
inline std::unexpected<ServiceFailure> fail_local(std::string message) {
    return fail_service(ServiceFailureKind::Local, {}, std::move(message));
}

// The text the page receives: "NETWORK:" and the message; "SERVER:" or "AUTH_REQUIRED:", the
// code, ":" and the message; a local failure is its message alone.
std::string failure_text(const ServiceFailure& failure);

}  // namespace lanfan
