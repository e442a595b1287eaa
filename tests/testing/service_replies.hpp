#pragma once
// Texts of the account service and of the page's status that several sign-in tests share.

namespace lanfan::testing {

// The service's reply to a sign-in, register or renewal: a "pro" user on device "dev-9".
inline constexpr const char* kAuthReply =
    R"({"user":{"id":"user-0123456789abcdef","email":"me@example.com","plan":"pro"},)"
    R"("device":{"id":"dev-9","name":"Service Name"},"accessToken":"a2","refreshToken":"r2",)"
    R"("accessExpiresAt":1700000900,"refreshExpiresAt":1702592000,"offlineUntil":1700604800})";

// The status body the page gets when nobody is signed in.
inline constexpr const char* kSignedOutBody =
    R"({"authenticated":false,"offline":false,"user":null,"deviceName":null,"offlineUntil":null,"message":null})";

}  // namespace lanfan::testing
