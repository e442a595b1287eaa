#pragma once
// Loopback peers for the tests that talk real HTTP: the development account service as a child
// process, small in-process servers that answer exactly what a case needs (plain or TLS with a
// certificate made on the spot), and test services wired to the libcurl transport.

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.hpp"
#include "platform/http_client.hpp"
#include "testing/loopback_program.hpp"
#include "testing/test_services.hpp"

namespace lanfan::testing {

inline std::string http_base(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// The development account service program (path in LANFAN_DEVSERVICE) on a free port with an
// in-memory database, its logging sent nowhere. Stopped and reaped when the object goes away or
// by stop().
class DevServiceProcess {
public:
    explicit DevServiceProcess(std::vector<std::string> flags = {})
        : program_("LANFAN_DEVSERVICE", arguments(std::move(flags)), ChildErrors::Discard) {}

    bool running() const { return program_.port() > 0; }
    int port() const { return program_.port(); }
    std::string base_url() const { return http_base(port()); }

    // Ends the program; its port then refuses connections.
    void stop() { program_.stop(); }

    // {"refreshCalls": n, "refreshReuses": n} of the development endpoint.
    std::pair<std::uint64_t, std::uint64_t> refresh_stats() const {
        httplib::Client client("127.0.0.1", port());
        auto res = client.Get("/dev/stats");
        if (!res || res->status != 200) return {~0ull, ~0ull};
        auto value = json::parse(res->body);
        if (!value) return {~0ull, ~0ull};
        auto number = [&](std::string_view key) {
            const json::Value* v = value->find(key);
            const std::uint64_t* n = v ? v->as_uint() : nullptr;
            return n ? *n : ~0ull;
        };
        return {number("refreshCalls"), number("refreshReuses")};
    }

private:
    static std::vector<std::string> arguments(std::vector<std::string> flags) {
        std::vector<std::string> args{"--port", "0", "--db", ":memory:"};
        args.insert(args.end(), flags.begin(), flags.end());
        return args;
    }

    LoopbackProgram program_;
};

// A self-signed certificate for 127.0.0.1 (also named in its subject alternative names), made
// with a fresh P-256 key. Only its issuer is unknown to the client.
struct SelfSignedCertificate {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};

    SelfSignedCertificate() {
        key.reset(EVP_EC_gen("P-256"));
        cert.reset(X509_new());
        if (!key || !cert) return;
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert.get(), name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
            X509_add_ext(cert.get(), ext, -1);
            X509_EXTENSION_free(ext);
        }
        if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) cert.reset();
    }
    bool ok() const { return key && cert; }
};

// An httplib server (plain or TLS) listening on a free loopback port on its own thread; the test
// adds its handlers through server() before the first request. Stopped when it goes away.
class LoopbackServer {
public:
    LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}
    explicit LoopbackServer(const SelfSignedCertificate& tls)
        : server_(std::make_unique<httplib::SSLServer>(tls.cert.get(), tls.key.get())) {}
    ~LoopbackServer() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    httplib::Server& server() { return *server_; }

    // Binds to a free port and starts answering; gives the port (0 on failure).
    int start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return 0;
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() only takes effect once the accept loop runs.
        while (!server_->is_running()) std::this_thread::yield();
        return port_;
    }
    int port() const { return port_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// Test services whose requests go through the libcurl transport to `base_url`.
struct CurlTestServices : TestServices {
    explicit CurlTestServices(std::string base_url)
        : TestServices(TestOptions{.service_base_url = std::move(base_url), .real_http = true}) {}
};

}  // namespace lanfan::testing
