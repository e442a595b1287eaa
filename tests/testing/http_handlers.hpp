#pragma once
// Request handlers for the loopback servers of the transport tests on every system (cpp-httplib):
// a body of a chosen size sent in pieces, and a proxy that wants Basic credentials.

#include <httplib.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace lanfan::testing {

// Answers 200 with `size` bytes of "a", with a Content-Length or in chunks, written in pieces so
// that the server never holds the whole body.
inline httplib::Server::Handler sized_body(std::size_t size, bool chunked) {
    return [size, chunked](const httplib::Request&, httplib::Response& res) {
        static const std::string block(std::size_t{1} << 16, 'a');
        auto write_from = [size](std::size_t offset, httplib::DataSink& sink) {
            return sink.write(block.data(), std::min(block.size(), size - offset));
        };
        if (!chunked && size == 0) {
            res.set_content("", "text/plain");  // a provider of no length would be read to the close
            return;
        }
        if (!chunked) {
            res.set_content_provider(size, "text/plain",
                                     [write_from](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return write_from(offset, sink);
                                     });
            return;
        }
        res.set_chunked_content_provider("text/plain", [size, write_from](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= size) {
                sink.done();
                return true;
            }
            return write_from(offset, sink);
        });
    };
}

inline std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A proxy that lets a request through only with Basic credentials for `user` and `password`:
// without them it answers 407 with a Basic challenge. Whatever form the request line takes (the
// whole address or only the path), a request let through is answered "proxied <target>".
struct BasicAuthProxy {
    std::string expected;
    std::mutex mutex;
    std::vector<std::string> seen;  // the Proxy-Authorization of each request ("" when none)

    BasicAuthProxy(const std::string& user, const std::string& password)
        : expected("Basic " + base64(user + ":" + password)) {}

    httplib::Server::Handler handler() {
        return [this](const httplib::Request& req, httplib::Response& res) {
            const std::string given = req.get_header_value("Proxy-Authorization");
            {
                std::lock_guard lock(mutex);
                seen.push_back(given);
            }
            if (given != expected) {
                res.status = 407;
                res.set_header("Proxy-Authenticate", "Basic realm=\"loopback\"");
                res.set_content("credentials needed", "text/plain");
                return;
            }
            res.set_content("proxied " + req.target, "text/plain");
        };
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

}  // namespace lanfan::testing
