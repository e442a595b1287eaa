#include "devservice/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lanfan::devservice {

namespace {

constexpr std::string_view kHashScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Hashes claiming more work than this are treated as malformed rather than run.
constexpr unsigned long kMaxIterations = 10'000'000;

std::string from_hex(std::string_view hex, bool& ok) {
    ok = hex.size() % 2 == 0;
    std::string out;
    if (!ok) return out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (ec != std::errc() || end != hex.data() + i + 2) {
            ok = false;
            return {};
        }
        out.push_back(static_cast<char>(value));
    }
    return out;
}

bool pbkdf2(std::string_view password, std::string_view salt, unsigned iterations, std::string& out) {
    out.assign(kHashBytes, '\0');
    if (password.size() > INT_MAX || salt.size() > INT_MAX || iterations > INT_MAX) return false;
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                             static_cast<int>(iterations), EVP_sha256(), static_cast<int>(kHashBytes),
                             reinterpret_cast<unsigned char*>(out.data())) == 1;
}

}  // namespace

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > INT_MAX) return fail("random request too large");
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return fail("the random number generator failed");
    return out;
}

Result<std::string> random_token() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    auto bytes = random_bytes(32);
    if (!bytes) return fail(bytes.error());
    std::string out;
    out.reserve(43);
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : *bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(acc >> bits) & 0x3f]);
        }
    }
    if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3f]);
    return out;
}

Result<std::string> random_code() {
    // Rejection sampling keeps the digits uniform: 4,294,000,000 is the largest multiple of
    // 1,000,000 below 2^32.
    constexpr std::uint32_t kLimit = 4'294'000'000u;
    for (;;) {
        auto bytes = random_bytes(4);
        if (!bytes) return fail(bytes.error());
        std::uint32_t n = 0;
        std::memcpy(&n, bytes->data(), 4);
        if (n >= kLimit) continue;
        std::string digits = std::to_string(n % 1'000'000u);
        return std::string(6 - digits.size(), '0') + digits;
    }
}

Result<std::string> random_uuid() {
    auto bytes = random_bytes(16);
    if (!bytes) return fail(bytes.error());
    std::string& b = *bytes;
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
    std::string hex = to_hex(b);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string sha256(std::string_view data) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0f]);
    }
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<std::string> hash_password(std::string_view password, unsigned iterations) {
    auto salt = random_bytes(kSaltBytes);
    if (!salt) return fail(salt.error());
    std::string hash;
    if (!pbkdf2(password, *salt, iterations, hash)) return fail("password hashing failed");
    return std::string(kHashScheme) + "$" + std::to_string(iterations) + "$" + to_hex(*salt) + "$" + to_hex(hash);
}

bool verify_password(std::string_view password, std::string_view stored) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = stored.find('$', start);
        parts.push_back(stored.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.size() != 4 || parts[0] != kHashScheme) return false;
    unsigned long iterations = 0;
    auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() || iterations == 0 ||
        iterations > kMaxIterations)
        return false;
    bool salt_ok = false, hash_ok = false;
    std::string salt = from_hex(parts[2], salt_ok);
    std::string expected = from_hex(parts[3], hash_ok);
    if (!salt_ok || !hash_ok || salt.empty() || expected.size() != kHashBytes) return false;
    std::string actual;
    if (!pbkdf2(password, salt, static_cast<unsigned>(iterations), actual)) return false;
    return constant_time_equal(actual, expected);
}

}  // namespace lanfan::devservice
