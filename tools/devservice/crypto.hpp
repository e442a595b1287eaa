#pragma once
// Secrets of the development account service: random tokens and codes, token digests and
// password hashes. Everything random comes from OpenSSL's CSPRNG.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lanfan::devservice {

// PBKDF2-HMAC-SHA256 work factor of newly hashed passwords. Stored hashes carry their own count.
inline constexpr unsigned kPasswordIterations = 210'000;

// `count` random bytes.
Result<std::string> random_bytes(std::size_t count);

// A bearer or refresh token: 32 random bytes in unpadded base64url (43 characters).
Result<std::string> random_token();

// A six-digit verification code, each of the 1,000,000 values equally likely.
Result<std::string> random_code();

// A random version-4 UUID, 36 lower-case hyphenated characters.
Result<std::string> random_uuid();

// The raw 32-byte SHA-256 digest. Tokens and codes are stored only as digests.
std::string sha256(std::string_view data);

// Lower-case hexadecimal form of bytes.
std::string to_hex(std::string_view bytes);

// Compares two byte strings in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

// PBKDF2-HMAC-SHA256 (RFC 8018) giving a 32-byte key (one block, T1). The HMAC pad states are
// computed once and copied for each of the `iterations` (at least 1) rounds, rather than keying
// an HMAC per round through the generic interface, which allocates every time.
std::string pbkdf2_sha256(std::string_view password, std::string_view salt, unsigned iterations);

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" with a fresh 16-byte salt.
Result<std::string> hash_password(std::string_view password, unsigned iterations = kPasswordIterations);

// Whether `password` matches a hash made by hash_password; false for a malformed hash.
bool verify_password(std::string_view password, std::string_view stored);

}  // namespace lanfan::devservice
