// The account-list synchronisation over a scripted transport: the merge rule, the requests of the
// list resource and how their replies read, and what the command answers and leaves in the file.

#include "auth/sync.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "accounts/local_data.hpp"
#include "auth/session_store.hpp"
#include "testing/accounts.hpp"
#include "testing/sessions.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

using testing::acct;
using testing::ids;
using testing::make_session;
using testing::reply;
using testing::TestServices;

// The same base time as the session tests. A make_session expiry of kNow + 900 needs no refresh,
// and one of kNow or kNow + 30 is due.
constexpr std::uint64_t kNow = 1'700'000'000;
// User of the sessions made below. The accounts file read and written is data/accounts-<this
// id>.json.
const std::string& kUser = testing::kSessionUserId;
constexpr const char* kSyncUrl = "https://service.test/api/account/sync";

// Wraps a list in the object form the service answers with, for scripted GET and PUT replies.
std::string reply_text(const AccountList& list) {
    std::string out = R"({"accounts":)";
    serialize_account_list(out, list);
    return out + "}";
}

// Bare list text, the form the sync command answers the page with.
std::string page_text(const AccountList& list) {
    std::string out;
    serialize_account_list(out, list);
    return out;
}

// ---- merge ------------------------------------------------------------------------------------

TEST(MergeRemoteAccounts, ServiceRecordWinsOnlyWhenStrictlyNewer) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        AccountList local;
        AccountList remote;
        std::string merged;
    };
    // In the expected strings each record reads as id@updatedAt, followed by d when acct got a
    // deletion time and :text when it got a fourth argument. Walking the "new id given twice"
    // case: n@10 is appended after x, m@1 is appended, then n@11 is newer than the appended n@10
    // and replaces it where it stands, giving x@1,n@11:second,m@1.
    const std::vector<Case> cases = {
        {"empty local list: all appended in service order", {}, {acct("c", 3), acct("a", 1), acct("b", 2)},
         "c@3,a@1,b@2"},
        {"equal times keep the local deleted record", {acct("a", 100, 90)}, {acct("a", 100)}, "a@100d"},
        {"newer deleted service record replaces a live one", {acct("a", 150)}, {acct("a", 200, 200)}, "a@200d"},
        {"newer live service record brings a deleted one back", {acct("a", 150, 150)}, {acct("a", 151)}, "a@151"},
        {"older service record is ignored", {acct("a", 150, std::nullopt, "mine")}, {acct("a", 149, std::nullopt, "x")},
         "a@150:mine"},
        {"local-only records stay in place", {acct("x", 5), acct("a", 1), acct("y", 5)}, {acct("a", 2), acct("z", 1)},
         "x@5,a@2,y@5,z@1"},
        {"second copy of an id is compared with what the first left", {acct("a", 100)},
         {acct("a", 200, std::nullopt, "first"), acct("a", 150, std::nullopt, "second")}, "a@200:first"},
        {"a new id given twice: the newer copy replaces the appended one in place", {acct("x", 1)},
         {acct("n", 10, std::nullopt, "first"), acct("m", 1), acct("n", 11, std::nullopt, "second")},
         "x@1,n@11:second,m@1"},
        {"times compared as unsigned 64-bit numbers", {acct("a", 1)}, {acct("a", kMax)}, "a@" + std::to_string(kMax)},
        {"ids compared exactly", {acct("a", 1)}, {acct("A", 9)}, "a@1,A@9"},
        {"only the first local record with an id is looked at", {acct("a", 1, std::nullopt, "one"), acct("a", 1)},
         {acct("a", 2, std::nullopt, "new")}, "a@2:new,a@1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(merge_remote_accounts(c.local, c.remote)), c.merged);
    }
}

// ---- the list resource ------------------------------------------------------------------------

TEST(AccountSyncRequest, GetAndPutCarryTheBearerTokenAndTheSortedCompactBody) {
    // Every scripted reply is an empty list, so only the requests themselves are checked.
    TestServices t;
    t.scripted_http.set_script([](const HttpRequest&) { return reply(200, R"({"accounts":[]})"); });
    const StoredSession s = make_session(kNow + 900, kNow + 86400);
    Account full = acct("id-2", 7, 8);
    full.custom_name = "名\"字";
    full.custom_login_url = "https://a.example/login";
    full.custom_workspace_url = "https://a.example/";
    full.last_opened_at = 9;
    const AccountList list = {acct("id-1", 5), full};

    // GET sends no list, so a null pointer is passed; PUT sends the given list.
    ASSERT_TRUE(account_sync_request(t.auth(), SyncMethod::Get, s, nullptr));
    ASSERT_TRUE(account_sync_request(t.auth(), SyncMethod::Put, s, &list));
    const auto requests = t.scripted_http.requests();
    ASSERT_EQ(requests.size(), 2u);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].url, kSyncUrl);
    // GET carries only the bearer header built from the session's access token. PUT adds the JSON
    // content type.
    EXPECT_EQ(requests[0].headers, (Headers{{"Authorization", "Bearer access-1"}}));
    EXPECT_FALSE(requests[0].body);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].url, kSyncUrl);
    EXPECT_EQ(requests[1].headers,
              (Headers{{"Authorization", "Bearer access-1"}, {"Content-Type", "application/json"}}));
    // The body is compact with keys in alphabetical order. Missing optional fields are written as
    // null, and the quote inside customName is escaped.
    EXPECT_EQ(requests[1].body,
              R"({"accounts":[)"
              R"({"browser":"edge","createdAt":1,"customLoginUrl":null,"customName":null,"customWorkspaceUrl":null,)"
              R"("deletedAt":null,"id":"id-1","label":"L","lastOpenedAt":null,"platform":"douyin","updatedAt":5},)"
              R"({"browser":"edge","createdAt":1,"customLoginUrl":"https://a.example/login","customName":"名\"字",)"
              R"("customWorkspaceUrl":"https://a.example/","deletedAt":8,"id":"id-2","label":"L","lastOpenedAt":9,)"
              R"("platform":"douyin","updatedAt":7}]})");
}

TEST(AccountSyncRequest, RepliesAndTheirTexts) {
    const std::string record = R"({"id":"a","platform":"douyin","label":"L","browser":"edge","createdAt":1})";
    struct Case {
        const char* name;
        Result<HttpResponse> response;
        Result<std::string> accounts;  // ids, or the failure text
    };
    const std::string undecodable = "账号同步响应无效：error decoding response body";
    // A list is accepted in object form or wrapped in a one-element array, and records as objects
    // or positional arrays. A record lacking updatedAt reads as 0, hence a@0. 201 is read like
    // 200. Duplicate keys, trailing text, empty containers and empty bodies are invalid. Any
    // non-2xx status gets a status-code text without reading the body, and a missing reply gets
    // its own prefix.
    const std::vector<Case> cases = {
        {"object form", reply(200, R"({"accounts":[)" + record + "]}"), "a@0"},
        {"one-element array form", reply(200, "[[" + record + "]]"), "a@0"},
        {"records in array form", reply(200, R"({"accounts":[["b","douyin","L","edge",null,null,null,1,4,null,null]]})"),
         "b@4"},
        {"unknown members skipped", reply(201, R"({"next":{"x":[1]},"accounts":[]})"), ""},
        {"white space around", reply(200, " \n{\"accounts\":[]}\r\n\t"), ""},
        {"empty object", reply(200, "{}"), fail(undecodable)},
        {"empty array", reply(200, "[]"), fail(undecodable)},
        {"accounts twice", reply(200, R"({"accounts":[],"accounts":[]})"), fail(undecodable)},
        {"trailing characters", reply(200, R"({"accounts":[]}x)"), fail(undecodable)},
        {"record lacking a required key", reply(200, R"({"accounts":[{"id":"a"}]})"), fail(undecodable)},
        {"204 with an empty body", reply(204, ""), fail(undecodable)},
        {"body broke off", HttpResponse{200, fail("request or response body error for url (x)")},
         fail("账号同步响应无效：request or response body error for url (x)")},
        {"401 with a body that is not read", reply(401, R"({"accounts":[]})"),
         fail("账号清单同步失败（401），本机数据不受影响。")},
        {"403", reply(403, ""), fail("账号清单同步失败（403），本机数据不受影响。")},
        {"502 with an HTML page", reply(502, "<html>"), fail("账号清单同步失败（502），本机数据不受影响。")},
        {"no reply", fail("error sending request for url (https://service.test/api/account/sync)"),
         fail("账号清单暂未同步：error sending request for url (https://service.test/api/account/sync)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServices t;
        t.scripted_http.set_script([&](const HttpRequest&) { return c.response; });
        auto got = account_sync_request(t.auth(), SyncMethod::Get, make_session(kNow + 900, kNow + 86400), nullptr);
        if (c.accounts) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(ids(got->accounts), *c.accounts);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.accounts.error());
            // Only a missing reply counts as a network failure. A body that breaks off after a 200
            // still counts as a server failure, because a response arrived.
            EXPECT_EQ(got.error().kind, c.response ? ServiceFailureKind::Server : ServiceFailureKind::Network);
        }
    }
}

// ---- the command ------------------------------------------------------------------------------

// A scripted service: GET answers `list`, PUT answers `answer` (or echoes the upload), and a
// refresh answers `refresh`. Keeps every uploaded body.
struct FakeService {
    // List that GET answers, wrapped in object form.
    AccountList list;
    // When set, PUT answers this list; otherwise it echoes the uploaded body.
    std::optional<AccountList> answer;
    // When unset, the refresh fails as unreachable.
    std::function<Result<HttpResponse>()> refresh;
    // Answers first when it returns a value or a failure with text. A failure with empty text
    // means "not handled" and falls through to the default GET/PUT behaviour.
    std::function<Result<HttpResponse>(const HttpRequest&)> override_sync;
    std::vector<std::string> uploads;

    // The script captures this, so the FakeService must outlive every request and must not be
    // moved after install.
    void install(TestServices& t) {
        t.scripted_http.set_script([this](const HttpRequest& r) -> Result<HttpResponse> {
            if (r.url.ends_with("/auth/refresh")) return refresh ? refresh() : fail("error sending request");
            if (override_sync) {
                if (auto res = override_sync(r); res || !res.error().empty()) return res;
            }
            if (r.method == "GET") return reply(200, reply_text(list));
            // Any request that is neither a refresh nor a GET is treated as the PUT and must carry
            // a body.
            uploads.push_back(*r.body);
            if (answer) return reply(200, reply_text(*answer));
            return reply(200, *r.body);
        });
    }
};

// The fixture's t gets the service installed in SetUp. Tests still sign in themselves, so t starts
// without a session.
struct SyncCommand : ::testing::Test {
    TestServices t;
    FakeService service;

    void SetUp() override { service.install(t); }
    std::string file() const { return t.dir.read(std::string("data/accounts-") + kUser + ".json"); }
    // The ASSERT inside returns only from this helper, so the calling test keeps running after a
    // failed save.
    void save(const AccountList& list) { ASSERT_TRUE(save_accounts(t.data_dir, kUser, list)); }
    // Dereferences without a check; it is only used after the file was saved.
    AccountList load() { return *load_accounts(t.data_dir, kUser); }
};

// Merge walk: local-only@10 stays. shared ties at 100, so the local deleted record wins.
// older-here@6 from the service is newer than 5 and replaces it. new-1 and the deleted new-2 are
// appended. The file then becomes the PUT answer, not the upload.
TEST_F(SyncCommand, UploadsTheMergeAndKeepsTheServicesAnswer) {
    t.sign_in_fresh(kUser);
    save({acct("local-only", 10), acct("shared", 100, 90), acct("older-here", 5)});
    service.list = {acct("shared", 100), acct("older-here", 6, std::nullopt, "svc"), acct("new-1", 3),
                    acct("new-2", 4, 4)};
    service.answer = AccountList{acct("new-1", 3), acct("gone", 7, 7), acct("local-only", 10)};
    auto body = sync_accounts_command(t.auth());
    ASSERT_TRUE(body) << body.error();

    ASSERT_EQ(service.uploads.size(), 1u);
    SyncReply upload = *deserialize_sync_reply(service.uploads[0]);
    EXPECT_EQ(ids(upload.accounts), "local-only@10,shared@100d,older-here@6:svc,new-1@3,new-2@4d");
    // The file is the answer, deleted records included; the page gets it without them.
    EXPECT_EQ(ids(load()), "new-1@3,gone@7d,local-only@10");
    EXPECT_EQ(*body, page_text({acct("new-1", 3), acct("local-only", 10)}));
    // A fresh session needs no refresh, so exactly one GET and then one PUT are made.
    const auto requests = t.scripted_http.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "PUT");
}

TEST_F(SyncCommand, EmptyAnswerEmptiesTheFile) {
    t.sign_in_fresh(kUser);
    save({acct("a", 1)});
    service.answer = AccountList{};
    // An empty answer is saved as an empty list, and the page gets "[]" too.
    EXPECT_EQ(sync_accounts_command(t.auth()), Result<std::string>("[]"));
    EXPECT_EQ(file(), "[]");
}

TEST_F(SyncCommand, AnswerWithoutUpdateTimeIsSavedAsZero) {
    t.sign_in_fresh(kUser);
    // GET falls through to the default list, while PUT answers a record without updatedAt.
    service.override_sync = [](const HttpRequest& r) -> Result<HttpResponse> {
        if (r.method != "PUT") return fail("");
        return reply(200, R"({"accounts":[{"id":"a","platform":"douyin","label":"L","browser":"edge","createdAt":1}]})");
    };
    ASSERT_TRUE(sync_accounts_command(t.auth()));
    // The file is written with a space after each colon, unlike the compact request body, so the
    // search includes that space.
    EXPECT_NE(file().find(R"("updatedAt": 0)"), std::string::npos) << file();
}

TEST_F(SyncCommand, UsesTheRenewedAccessToken) {
    // Access expires at kNow + 30, so the sync first renews. That is three requests: refresh, GET
    // and PUT.
    t.sign_in(make_session(kNow + 30, kNow + 86400, kUser));
    service.refresh = [] {
        return reply(200, R"({"user":{"id":"user-0123456789abcdef","email":"e","plan":"p"},"device":["d","n"],)"
                          R"("accessToken":"renewed","refreshToken":"r2","accessExpiresAt":1700000900,)"
                          R"("refreshExpiresAt":1700000900,"offlineUntil":1700000900})");
    };
    ASSERT_TRUE(sync_accounts_command(t.auth()));
    const auto requests = t.scripted_http.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Both sync requests, after the refresh, carry the renewed token as their first header.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(requests[i].headers.front(), (std::pair<std::string, std::string>("Authorization", "Bearer renewed")));
}

TEST_F(SyncCommand, OfflineAnswersTheLocalListWithoutRequests) {
    // The access token is due and no refresh is scripted, so renewal fails as unreachable. The
    // grace still runs until kNow + 1, so the local list is answered without its deleted record b.
    t.sign_in(make_session(kNow, kNow + 1, kUser));
    save({acct("a", 1), acct("b", 2, 2), acct("c", 3)});
    const std::string before = file();
    auto body = sync_accounts_command(t.auth());
    EXPECT_EQ(body, Result<std::string>(page_text({acct("a", 1), acct("c", 3)})));
    ASSERT_EQ(t.scripted_http.requests().size(), 1u);  // the refresh that could not get through
    EXPECT_EQ(file(), before);
}

// Every failure leaves the accounts file as it was; only a refused refresh removes the session.
TEST_F(SyncCommand, FailuresLeaveTheFileAlone) {
    struct Case {
        const char* name;
        StoredSession session;
        std::function<void(FakeService&)> setup;
        std::string failure;
        bool session_kept;
    };
    // fresh needs no refresh; due expires now, so every case using it renews first.
    const StoredSession fresh = make_session(kNow + 900, kNow + 86400, kUser);
    const StoredSession due = make_session(kNow, kNow + 86400, kUser);
    // Builds a setup that answers only the given method. The other method gets an empty failure
    // and falls through to the default list or echo.
    auto on = [](const char* method, Result<HttpResponse> response) {
        return [=](FakeService& s) {
            s.override_sync = [=](const HttpRequest& r) -> Result<HttpResponse> {
                if (r.method == method) return response;
                return fail("");
            };
        };
    };
    // A refused refresh is the only case that deletes the session. The grace case has an access
    // token good for 900 more seconds, yet fails because its second make_session argument is kNow.
    const std::vector<Case> cases = {
        {"GET refused with 401", fresh, on("GET", reply(401, "")), "账号清单同步失败（401），本机数据不受影响。", true},
        {"GET unreachable", fresh, on("GET", fail("error sending request for url (x)")),
         "账号清单暂未同步：error sending request for url (x)", true},
        {"PUT failed", fresh, on("PUT", reply(500, "")), "账号清单同步失败（500），本机数据不受影响。", true},
        {"PUT answered an empty object", fresh, on("PUT", reply(200, "{}")),
         "账号同步响应无效：error decoding response body", true},
        {"refresh refused", due, [](FakeService& s) { s.refresh = [] { return reply(401, ""); }; },
         "岚帆账号登录已失效，请重新登录。", false},
        {"refresh failed", due, [](FakeService& s) { s.refresh = [] { return reply(500, "oops"); }; },
         "账号服务返回错误（500）。", true},
        {"grace ended", make_session(kNow + 900, kNow, kUser), [](FakeService&) {},
         "岚帆账号离线使用期限已结束，请联网重新登录。", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own services and fake, leaving the fixture's t unsigned for the
        // no-session check after the loop.
        TestServices t2;
        FakeService s2;
        s2.list = {acct("from-service", 50)};
        c.setup(s2);
        // Installed after setup so the script sees the overrides, though the fake is read at
        // request time either way.
        s2.install(t2);
        t2.sign_in(c.session);
        ASSERT_TRUE(save_accounts(t2.data_dir, kUser, {acct("a", 1)}));
        const std::string before = t2.dir.read(std::string("data/accounts-") + kUser + ".json");
        EXPECT_EQ(sync_accounts_command(t2.auth()), Result<std::string>(fail(c.failure)));
        EXPECT_EQ(t2.dir.read(std::string("data/accounts-") + kUser + ".json"), before);
        EXPECT_EQ(t2.secrets.get(session_target().target_name()).has_value(), c.session_kept);
    }
    // No session at all: the gate's message, nothing sent.
    EXPECT_EQ(sync_accounts_command(t.auth()), Result<std::string>(fail(std::string(kSignInRequired))));
    EXPECT_TRUE(t.scripted_http.requests().empty());
}

// A renewal that names another user (the service's answer decides who is signed in) must not
// write that user's list into the file loaded for the first one, nor send it.
TEST_F(SyncCommand, RenewalForAnotherUserStopsTheSync) {
    // Due for renewal, so the refresh answers first and decides which user is signed in.
    t.sign_in(make_session(kNow + 30, kNow + 86400, kUser));
    save({acct("a", 1)});
    const std::string before = file();
    service.refresh = [] {
        return reply(200, R"({"user":{"id":"user-other-0123456789","email":"o","plan":"p"},"device":["d","n"],)"
                          R"("accessToken":"other","refreshToken":"r2","accessExpiresAt":1700000900,)"
                          R"("refreshExpiresAt":1700000900,"offlineUntil":1700000900})");
    };
    // Only the refresh is sent, no GET or PUT. Neither the first user's file nor a file for the
    // other user is written.
    EXPECT_EQ(sync_accounts_command(t.auth()), Result<std::string>(fail("岚帆账号登录已失效，请重新登录。")));
    EXPECT_EQ(t.scripted_http.requests().size(), 1u) << "only the refresh";
    EXPECT_EQ(file(), before);
    EXPECT_FALSE(std::filesystem::exists(t.dir / "data" / "accounts-user-other-0123456789.json"));
}

// Changes made to the file while the requests are under way survive the save, and reach the
// service with the next sync.
TEST_F(SyncCommand, LocalChangesDuringTheRequestsAreKept) {
    t.sign_in_fresh(kUser);
    save({acct("kept", 1), acct("edited", 1), acct("deleted", 1)});
    service.list = {acct("kept", 1), acct("edited", 1), acct("deleted", 1), acct("remote", 2)};
    bool changed = false;
    // On the first GET the local file is rewritten, as if edited while the request is under way.
    // The empty failure then lets the default GET answer.
    service.override_sync = [&](const HttpRequest& r) -> Result<HttpResponse> {
        if (r.method == "GET" && !changed) {
            changed = true;
            save({acct("kept", 1), acct("edited", kNow, std::nullopt, "new label"), acct("deleted", kNow, kNow),
                  acct("added", kNow)});
        }
        return fail("");
    };
    // The service answers with the list as it was before the edits. The saved file is that answer
    // merged with the edits: edited and deleted win at kNow, and added is appended after remote.
    service.answer = AccountList{acct("kept", 1), acct("edited", 1), acct("deleted", 1), acct("remote", 2)};
    auto body = sync_accounts_command(t.auth());
    ASSERT_TRUE(body) << body.error();
    const std::string expected = "kept@1,edited@" + std::to_string(kNow) + ":new label,deleted@" +
                                 std::to_string(kNow) + "d,remote@2,added@" + std::to_string(kNow);
    EXPECT_EQ(ids(load()), expected);
    // The page gets the saved list without deleted records.
    EXPECT_EQ(*body, page_text(drop_deleted_accounts(load())));

    // The service now holds the old answer and echoes uploads. The second sync must send the
    // edited list, proving the edits were kept for upload.
    service.list = *service.answer;
    service.answer.reset();  // echo the upload
    ASSERT_TRUE(sync_accounts_command(t.auth()));
    ASSERT_EQ(service.uploads.size(), 2u);
    EXPECT_EQ(ids(deserialize_sync_reply(service.uploads[1])->accounts), expected);
}

}  // namespace
}  // namespace lanfan
