#include "auth/replies.hpp"

#include "json/writer.hpp"

namespace lanfan {
namespace {

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_optional_text(std::string& out, const std::optional<std::string>& text) {
    if (text) json::write_string(out, *text);
    else out += "null";
}

}  // namespace

std::string auth_status_ipc_body(AuthStatus status) {
    std::string out;
    out.reserve(256);
    out += "{\"authenticated\":";
    write_bool(out, status.authenticated);
    out += ",\"offline\":";
    write_bool(out, status.offline);
    out += ",\"user\":";
    if (status.user) serialize_auth_user(out, *status.user);
    else out += "null";
    out += ",\"deviceName\":";
    write_optional_text(out, status.device_name);
    out += ",\"offlineUntil\":";
    if (status.offline_until) json::write_uint(out, *status.offline_until);
    else out += "null";
    out += ",\"message\":";
    write_optional_text(out, status.message);
    out += '}';
    return out;
}

std::string registration_reply_ipc_body(RegistrationReply reply) {
    std::string out = "{\"verificationRequired\":";
    write_bool(out, reply.verification_required);
    out += ",\"devCode\":";
    write_optional_text(out, reply.dev_code);
    out += '}';
    return out;
}

std::string generic_reply_ipc_body(GenericReply reply) {
    std::string out = "{\"message\":";
    write_optional_text(out, reply.message);
    out += ",\"devCode\":";
    write_optional_text(out, reply.dev_code);
    out += '}';
    return out;
}

}  // namespace lanfan
