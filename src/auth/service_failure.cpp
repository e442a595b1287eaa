#include "auth/service_failure.hpp"

namespace lanfan {
namespace {

constexpr std::string_view kNetworkHead = "NETWORK:";
constexpr std::string_view kServerHead = "SERVER:";
constexpr std::string_view kAuthRequiredHead = "AUTH_REQUIRED:";

}  // namespace

std::string failure_text(const ServiceFailure& failure) {
    std::string out;
    switch (failure.kind) {
        case ServiceFailureKind::Local:
            return failure.message;
        case ServiceFailureKind::Network:
            out = kNetworkHead;
            break;
        case ServiceFailureKind::Server:
            out = kServerHead;
            out.append(failure.code).append(":");
            break;
        case ServiceFailureKind::AuthRequired:
            out = kAuthRequiredHead;
            out.append(failure.code).append(":");
            break;
    }
    out += failure.message;
    return out;
}

}  // namespace lanfan
