#pragma once
// Sign-in state with token refresh and offline grace, and the sign-in page commands. Each returns
// the page reply as JSON text, or the message (sign-in requests keep their failure heads).

#include <chrono>
#include <string>
#include <string_view>

#include "auth/auth_services.hpp"
#include "auth/replies.hpp"
#include "base/result.hpp"

namespace lanfan {

inline constexpr std::string_view kOfflineMessage = "认证服务器暂时不可用，正在使用7天离线宽限。";

// Who is signed in; renews the tokens when the access token expires within 30 seconds.
// Only tasks call it: a refresh holds the session lock across its request.
Result<AuthStatus> resolve_auth_status(const AuthServices& services);

Result<std::string> auth_status_command(const AuthServices& services);
Result<std::string> register_command(const AuthServices& services, std::string_view email, std::string_view password);
Result<std::string> login_command(const AuthServices& services, std::string_view email, std::string_view password);
Result<std::string> verify_email_command(const AuthServices& services, std::string_view email, std::string_view code);
Result<std::string> forgot_password_command(const AuthServices& services, std::string_view email);
Result<std::string> reset_password_command(const AuthServices& services, std::string_view email,
                                           std::string_view code, std::string_view password);
Result<std::string> logout_command(const AuthServices& services);

// How long the program, as it ends, waits for sign-out requests still on their way to the service.
inline constexpr std::chrono::seconds kSignOutRequestsWaitAtExit{3};

// Waits until every sign-out request that logout_command sent in the background has ended, for at
// most `bound`. True when none is left.
bool wait_for_sign_out_requests(const AuthServices& services, std::chrono::steady_clock::duration bound);

}  // namespace lanfan
