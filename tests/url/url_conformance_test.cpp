// The URL Standard's own conformance data (web-platform-tests): every case of urltestdata.json
// and toascii.json must give the expected result.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

using lanfan::url::Url;

// ---- A small JSON reader, enough for the test data files ----

struct Json {
    // text holds a string's decoded UTF-8, a number's literal characters, or "true"/"false" for
    // Bool; Null leaves it empty. items fill only for Array and members only for Object.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // Returns nullptr when the key is absent, so callers must check before reading keys a case may
    // omit; the pointer lives as long as this Json.
    const Json* get(const std::string& key) const {
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }
};

// Reads the whole text by recursive descent, keeping one position pos_ into s_; malformed input
// throws std::runtime_error rather than giving a partial value.
class JsonReader {
public:
    explicit JsonReader(std::string text) : s_(std::move(text)) {}

    // After the top value only whitespace may remain; for example "[1] x" throws "trailing
    // characters".
    Json read() {
        Json v = value();
        skip_space();
        if (pos_ != s_.size()) throw std::runtime_error("trailing characters");
        return v;
    }

private:
    void skip_space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
    }
    // Skips whitespace before looking, so every caller sees the next significant character; the
    // end of text throws instead of giving a sentinel.
    char peek() {
        skip_space();
        if (pos_ >= s_.size()) throw std::runtime_error("unexpected end");
        return s_[pos_];
    }
    // Consumes c or throws naming the character that was wanted.
    void expect(char c) {
        if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
        ++pos_;
    }
    // Chooses the kind from the first significant character: brace, bracket or quote, then the
    // literals null, true and false, and anything else is read as a number.
    Json value() {
        Json v;
        char c = peek();
        if (c == '{') {
            v.kind = Json::Object;
            ++pos_;
            // The empty object is handled before the loop, because the loop demands a key first.
            if (peek() == '}') {
                ++pos_;
                return v;
            }
            while (true) {
                std::string key = string();
                expect(':');
                // A repeated key overwrites the earlier value, as std::map assignment does.
                v.members[key] = value();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++pos_;
            if (peek() == ']') {
                ++pos_;
                return v;
            }
            while (true) {
                v.items.push_back(value());
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            v.text = string();
            return v;
        }
        // null returns v untouched: kind Null with empty text.
        if (s_.compare(pos_, 4, "null") == 0) {
            pos_ += 4;
            return v;
        }
        if (s_.compare(pos_, 4, "true") == 0 || s_.compare(pos_, 5, "false") == 0) {
            v.kind = Json::Bool;
            // The Bool keeps its spelling as text, which is what check_url_case compares with
            // "true".
            v.text = s_[pos_] == 't' ? "true" : "false";
            pos_ += s_[pos_] == 't' ? 4 : 5;
            return v;
        }
        // A number is any run of sign, digit, point and exponent characters, kept as text and
        // never converted; "-1.5e3" stays "-1.5e3".
        v.kind = Json::Number;
        while (pos_ < s_.size() && std::string_view("+-.0123456789eE").find(s_[pos_]) != std::string_view::npos) {
            v.text += s_[pos_++];
        }
        // No such character means the value matches no kind at all.
        if (v.text.empty()) throw std::runtime_error("bad value");
        return v;
    }
    unsigned hex4() {
        if (pos_ + 4 > s_.size()) throw std::runtime_error("bad escape");
        unsigned v = static_cast<unsigned>(std::stoul(s_.substr(pos_, 4), nullptr, 16));
        pos_ += 4;
        return v;
    }
    // Writes cp as one to four UTF-8 bytes chosen by its range. Example: U+00E9 gives
    // 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Strings become UTF-8; a lone surrogate becomes U+FFFD, as a browser turns it into a
    // USVString before parsing.
    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (pos_ >= s_.size()) throw std::runtime_error("unterminated string");
            char c = s_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    unsigned cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(pos_, 2, "\\u") == 0) {
                        std::size_t save = pos_;
                        pos_ += 2;
                        unsigned low = hex4();
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // Not a low surrogate: rewind so that escape is read on its own in the
                            // next round, and the high surrogate falls to the replacement below.
                            pos_ = save;
                        }
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    put_utf8(out, cp);
                    break;
                }
                default: out += e; break;
            }
        }
    }

    std::string s_;
    std::size_t pos_ = 0;
};

// LANFAN_TESTDATA names the data directory; otherwise the path is relative to the working
// directory. A slash is appended so file names can be joined directly.
std::string data_dir() {
    const char* env = std::getenv("LANFAN_TESTDATA");
    return std::string(env != nullptr ? env : "tests/url/data") + "/";
}

// Binary mode keeps the bytes as written; an open or parse failure throws, which fails the calling
// test.
Json load(const std::string& name) {
    std::ifstream in(data_dir() + name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + data_dir() + name + " (set LANFAN_TESTDATA)");
    std::stringstream ss;
    ss << in.rdbuf();
    return JsonReader(ss.str()).read();
}

// Quotes s for failure messages, writing control bytes and DEL as \xNN so each message stays on
// one line; a line feed prints as \x0A. Bytes from 0x80 up pass through.
std::string show(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Collects every failing case instead of stopping at the first, so one run reports them all.
struct Tally {
    int passed = 0;
    std::vector<std::string> failures;
};

// Checks one urltestdata.json case, which must have an input. A string base is parsed first, and a
// base that itself fails to parse counts as a failure of the case; any other base value means no
// base.
void check_url_case(const Json& c, Tally& tally) {
    const std::string& input = c.get("input")->text;
    const Json* base_json = c.get("base");
    std::optional<Url> base;
    if (base_json != nullptr && base_json->kind == Json::String) {
        base = lanfan::url::parse(base_json->text);
        if (!base) {
            tally.failures.push_back("base does not parse: " + show(base_json->text));
            return;
        }
    }
    auto url = lanfan::url::parse(input, base ? &*base : nullptr);
    const Json* failure = c.get("failure");
    // failure is a Bool whose text is "true" or "false", so an absent key and false both mean the
    // parse must succeed.
    bool expect_failure = failure != nullptr && failure->text == "true";
    std::string where = show(input) + (base ? " against " + show(base->href()) : std::string());

    std::string problem;
    if (expect_failure) {
        if (url) problem = "expected failure, got " + show(url->href());
    } else if (!url) {
        // A case that should succeed is expected to carry href.
        problem = "failed, expected " + show(c.get("href")->text);
    } else {
        // Each getter is compared only when the case names that field, so cases with partial
        // expectations still check what they give; all mismatches are joined into one problem.
        const std::pair<const char*, std::string_view> fields[] = {
            {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
            {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
            {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
            {"hash", url->hash()},
        };
        for (const auto& [name, got] : fields) {
            const Json* want = c.get(name);
            if (want != nullptr && want->text != got) {
                problem += std::string(name) + " " + show(got) + " != expected " + show(want->text) + "; ";
            }
        }
        // origin is checked apart from the table because its getter returns a different type and
        // not every case lists it.
        if (const Json* want = c.get("origin"); want != nullptr && want->text != url->origin()) {
            problem += "origin " + show(url->origin()) + " != expected " + show(want->text) + "; ";
        }
    }
    if (problem.empty()) {
        ++tally.passed;
    } else {
        tally.failures.push_back(where + ": " + problem);
    }
}

// One indented line per failure, for the assertion message.
std::string summary(const Tally& t) {
    std::string out;
    for (const auto& f : t.failures) out += "  " + f + "\n";
    return out;
}

TEST(UrlConformance, UrlTestDataAllCasesPass) {
    Json data = load("urltestdata.json");
    Tally tally;
    // Entries that are not objects are skipped.
    for (const Json& c : data.items) {
        if (c.kind == Json::Object) check_url_case(c, tally);
    }
    std::cout << "urltestdata.json: " << tally.passed << " passed, " << tally.failures.size() << " failed\n";
    EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " failing cases:\n" << summary(tally);
    // Guards against a data file that loads but yields no checked cases, which would otherwise
    // pass with no failures.
    EXPECT_GT(tally.passed, 0);
}

// toascii.json: each input as a domain, and as the host of an https URL (where the
// expected failure is a parse failure).
TEST(UrlConformance, ToAsciiAllCasesPass) {
    Json data = load("toascii.json");
    Tally tally;
    for (const Json& c : data.items) {
        if (c.kind != Json::Object) continue;
        const std::string& input = c.get("input")->text;
        const Json* output = c.get("output");
        std::string problem;

        auto host = lanfan::url::parse_host(input);
        // A null output means the input must be refused, both as a host and inside a URL.
        if (output->kind == Json::Null) {
            if (host) problem += "host " + show(*host) + " where failure expected; ";
        } else if (!host || *host != output->text) {
            problem += "host " + (host ? show(*host) : std::string("failure")) + " != " + show(output->text) + "; ";
        }

        // The same input as the host of a URL must give the same hostname and leave the path "/x",
        // so a character that ended the host early shows up as a changed path.
        auto url = lanfan::url::parse("https://" + input + "/x");
        if (output->kind == Json::Null) {
            if (url) problem += "URL " + show(url->href()) + " where failure expected; ";
        } else if (!url || url->hostname() != output->text || url->pathname() != "/x") {
            problem += "URL " + (url ? show(url->href()) : std::string("failure")) + "; ";
        }

        if (problem.empty()) {
            ++tally.passed;
        } else {
            tally.failures.push_back(show(input) + ": " + problem);
        }
    }
    std::cout << "toascii.json: " << tally.passed << " passed, " << tally.failures.size() << " failed\n";
    EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " failing cases:\n" << summary(tally);
    EXPECT_GT(tally.passed, 0);
}

// IdnaTestV2.json through the host parser (a URL cannot carry inputs holding "?" or "/").
TEST(UrlConformance, IdnaTestV2AllCasesPass) {
    Json data = load("IdnaTestV2.json");
    Tally tally;
    for (const Json& c : data.items) {
        if (c.kind != Json::Object) continue;
        const std::string& input = c.get("input")->text;
        const Json* output = c.get("output");
        auto host = lanfan::url::parse_host(input);
        // The URL Standard refuses the empty domain that ToASCII itself lets through.
        bool want_failure = output->kind == Json::Null || output->text.empty();
        // Success needs the exact host text; an expected "xn--zca" passes only when parse_host
        // gives exactly "xn--zca".
        bool ok = want_failure ? !host : (host && *host == output->text);
        if (ok) {
            ++tally.passed;
        } else {
            tally.failures.push_back(show(input) + ": " + (host ? show(*host) : std::string("failure")) +
                                     ", expected " +
                                     (want_failure ? std::string("failure") : show(output->text)));
        }
    }
    std::cout << "IdnaTestV2.json: " << tally.passed << " passed, " << tally.failures.size() << " failed\n";
    EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " failing cases:\n" << summary(tally);
}

}  // namespace
