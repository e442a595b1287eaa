#include "devservice/crypto.hpp"

// pbkdf2_sha256() runs on the SHA-256 block functions directly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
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

// HMAC-SHA256 with the key's inner and outer pad states computed once.
class HmacSha256 {
public:
    explicit HmacSha256(std::string_view key) {
        unsigned char block[SHA256_CBLOCK] = {};
        if (key.size() > SHA256_CBLOCK)
            SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block);
        else
            std::memcpy(block, key.data(), key.size());
        unsigned char pad[SHA256_CBLOCK];
        for (std::size_t i = 0; i < SHA256_CBLOCK; ++i) pad[i] = block[i] ^ 0x36;
        SHA256_Init(&inner_);
        SHA256_Update(&inner_, pad, sizeof pad);
        for (std::size_t i = 0; i < SHA256_CBLOCK; ++i) pad[i] = block[i] ^ 0x5c;
        SHA256_Init(&outer_);
        SHA256_Update(&outer_, pad, sizeof pad);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~HmacSha256() {
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    // out = HMAC(key, first || second)
    void mac(const unsigned char* first, std::size_t first_size, const unsigned char* second, std::size_t second_size,
             unsigned char out[SHA256_DIGEST_LENGTH]) const {
        SHA256_CTX ctx = inner_;
        SHA256_Update(&ctx, first, first_size);
        if (second_size) SHA256_Update(&ctx, second, second_size);
        unsigned char inner_digest[SHA256_DIGEST_LENGTH];
        SHA256_Final(inner_digest, &ctx);
        ctx = outer_;
        SHA256_Update(&ctx, inner_digest, sizeof inner_digest);
        SHA256_Final(out, &ctx);
    }

private:
    SHA256_CTX inner_;
    SHA256_CTX outer_;
};

}  // namespace

std::string pbkdf2_sha256(std::string_view password, std::string_view salt, unsigned iterations) {
    static_assert(kHashBytes == SHA256_DIGEST_LENGTH);
    HmacSha256 hmac(password);
    const unsigned char block_index[4] = {0, 0, 0, 1};
    unsigned char u[SHA256_DIGEST_LENGTH];
    hmac.mac(reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), block_index, sizeof block_index, u);
    unsigned char t[SHA256_DIGEST_LENGTH];
    std::memcpy(t, u, sizeof t);
    for (unsigned i = 1; i < iterations; ++i) {
        hmac.mac(u, sizeof u, nullptr, 0, u);
        for (std::size_t j = 0; j < sizeof t; ++j) t[j] ^= u[j];
    }
    std::string out(reinterpret_cast<const char*>(t), sizeof t);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    return out;
}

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
    if (iterations == 0) return fail("password hashing needs at least one iteration");
    std::string hash = pbkdf2_sha256(password, *salt, iterations);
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
    return constant_time_equal(pbkdf2_sha256(password, salt, static_cast<unsigned>(iterations)), expected);
}

}  // namespace lanfan::devservice
