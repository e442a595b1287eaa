// The development account service in-process, over real HTTP on loopback, with a settable clock.

#include "devservice/routes.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/clock.hpp"
#include "devservice/store.hpp"
#include "devservice/text_shape.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "testing/latch.hpp"
#include "testing/temp_dir.hpp"

namespace lanfan::devservice {
namespace {

constexpr std::int64_t kStart = 1'700'000'000;
constexpr std::uint64_t kDay = 24 * 3600;

// One service on a free loopback port, stopped when the object goes away.
class RunningService {
public:
    RunningService(const std::string& db, const Clock& clock, ServiceConfig config = {}) {
        store_ = Store::open(db).value();
        service_ = std::make_unique<AccountService>(*store_, clock, config);
        service_->install(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0) << "no free loopback port";
        if (port_ <= 0) return;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only ends a server that is already running.
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~RunningService() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    ServiceStats stats() const { return service_->stats(); }

private:
    std::unique_ptr<Store> store_;
    std::unique_ptr<AccountService> service_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

struct Reply {
    int status = 0;
    std::string raw;
    json::Value body;  // null when the body is not JSON

    const json::Value& at(std::string_view key) const {
        static const json::Value none;
        const json::Value* v = body.find(key);
        return v ? *v : none;
    }
    std::string text(std::string_view key) const {
        const std::string* s = at(key).as_string();
        return s ? *s : std::string("<not a string>");
    }
    std::uint64_t time(std::string_view key) const {
        const std::uint64_t* n = at(key).as_uint();
        return n ? *n : 0;
    }
    std::string error_code() const {
        const json::Value* e = body.find("error");
        const json::Value* c = e ? e->find("code") : nullptr;
        return c && c->as_string() ? *c->as_string() : std::string("<no error code>");
    }
    std::string error_message() const {
        const json::Value* e = body.find("error");
        const json::Value* m = e ? e->find("message") : nullptr;
        return m && m->as_string() ? *m->as_string() : std::string();
    }
};

json::Value parse_or_null(const std::string& text) {
    auto v = json::parse(text);
    return v ? *v : json::Value();
}

Reply to_reply(const httplib::Result& r) {
    if (!r) return {-1, "transport failure: " + httplib::to_string(r.error()), {}};
    return {r->status, r->body, parse_or_null(r->body)};
}

class ServiceTest : public ::testing::Test {
protected:
    explicit ServiceTest(ServiceConfig config = {}) : config_(config) { clock_.set_secs(kStart); }

    void SetUp() override {
        service_ = std::make_unique<RunningService>(":memory:", clock_, config_);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    }

    Reply post(const std::string& endpoint, const std::string& body) {
        return to_reply(client_->Post("/api/account/auth/" + endpoint, body, "application/json"));
    }
    Reply get_list(const std::string& token) {
        return to_reply(client_->Get("/api/account/sync", {{"Authorization", "Bearer " + token}}));
    }
    Reply put_list(const std::string& token, const std::string& body) {
        return to_reply(
            client_->Put("/api/account/sync", {{"Authorization", "Bearer " + token}}, body, "application/json"));
    }
    Reply dev_stats() { return to_reply(client_->Get("/dev/stats")); }

    static std::string credentials(const std::string& email, const std::string& password) {
        return json::to_compact(json::Value(json::Object{{"email", email}, {"password", password}}));
    }
    static std::string sign_in(const std::string& email, const std::string& password, const std::string& device) {
        return json::to_compact(json::Value(json::Object{
            {"email", email}, {"password", password}, {"deviceKey", device}, {"deviceName", "PC " + device}}));
    }
    static std::string verification(const std::string& email, const std::string& code, const std::string& device) {
        return json::to_compact(json::Value(
            json::Object{{"email", email}, {"code", code}, {"deviceKey", device}, {"deviceName", "PC " + device}}));
    }
    static std::string refresh_body(const std::string& token, const std::string& device) {
        return json::to_compact(json::Value(json::Object{{"deviceKey", device}, {"refreshToken", token}}));
    }

    // Registers and verifies a user; gives the AuthReply of the verification.
    Reply signed_up(const std::string& email, const std::string& password = "password-1",
                    const std::string& device = "device-key-0001") {
        Reply reg = post("register", credentials(email, password));
        EXPECT_EQ(reg.status, 200) << reg.raw;
        Reply auth = post("verify-email", verification(email, reg.text("devCode"), device));
        EXPECT_EQ(auth.status, 200) << auth.raw;
        return auth;
    }

    ManualClock clock_;
    ServiceConfig config_;
    std::unique_ptr<RunningService> service_;
    std::unique_ptr<httplib::Client> client_;
};

std::string account(const std::string& id, const std::string& label, std::uint64_t updated_at,
                    std::optional<std::uint64_t> deleted_at = std::nullopt) {
    json::Object o{{"id", id},
                   {"platform", "douyin"},
                   {"label", label},
                   {"browser", "edge"},
                   {"customName", nullptr},
                   {"customLoginUrl", nullptr},
                   {"customWorkspaceUrl", nullptr},
                   {"createdAt", std::uint64_t{100}},
                   {"updatedAt", updated_at},
                   {"deletedAt", deleted_at ? json::Value(*deleted_at) : json::Value()},
                   {"lastOpenedAt", nullptr}};
    return json::to_compact(json::Value(std::move(o)));
}

std::string upload(const std::vector<std::string>& records) {
    std::string out = "{\"accounts\":[";
    for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
    return out + "]}";
}

// "id:label" of each record of a SyncReply, in order.
std::vector<std::string> ids_and_labels(const Reply& reply) {
    std::vector<std::string> out;
    const json::Value* list = reply.body.find("accounts");
    if (!list || !list->as_array()) return {"<no accounts array>"};
    for (const json::Value& a : *list->as_array())
        out.push_back(*a.find("id")->as_string() + ":" + *a.find("label")->as_string());
    return out;
}

TEST_F(ServiceTest, RegisterVerifyLoginSyncRefreshLogout) {
    // Registration hands out a development code; the address is not usable before it is verified.
    Reply reg = post("register", credentials("Mia@Example.com", "password-1"));
    ASSERT_EQ(reg.status, 200) << reg.raw;
    EXPECT_EQ(reg.at("verificationRequired"), json::Value(true));
    EXPECT_TRUE(has_shape(reg.text("devCode"), "######")) << reg.raw;

    Reply early = post("login", sign_in("Mia@Example.com", "password-1", "device-key-0001"));
    EXPECT_EQ(early.status, 403);
    EXPECT_EQ(early.error_code(), "EMAIL_NOT_VERIFIED");
    EXPECT_FALSE(early.error_message().empty());

    std::string wrong = reg.text("devCode") == "000000" ? "000001" : "000000";
    Reply bad = post("verify-email", verification("Mia@Example.com", wrong, "device-key-0001"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.error_code(), "INVALID_CODE");

    // Verification signs the device in.
    Reply first = post("verify-email", verification("Mia@Example.com", reg.text("devCode"), "device-key-0001"));
    ASSERT_EQ(first.status, 200) << first.raw;
    const json::Value& user = first.at("user");
    EXPECT_EQ(*user.find("email"), json::Value("Mia@Example.com"));
    EXPECT_EQ(*user.find("plan"), json::Value("free"));
    const std::string user_id = *user.find("id")->as_string();
    EXPECT_TRUE(has_shape(user_id, "%%%%%%%%-%%%%-%%%%-%%%%-%%%%%%%%%%%%")) << user_id;
    EXPECT_EQ(*first.at("device").find("name"), json::Value("PC device-key-0001"));
    EXPECT_EQ(first.time("accessExpiresAt"), kStart + 900);
    EXPECT_EQ(first.time("refreshExpiresAt"), kStart + 30 * kDay);
    EXPECT_EQ(first.time("offlineUntil"), kStart + 7 * kDay);
    const std::string access = first.text("accessToken");
    const std::string refresh = first.text("refreshToken");
    EXPECT_GE(access.size(), 32u);
    EXPECT_NE(access, refresh);

    // The list starts empty; an upload is kept and answered in its order.
    Reply empty = get_list(access);
    ASSERT_EQ(empty.status, 200) << empty.raw;
    EXPECT_EQ(empty.raw, R"({"accounts":[]})");
    Reply put = put_list(access, upload({account("b-1", "Second", 10), account("a-1", "First", 10)}));
    ASSERT_EQ(put.status, 200) << put.raw;
    EXPECT_EQ(ids_and_labels(put), (std::vector<std::string>{"b-1:Second", "a-1:First"}));
    EXPECT_EQ(get_list(access).raw, put.raw);

    // A second sign-in, on another device, by the address in other letter case.
    Reply second = post("login", sign_in("mia@example.COM", "password-1", "device-key-0002"));
    ASSERT_EQ(second.status, 200) << second.raw;
    EXPECT_EQ(*second.at("user").find("id"), json::Value(user_id));
    EXPECT_NE(*second.at("device").find("id"), *first.at("device").find("id"));
    EXPECT_EQ(get_list(second.text("accessToken")).raw, put.raw);
    // The same device key keeps its service id.
    Reply again = post("login", sign_in("mia@example.com", "password-1", "device-key-0001"));
    EXPECT_EQ(*again.at("device").find("id"), *first.at("device").find("id"));

    // Refresh rotates both tokens and grants the grace from the time of the refresh.
    clock_.set_secs(kStart + 1000);
    Reply renewed = post("refresh", refresh_body(refresh, "device-key-0001"));
    ASSERT_EQ(renewed.status, 200) << renewed.raw;
    EXPECT_EQ(renewed.time("accessExpiresAt"), kStart + 1000 + 900);
    EXPECT_EQ(renewed.time("offlineUntil"), kStart + 1000 + 7 * kDay);
    EXPECT_NE(renewed.text("refreshToken"), refresh);
    EXPECT_NE(renewed.text("accessToken"), access);
    EXPECT_EQ(get_list(renewed.text("accessToken")).status, 200);

    // The rotated token works once: presented again it is refused, and the session it belonged
    // to ends, the token that replaced it included. Other sessions go on.
    Reply reused = post("refresh", refresh_body(refresh, "device-key-0001"));
    EXPECT_EQ(reused.status, 401);
    EXPECT_EQ(reused.error_code(), "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(post("refresh", refresh_body(renewed.text("refreshToken"), "device-key-0001")).status, 401);
    EXPECT_EQ(get_list(renewed.text("accessToken")).status, 401);
    EXPECT_EQ(dev_stats().raw, R"({"refreshCalls":3,"refreshReuses":1})");

    // Logout ends its session only.
    Reply out = post("logout", json::to_compact(json::Value(json::Object{{"refreshToken", second.text("refreshToken")}})));
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.raw, "null");
    EXPECT_EQ(post("refresh", refresh_body(second.text("refreshToken"), "device-key-0002")).status, 401);
    EXPECT_EQ(get_list(second.text("accessToken")).status, 401);
    EXPECT_EQ(post("refresh", refresh_body(again.text("refreshToken"), "device-key-0001")).status, 200);
    EXPECT_EQ(dev_stats().raw, R"({"refreshCalls":5,"refreshReuses":1})");
}

TEST_F(ServiceTest, RefusesBadCredentialsCodesAndTokens) {
    Reply auth = signed_up("ann@example.com");
    const std::string refresh = auth.text("refreshToken");
    struct Case {
        const char* what;
        std::string endpoint;
        std::string body;
        int status;
        const char* code;
    };
    const Case cases[] = {
        {"wrong password", "login", sign_in("ann@example.com", "password-2", "k-1"), 401, "INVALID_CREDENTIALS"},
        {"unknown address", "login", sign_in("bob@example.com", "password-1", "k-1"), 401, "INVALID_CREDENTIALS"},
        {"empty password", "login", sign_in("ann@example.com", "", "k-1"), 401, "INVALID_CREDENTIALS"},
        {"verified address again", "register", credentials("ANN@example.com", "password-9"), 409, "EMAIL_TAKEN"},
        {"password of 7", "register", credentials("new@example.com", "1234567"), 400, "INVALID_PASSWORD"},
        {"password of 129", "register", credentials("new@example.com", std::string(129, 'x')), 400,
         "INVALID_PASSWORD"},
        {"address without @", "register", credentials("new.example.com", "password-1"), 400, "INVALID_EMAIL"},
        {"address with a space", "register", credentials("new @example.com", "password-1"), 400, "INVALID_EMAIL"},
        {"code for an unknown address", "verify-email", verification("who@example.com", "123456", "k-1"), 400,
         "INVALID_CODE"},
        {"code after verification", "verify-email", verification("ann@example.com", "123456", "k-1"), 400,
         "INVALID_CODE"},
        {"reset without a pending code", "reset-password",
         json::to_compact(json::Value(
             json::Object{{"email", "ann@example.com"}, {"code", "123456"}, {"password", "password-3"}})),
         400, "INVALID_CODE"},
        {"unknown refresh token", "refresh", refresh_body("not-a-token", "device-key-0001"), 401,
         "INVALID_REFRESH_TOKEN"},
        {"refresh token of another device", "refresh", refresh_body(refresh, "device-key-0002"), 401,
         "INVALID_REFRESH_TOKEN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = post(c.endpoint, c.body);
        EXPECT_EQ(r.status, c.status) << r.raw;
        EXPECT_EQ(r.error_code(), c.code) << r.raw;
        EXPECT_FALSE(r.error_message().empty());
    }
    // Neither the mismatched device nor the unknown token used the real token up.
    EXPECT_EQ(post("refresh", refresh_body(refresh, "device-key-0001")).status, 200);
    EXPECT_EQ(service_->stats().refresh_reuses, 0u);
    // 128 characters counted as characters, not bytes, are accepted.
    std::string long_password;
    for (int i = 0; i < 128; ++i) long_password += "密";
    EXPECT_EQ(post("register", credentials("long@example.com", long_password)).status, 200);
}

TEST_F(ServiceTest, MalformedRequestsGet400WithErrorBody) {
    const std::string access = signed_up("cal@example.com").text("accessToken");
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"empty body", ""},
        {"cut off", R"({"email":"a@b.c")"},
        {"not JSON", "email=a@b.c&password=x"},
        {"array", R"(["a@b.c","password-1"])"},
        {"null", "null"},
        {"string", R"("a@b.c")"},
        {"trailing text", R"({"email":"a@b.c","password":"password-1"} x)"},
        {"invalid UTF-8", "{\"email\":\"a\xff@b.c\",\"password\":\"password-1\"}"},
        {"deep nesting", deep},
        {"numbers for texts", R"({"email":5,"password":5,"code":5,"deviceKey":5,"deviceName":5,"refreshToken":5})"},
        {"null for a text", R"({"email":null,"password":null,"code":null,"deviceKey":null,"deviceName":null,"refreshToken":null})"},
        {"missing members", R"({"unrelated":"x"})"},
    };
    for (const char* endpoint :
         {"register", "verify-email", "login", "refresh", "logout", "forgot-password", "reset-password"}) {
        for (const auto& [what, body] : bodies) {
            SCOPED_TRACE(std::string(endpoint) + ": " + what);
            Reply r = post(endpoint, body);
            EXPECT_EQ(r.status, 400) << r.raw;
            EXPECT_EQ(r.error_code(), "INVALID_REQUEST") << r.raw;
            EXPECT_TRUE(r.error_message().starts_with("请求内容无效")) << r.raw;
        }
    }
    for (const auto& [what, body] : bodies) {
        SCOPED_TRACE(std::string("sync: ") + what);
        Reply r = put_list(access, body);
        EXPECT_EQ(r.status, 400) << r.raw;
        EXPECT_EQ(r.error_code(), "INVALID_REQUEST") << r.raw;
    }
    // The missing member named is the first one in the request's wire order.
    Reply partial = post("login", R"({"email":"a@b.c"})");
    EXPECT_NE(partial.error_message().find("`deviceKey`"), std::string::npos) << partial.raw;
    // Nothing of the above harmed the service.
    EXPECT_EQ(get_list(access).status, 200);
}

TEST_F(ServiceTest, UploadedRecordsAreCheckedAndRewrittenWithTheElevenKeys) {
    const std::string access = signed_up("dan@example.com").text("accessToken");
    const std::string base = R"("id":"x","platform":"p","label":"l","browser":"edge")";
    const std::vector<std::tuple<const char*, std::string, const char*>> refused = {
        {"accounts missing", R"({"other":[]})", "missing field `accounts`"},
        {"accounts an object", R"({"accounts":{}})", "expected a sequence"},
        {"record a string", R"({"accounts":["x"]})", "accounts[0]: invalid type: string \"x\", expected struct Account"},
        {"record without id", R"({"accounts":[{"platform":"p","label":"l","browser":"edge","createdAt":1}]})",
         "missing field `id`"},
        {"record without createdAt", "{\"accounts\":[{" + base + "}]}", "missing field `createdAt`"},
        {"negative time", "{\"accounts\":[{" + base + ",\"createdAt\":-1}]}", "invalid value: integer `-1`"},
        {"fraction", "{\"accounts\":[{" + base + ",\"createdAt\":1.5}]}", "invalid type: floating point `1.5`"},
        {"digits in a string", "{\"accounts\":[{" + base + ",\"createdAt\":\"5\"}]}", "invalid type: string"},
        {"label a number", R"({"accounts":[{"id":"x","platform":"p","label":3,"browser":"edge","createdAt":1}]})",
         "invalid type: integer `3`"},
        {"deletedAt a boolean", "{\"accounts\":[{" + base + ",\"createdAt\":1,\"deletedAt\":true}]}",
         "invalid type: boolean `true`"},
        {"second record bad", "{\"accounts\":[" + account("a", "A", 1) + ",{\"id\":\"b\"}]}", "accounts[1]"},
    };
    for (const auto& [what, body, detail] : refused) {
        SCOPED_TRACE(what);
        Reply r = put_list(access, body);
        EXPECT_EQ(r.status, 400) << r.raw;
        EXPECT_NE(r.error_message().find(detail), std::string::npos) << r.raw;
    }
    EXPECT_EQ(get_list(access).raw, R"({"accounts":[]})") << "a refused upload changes nothing";

    // Unknown members are dropped, absent optional ones become null, an absent updatedAt 0;
    // the largest 64-bit time survives the database.
    Reply r = put_list(access, "{\"accounts\":[{" + base +
                                   ",\"createdAt\":18446744073709551615,\"extra\":{\"deep\":[1,2]}}],\"more\":1}");
    ASSERT_EQ(r.status, 200) << r.raw;
    const std::string expected =
        R"({"accounts":[{"browser":"edge","createdAt":18446744073709551615,"customLoginUrl":null,"customName":null,)"
        R"("customWorkspaceUrl":null,"deletedAt":null,"id":"x","label":"l","lastOpenedAt":null,"platform":"p",)"
        R"("updatedAt":0}]})";
    EXPECT_EQ(r.raw, expected);
    EXPECT_EQ(get_list(access).raw, expected);
    Reply newest = put_list(access, upload({account("x", "max", 18446744073709551615ull)}));
    Reply older = put_list(access, upload({account("x", "older", 18446744073709551614ull)}));
    EXPECT_EQ(ids_and_labels(older), (std::vector<std::string>{"x:max"})) << newest.raw;
}

TEST_F(ServiceTest, UploadMergesByIdKeepingTheNewerRecord) {
    struct Case {
        const char* what;
        std::vector<std::string> kept;
        std::vector<std::string> upload;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"newer upload replaces in place",
         {account("a", "A", 10), account("b", "B", 10)},
         {account("a", "A2", 11)},
         {"a:A2", "b:B"}},
        {"older upload is ignored", {account("a", "A", 10)}, {account("a", "A-old", 9)}, {"a:A"}},
        {"equal times take the upload", {account("a", "A", 10)}, {account("a", "A-same", 10)}, {"a:A-same"}},
        {"unknown ids are appended in upload order, kept-only records stay",
         {account("a", "A", 10)},
         {account("c", "C", 1), account("b", "B", 1)},
         {"a:A", "c:C", "b:B"}},
        {"a repeated id meets what the first copy left",
         {},
         {account("a", "A1", 5), account("a", "A2", 6), account("a", "A0", 5)},
         {"a:A2"}},
        {"a newer deletion replaces a live record",
         {account("a", "A", 150)},
         {account("a", "A-deleted", 200, 200)},
         {"a:A-deleted"}},
        {"ids match exactly", {account("a", "A", 10)}, {account("A", "upper", 1)}, {"a:A", "A:upper"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A user of its own for every case.
        const std::string access = signed_up("user" + std::to_string(n++) + "@example.com").text("accessToken");
        ASSERT_EQ(put_list(access, upload(c.kept)).status, 200);
        Reply merged = put_list(access, upload(c.upload));
        ASSERT_EQ(merged.status, 200) << merged.raw;
        EXPECT_EQ(ids_and_labels(merged), c.expected);
        EXPECT_EQ(get_list(access).raw, merged.raw);
    }
    // Deleted records are part of the answer.
    const std::string access = signed_up("tomb@example.com").text("accessToken");
    Reply r = put_list(access, upload({account("t", "T", 5, 5)}));
    EXPECT_EQ(*r.body.find("accounts")->as_array()->at(0).find("deletedAt"), json::Value(std::uint64_t{5}));
}

TEST_F(ServiceTest, ListsBelongToTheirUser) {
    const std::string first = signed_up("one@example.com").text("accessToken");
    const std::string second = signed_up("two@example.com").text("accessToken");
    ASSERT_EQ(put_list(first, upload({account("a", "A", 1)})).status, 200);
    EXPECT_EQ(get_list(second).raw, R"({"accounts":[]})");
    EXPECT_EQ(ids_and_labels(put_list(second, upload({account("a", "mine", 0)}))),
              (std::vector<std::string>{"a:mine"}));
    EXPECT_EQ(ids_and_labels(get_list(first)), (std::vector<std::string>{"a:A"}));
}

TEST_F(ServiceTest, ListResourceNeedsALiveBearerToken) {
    const std::string access = signed_up("eve@example.com").text("accessToken");
    const std::vector<std::pair<const char*, httplib::Headers>> refused = {
        {"no header", {}},
        {"other scheme", {{"Authorization", "Basic " + access}}},
        {"scheme alone", {{"Authorization", "Bearer "}}},
        {"unknown token", {{"Authorization", "Bearer x" + access}}},
        {"token cut short", {{"Authorization", "Bearer " + access.substr(1)}}},
    };
    for (const auto& [what, headers] : refused) {
        SCOPED_TRACE(what);
        Reply get = to_reply(client_->Get("/api/account/sync", headers));
        EXPECT_EQ(get.status, 401) << get.raw;
        EXPECT_EQ(get.error_code(), "UNAUTHORIZED");
        Reply put = to_reply(client_->Put("/api/account/sync", headers, upload({}), "application/json"));
        EXPECT_EQ(put.status, 401) << put.raw;
    }
    // The scheme's letter case does not matter.
    EXPECT_EQ(to_reply(client_->Get("/api/account/sync", {{"Authorization", "bearer " + access}})).status, 200);
    // The token lives 900 seconds.
    clock_.set_secs(kStart + 899);
    EXPECT_EQ(get_list(access).status, 200);
    clock_.set_secs(kStart + 900);
    EXPECT_EQ(get_list(access).status, 401);
}

TEST_F(ServiceTest, VerificationCodesExpireWearOutAndAreReplaced) {
    Reply first = post("register", credentials("fay@example.com", "password-1"));
    Reply second = post("register", credentials("fay@example.com", "password-2"));
    ASSERT_EQ(second.status, 200) << "an unverified address may register again";
    if (first.text("devCode") != second.text("devCode")) {
        EXPECT_EQ(post("verify-email", verification("fay@example.com", first.text("devCode"), "k")).status, 400)
            << "the new registration replaced the code";
    }

    // Five wrong entries void the code.
    std::string code = second.text("devCode");
    std::string wrong = code == "111111" ? "222222" : "111111";
    for (int i = 0; i < 5; ++i) post("verify-email", verification("fay@example.com", wrong, "k"));
    EXPECT_EQ(post("verify-email", verification("fay@example.com", code, "k")).status, 400);

    // A code lives 15 minutes.
    Reply third = post("register", credentials("fay@example.com", "password-3"));
    clock_.set_secs(kStart + 15 * 60);
    EXPECT_EQ(post("verify-email", verification("fay@example.com", third.text("devCode"), "k")).status, 400);
    Reply fourth = post("register", credentials("fay@example.com", "password-4"));
    clock_.set_secs(kStart + 30 * 60 - 1);
    Reply auth = post("verify-email", verification("FAY@example.com", fourth.text("devCode"), "k"));
    ASSERT_EQ(auth.status, 200) << auth.raw;
    // The password of the last registration is the one that counts.
    EXPECT_EQ(post("login", sign_in("fay@example.com", "password-3", "k")).status, 401);
    EXPECT_EQ(post("login", sign_in("fay@example.com", "password-4", "k")).status, 200);
}

TEST_F(ServiceTest, PasswordResetByCode) {
    Reply auth = signed_up("gil@example.com", "password-1");
    auto reset = [](const std::string& code, const std::string& password) {
        return json::to_compact(
            json::Value(json::Object{{"code", code}, {"email", "gil@example.com"}, {"password", password}}));
    };

    Reply unknown = post("forgot-password", R"({"email":"nobody@example.com"})");
    ASSERT_EQ(unknown.status, 200) << unknown.raw;
    EXPECT_EQ(unknown.body.find("devCode"), nullptr);
    Reply forgot = post("forgot-password", R"({"email":"gil@example.com"})");
    ASSERT_EQ(forgot.status, 200) << forgot.raw;
    EXPECT_EQ(forgot.text("message"), unknown.text("message"));
    const std::string code = forgot.text("devCode");
    ASSERT_TRUE(has_shape(code, "######")) << forgot.raw;

    EXPECT_EQ(post("reset-password", reset(code, "short")).error_code(), "INVALID_PASSWORD");
    EXPECT_EQ(post("reset-password", reset(code == "000000" ? "000001" : "000000", "password-2")).error_code(),
              "INVALID_CODE");
    Reply done = post("reset-password", reset(code, "password-2"));
    ASSERT_EQ(done.status, 200) << done.raw;
    EXPECT_TRUE(done.body.is_object()) << done.raw;
    EXPECT_EQ(post("reset-password", reset(code, "password-3")).status, 400) << "a code works once";

    EXPECT_EQ(post("login", sign_in("gil@example.com", "password-1", "k")).status, 401);
    EXPECT_EQ(post("login", sign_in("gil@example.com", "password-2", "k")).status, 200);
    // Sessions opened with the old password end.
    EXPECT_EQ(post("refresh", refresh_body(auth.text("refreshToken"), "device-key-0001")).status, 401);
    EXPECT_EQ(get_list(auth.text("accessToken")).status, 401);
}

TEST_F(ServiceTest, ResetCodeAlsoVerifiesTheAddress) {
    ASSERT_EQ(post("register", credentials("hal@example.com", "password-1")).status, 200);
    Reply forgot = post("forgot-password", R"({"email":"hal@example.com"})");
    ASSERT_EQ(post("reset-password", json::to_compact(json::Value(json::Object{
                                         {"code", forgot.text("devCode")},
                                         {"email", "hal@example.com"},
                                         {"password", "password-2"}})))
                  .status,
              200);
    EXPECT_EQ(post("login", sign_in("hal@example.com", "password-2", "k")).status, 200);
}

TEST_F(ServiceTest, RefreshTokenExpiresAfterItsLifetime) {
    Reply auth = signed_up("ida@example.com");
    clock_.set_secs(kStart + 30 * kDay);
    Reply r = post("refresh", refresh_body(auth.text("refreshToken"), "device-key-0001"));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.error_code(), "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(service_->stats().refresh_reuses, 0u) << "an expired token is not a reuse";
}

TEST_F(ServiceTest, OverlappingRefreshesWithOneTokenSucceedOnce) {
    Reply auth = signed_up("joe@example.com");
    const std::string body = refresh_body(auth.text("refreshToken"), "device-key-0001");
    constexpr int kCalls = 8;
    testing::Latch start(kCalls);
    std::vector<int> statuses(kCalls);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCalls; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", service_->port());
            start.arrive_and_wait("every client to be ready");
            auto r = client.Post("/api/account/auth/refresh", body, "application/json");
            statuses[i] = r ? r->status : -1;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), kCalls - 1);
    EXPECT_EQ(dev_stats().raw, R"({"refreshCalls":8,"refreshReuses":7})");
}

TEST_F(ServiceTest, UnknownPathsAndMethodsGetAnErrorBody) {
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/"}, {"GET", "/api/account/auth/login"}, {"POST", "/api/account/auth/nothing"},
             {"DELETE", "/api/account/sync"}}) {
        SCOPED_TRACE(method + " " + path);
        Reply r = to_reply(method == "GET"    ? client_->Get(path)
                           : method == "POST" ? client_->Post(path, "{}", "application/json")
                                              : client_->Delete(path));
        EXPECT_EQ(r.status, 404) << r.raw;
        EXPECT_EQ(r.error_code(), "NOT_FOUND");
    }
}

class SmallBodyLimitTest : public ServiceTest {
protected:
    SmallBodyLimitTest() : ServiceTest(small_limit()) {}
    static ServiceConfig small_limit() {
        ServiceConfig config;
        config.max_body_bytes = 1024;
        return config;
    }
};

TEST_F(SmallBodyLimitTest, OversizeBodiesGet400WithErrorBody) {
    const std::string big = credentials("kim@example.com", std::string(2000, 'x'));
    for (const char* endpoint : {"register", "login"}) {
        SCOPED_TRACE(endpoint);
        Reply r = post(endpoint, big);
        EXPECT_EQ(r.status, 400) << r.raw;
        EXPECT_EQ(r.error_code(), "INVALID_REQUEST");
    }
    EXPECT_EQ(post("register", credentials("kim@example.com", "password-1")).status, 200);
}

// Sends a request whose body comes in chunks over a raw connection (the last, empty chunk only
// when `finished`), and reads the reply: the server must answer without the rest of the body.
Reply chunked_request(int port, const std::string& method, const std::string& path, std::size_t chunks,
                      const std::string& chunk, bool finished) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {-1, "cannot connect", {}};
    }
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    std::string out = method + " " + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t i = 0; i < chunks; ++i) out += size + chunk + "\r\n";
    if (finished) out += "0\r\n\r\n";
    (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);

    std::string in;
    char buffer[4096];
    for (;;) {
        const auto head_end = in.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const auto length_at = in.find("Content-Length: ");
            if (length_at != std::string::npos && length_at < head_end &&
                in.size() >= head_end + 4 + std::stoul(in.substr(length_at + 16))) {
                break;
            }
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto head_end = in.find("\r\n\r\n");
    if (!in.starts_with("HTTP/1.1 ") || head_end == std::string::npos) return {-1, "no reply: " + in, {}};
    const std::string body = in.substr(head_end + 4);
    return {std::stoi(in.substr(9, 3)), body, parse_or_null(body)};
}

TEST_F(SmallBodyLimitTest, ChunkedBodiesOverTheLimitAreRefusedBeforeTheyEnd) {
    struct Case {
        const char* method;
        const char* path;
        std::size_t chunks;
        std::string chunk;
        bool finished;
        int status;
        const char* code;
        const char* message;  // empty: not checked
    };
    const std::string half_limit(512, 'x');
    const std::vector<Case> cases = {
        // Never finished: only an answer before the end passes.
        {"POST", "/api/account/auth/register", 3, half_limit, false, 400, "INVALID_REQUEST", "请求内容无效：请求体过大。"},
        {"PUT", "/api/account/sync", 3, half_limit, false, 400, "INVALID_REQUEST", "请求内容无效：请求体过大。"},
        {"POST", "/api/account/nothing", 3, half_limit, false, 400, "INVALID_REQUEST", "请求内容无效：请求体过大。"},
        {"DELETE", "/api/account/sync", 3, half_limit, false, 400, "INVALID_REQUEST", ""},
        {"GET", "/api/account/sync", 3, half_limit, false, 400, "INVALID_REQUEST", ""},
        // Within the limit, chunks are read as before.
        {"POST", "/api/account/auth/register", 1, credentials("kai@example.com", "password-1"), true, 200, "", ""},
        {"POST", "/api/account/nothing", 1, "{}", true, 404, "NOT_FOUND", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Reply r = chunked_request(service_->port(), c.method, c.path, c.chunks, c.chunk, c.finished);
        EXPECT_EQ(r.status, c.status) << r.raw;
        if (*c.code) {
            EXPECT_EQ(r.error_code(), c.code) << r.raw;
        }
        if (*c.message) {
            EXPECT_EQ(r.error_message(), c.message);
        }
    }
    // The service still answers.
    EXPECT_EQ(post("login", sign_in("kai@example.com", "password-1", "device-key-0001")).error_code(), "EMAIL_NOT_VERIFIED");
}

// What a client that keeps sending saw: the reply, how much of the body the connection took in
// before it ended, and whether it ended.
struct Streamed {
    std::string reply;
    std::size_t sent = 0;
    bool ended = false;
};

// Sends `head`, then `prefix`, then `repeat` over and over (nothing more when it is empty) on a raw
// connection, reading what comes back meanwhile, until the connection ends or `cap` bytes have
// gone out, or the time runs out.
Streamed streamed_request(int port, const std::string& head, const std::string& prefix, const std::string& repeat,
                          std::size_t cap) {
    Streamed out;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return out;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string pending = head + prefix;
    std::string block;
    while (!repeat.empty() && block.size() < 64 * 1024) block += repeat;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    while (!out.ended && out.sent < cap && std::chrono::steady_clock::now() < deadline) {
        if (pending.empty()) pending = block;
        pollfd p{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                out.reply.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                out.ended = true;
            }
        }
        if (!out.ended && !pending.empty() && (p.revents & POLLOUT)) {
            const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n > 0) {
                out.sent += static_cast<std::size_t>(n);
                pending.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                out.ended = true;
            }
        }
    }
    // What arrived before the end is still to be read.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) out.reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

TEST_F(ServiceTest, BodiesOverTheLimitAreNotReadHoweverTheyAreFramed) {
    constexpr std::size_t kAnnounced = 300u << 20;  // announced, never sent whole
    constexpr std::size_t kCap = 64u << 20;         // a connection that takes this much reads the body
    const std::string chunked = " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string sized = " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kAnnounced) + "\r\n\r\n";
    char one_chunk[32];
    std::snprintf(one_chunk, sizeof one_chunk, "%zx\r\n", kAnnounced);
    const std::string small_chunks = "400\r\n" + std::string(1024, 'x') + "\r\n";
    struct Case {
        std::string head;
        std::string prefix;
        std::string repeat;  // empty: nothing after the prefix
        const char* message;
    };
    const char* too_large = "请求内容无效：请求体过大。";
    const std::vector<Case> cases = {
        {"POST /api/account/auth/login" + chunked, one_chunk, "x", too_large},
        {"PUT /api/account/sync" + chunked, one_chunk, "x", too_large},
        {"POST /api/account/nothing" + chunked, one_chunk, "x", too_large},
        {"POST /api/account/auth/login" + chunked, one_chunk, "", too_large},  // the size line alone
        {"POST /api/account/auth/login" + chunked, "", small_chunks, too_large},
        {"POST /api/account/auth/login" + sized, "", "x", too_large},
        {"PUT /api/account/sync" + sized, "", "x", too_large},
        {"GET /dev/stats" + sized, "", "x", "请求内容无效。"},
        {"GET /api/account/sync" + chunked, one_chunk, "x", "请求内容无效。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.substr(0, c.head.find(" HTTP")) +
                     (c.head.find("chunked") == std::string::npos ? ", Content-Length"
                      : c.repeat.size() > 1                      ? ", small chunks"
                      : c.repeat.empty()                         ? ", the size line alone"
                                                                 : ", one chunk"));
        const Streamed s = streamed_request(service_->port(), c.head, c.prefix, c.repeat, kCap);
        EXPECT_LT(s.sent, kCap) << "the service read on";
        EXPECT_TRUE(s.ended || c.repeat.empty()) << "the connection stayed open";
        const auto head_end = s.reply.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos) << "no reply: " << s.reply;
        EXPECT_TRUE(s.reply.starts_with("HTTP/1.1 400 ")) << s.reply;
        const json::Value body = parse_or_null(s.reply.substr(head_end + 4));
        const Reply r{400, s.reply, body};
        EXPECT_EQ(r.error_code(), "INVALID_REQUEST") << s.reply;
        EXPECT_EQ(r.error_message(), c.message);
    }
    // The service still answers.
    EXPECT_EQ(post("register", credentials("ida@example.com", "password-1")).status, 200);
}

TEST(ServiceStoreTest, UsersTokensAndListsOutliveARestart) {
    testing::TempDir dir;
    const std::string db = (dir / "service.sqlite").string();
    ManualClock clock;
    clock.set_secs(kStart);
    std::string refresh;
    std::string list;
    {
        RunningService service(db, clock);
        httplib::Client client("127.0.0.1", service.port());
        auto reg = client.Post("/api/account/auth/register", R"({"email":"liv@example.com","password":"password-1"})",
                               "application/json");
        ASSERT_TRUE(reg);
        std::string code = *json::parse(reg->body)->find("devCode")->as_string();
        auto auth = client.Post("/api/account/auth/verify-email",
                                R"({"code":")" + code +
                                    R"(","deviceKey":"device-key-0001","deviceName":"PC","email":"liv@example.com"})",
                                "application/json");
        ASSERT_TRUE(auth && auth->status == 200);
        json::Value reply = *json::parse(auth->body);
        refresh = *reply.find("refreshToken")->as_string();
        auto put = client.Put("/api/account/sync",
                              {{"Authorization", "Bearer " + *reply.find("accessToken")->as_string()}},
                              upload({account("a", "A", 3)}), "application/json");
        ASSERT_TRUE(put && put->status == 200);
        list = put->body;
    }
    RunningService service(db, clock);
    httplib::Client client("127.0.0.1", service.port());
    auto login = client.Post("/api/account/auth/login",
                             R"({"deviceKey":"device-key-0002","deviceName":"PC2","email":"liv@example.com","password":"password-1"})",
                             "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200) << login->body;
    auto renewed = client.Post("/api/account/auth/refresh",
                               R"({"deviceKey":"device-key-0001","refreshToken":")" + refresh + R"("})",
                               "application/json");
    ASSERT_TRUE(renewed);
    ASSERT_EQ(renewed->status, 200) << renewed->body;
    std::string access = *json::parse(renewed->body)->find("accessToken")->as_string();
    auto get = client.Get("/api/account/sync", {{"Authorization", "Bearer " + access}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->body, list);
}

// The database holds password hashes and tokens.
TEST(ServiceStoreTest, DatabaseFilesAreReadableByTheirOwnerAlone) {
    testing::TempDir dir;
    const std::string db = (dir / "service.sqlite").string();
    const mode_t previous = ::umask(022);
    {
        auto store = Store::open(db);
        ::umask(previous);
        ASSERT_TRUE(store) << store.error();
        for (const std::string& name : {db, db + "-wal"}) {
            struct stat st {};
            ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
    }
}

}  // namespace
}  // namespace lanfan::devservice
