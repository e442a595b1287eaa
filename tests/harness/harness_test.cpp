// Starts the harness program on a free port and drives it over HTTP.
#include <arpa/inet.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "auth/records.hpp"
#include "harness_options.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "testing/loopback_program.hpp"
#include "testing/sessions.hpp"
#include "testing/temp_dir.hpp"
#include "testing/unresponsive_service.hpp"

namespace lanfan {
namespace {

// The harness program (LANFAN_HARNESS) on a free port with its data in `data_dir`.
class Harness {
public:
    // Runs the program named by LANFAN_HARNESS with --port 0 and the given data directory,
    // followed by any extra flags.
    explicit Harness(const std::filesystem::path& data_dir, std::vector<std::string> extra = {})
        : program_("LANFAN_HARNESS", arguments(data_dir, std::move(extra))) {}
    // The tests read a port of 0 or less as the program not having started.
    int port() const { return program_.port(); }

    // Posts one command to /invoke and returns the parsed reply. If the request or the parse
    // fails, it records a test failure and returns a default json::Value instead of aborting the
    // test.
    json::Value invoke(const std::string& body) {
        httplib::Client client("127.0.0.1", port());
        auto reply = client.Post("/invoke", body, "application/json");
        EXPECT_TRUE(reply);
        if (!reply) return {};
        auto value = json::parse(reply->body);
        EXPECT_TRUE(value) << reply->body;
        return value ? *value : json::Value();
    }

private:
    // Builds the fixed flag/value pairs first and appends the extras after them.
    static std::vector<std::string> arguments(const std::filesystem::path& data_dir, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--port", "0", "--data-dir", data_dir.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    testing::LoopbackProgram program_;
};

// Checks four things: an unexpected argument key is ignored, command names match case-sensitively,
// argument errors name the offending key and command, and local_data_path reports the --data-dir
// value.
TEST(HarnessTest, CarriesCommandsIntoTheDispatcher) {
    // The process id keeps this directory apart from concurrent runs of the test binary.
    const auto data_dir = std::filesystem::temp_directory_path() / ("lanfan-harness-" + std::to_string(getpid()));
    Harness harness(data_dir);
    ASSERT_GT(harness.port(), 0) << "set LANFAN_HARNESS to the harness program";

    const json::Value platforms = harness.invoke(R"({"cmd":"list_platforms","args":{"extra":1}})");
    ASSERT_EQ(*platforms.find("ok"), json::Value(true));
    const json::Array& rows = *platforms.find("value")->as_array();
    ASSERT_EQ(rows.size(), 47u);
    EXPECT_EQ(*rows.front().find("id"), json::Value("douyin"));
    EXPECT_EQ(*rows.back().find("id"), json::Value("custom"));

    // Differs from a known command only in letter case and must still be refused.
    const json::Value unknown = harness.invoke(R"({"cmd":"List_platforms","args":{}})");
    EXPECT_EQ(*unknown.find("ok"), json::Value(false));
    EXPECT_EQ(*unknown.find("error"), json::Value("Command List_platforms not found"));

    // Leaves out the required target key, so the error names that key.
    const json::Value bad_local = harness.invoke(R"({"cmd":"open_account","args":{"id":"x"}})");
    EXPECT_EQ(*bad_local.find("error"),
              json::Value("invalid args `target` for command `open_account`: command open_account missing required key target"));

    // Sends a number where a string is expected, so the error reports the type mismatch.
    const json::Value bad_task = harness.invoke(R"({"cmd":"login","args":{"email":"a@b.c","password":7}})");
    EXPECT_EQ(*bad_task.find("error"),
              json::Value("invalid args `password` for command `login`: invalid type: integer `7`, expected a string"));

    const json::Value path = harness.invoke(R"({"cmd":"local_data_path"})");
    EXPECT_EQ(*path.find("value"), json::Value(data_dir.string()));
    // The test never creates this directory, so it exists only because the harness made it.
    EXPECT_TRUE(std::filesystem::is_directory(data_dir));
    std::filesystem::remove_all(data_dir);
}

TEST(HarnessTest, AnswersTheAccountCommandsForASeededSession) {
    const auto dir = std::filesystem::temp_directory_path() / ("lanfan-harness-accounts-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // An executable script that exits 0 is passed as the Edge program, which lets the harness find
    // a runnable Edge.
    const auto edge = dir / "edge";
    {
        std::ofstream script(edge);
        script << "#!/bin/sh\nexit 0\n";
    }
    std::filesystem::permissions(edge, std::filesystem::perms::owner_all);
    // Expired tokens; the gate passes until 2100 on the harness's own clock.
    const StoredSession session = testing::make_session(1, 4'102'444'800);
    // --chrome names a path that is never created, so the harness finds no Chrome.
    Harness harness(dir / "data", {"--session", serialize_stored_session(session), "--edge", edge.string(),
                                   "--chrome", (dir / "no-chrome").string()});
    ASSERT_GT(harness.port(), 0) << "set LANFAN_HARNESS to the harness program";

    const json::Value empty = harness.invoke(R"({"cmd":"list_accounts","args":{}})");
    EXPECT_EQ(*empty.find("value"), json::Value(json::Array()));

    const json::Value added =
        harness.invoke(R"({"cmd":"add_account","args":{"platform":"custom","label":" 自建 ","browser":"edge",)"
                       R"("customName":"内部","customLoginUrl":"HTTPS://Example.COM:443"}})");
    ASSERT_EQ(*added.find("ok"), json::Value(true));
    const json::Value& account = *added.find("value");
    EXPECT_EQ(*account.find("label"), json::Value("自建"));
    EXPECT_EQ(*account.find("customLoginUrl"), json::Value("https://example.com/"));
    EXPECT_TRUE(account.find("deletedAt")->is_null());

    const json::Value listed = harness.invoke(R"({"cmd":"list_accounts"})");
    ASSERT_EQ(listed.find("value")->as_array()->size(), 1u);
    // The listed row must equal the add reply in every field.
    EXPECT_EQ(listed.find("value")->as_array()->front(), account);

    // Only a missing Chrome path was given, so the add is refused with the not-found message.
    const json::Value chrome = harness.invoke(R"({"cmd":"add_account","args":{"platform":"douyin","label":"a","browser":"chrome"}})");
    EXPECT_EQ(*chrome.find("error"), json::Value("没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。"));

    const std::string id = *account.find("id")->as_string();
    // Delete answers null. The deleted account then cannot be opened and no longer appears in
    // list_accounts.
    const json::Value deleted = harness.invoke(R"({"cmd":"delete_account","args":{"id":")" + id + R"("}})");
    EXPECT_EQ(*deleted.find("value"), json::Value(nullptr));
    // Includes target, so the error concerns the missing account and not a missing argument.
    const json::Value again = harness.invoke(R"({"cmd":"open_account","args":{"id":")" + id + R"(","target":"login"}})");
    EXPECT_EQ(*again.find("error"), json::Value("没有找到这个账号。"));
    EXPECT_EQ(*harness.invoke(R"({"cmd":"list_accounts"})").find("value"), json::Value(json::Array()));
    std::filesystem::remove_all(dir);
}

TEST(HarnessTest, ServesTheWindowsBridgeWithItsAccessCheck) {
    const auto data_dir = std::filesystem::temp_directory_path() / ("lanfan-harness-bridge-" + std::to_string(getpid()));
    Harness harness(data_dir);
    ASSERT_GT(harness.port(), 0) << "set LANFAN_HARNESS to the harness program";
    // This origin is the one the bridge script must embed and the one the access check accepts.
    const std::string own = "http://127.0.0.1:" + std::to_string(harness.port());
    httplib::Client client("127.0.0.1", harness.port());

    const auto script = client.Get("/__bridge.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    // The script must carry the /__invoke address built from the harness's actual port.
    EXPECT_NE(script->body.find("const BRIDGE = '" + own + "/__invoke';"), std::string::npos);
    EXPECT_NE(script->body.find("'__LANFAN__'"), std::string::npos);

    // reply holds the whole expected body for a failure, or only the expected prefix for a 200
    // JSON body.
    struct Case {
        const char* name;
        httplib::Headers headers;
        std::string body;
        int status;
        std::string reply;  // the whole body, or its start for a JSON reply
    };
    // The headers a page served by the harness itself would send: its own origin and a referer
    // under it.
    const httplib::Headers from_page{{"Origin", own}, {"Referer", own + "/index.html"}};
    // In the foreign origin case the referer still points at the own page, so the Origin alone
    // must cause the refusal. A request with no headers is refused the same way.
    // "plugin:app|version" is reported by the part after the bar.
    const Case cases[] = {
        {"own page", from_page, R"({"cmd":"list_platforms"})", 200, R"([{"id":"douyin")"},
        {"own page, unknown command", from_page, R"({"cmd":"List_platforms"})", 400, "Command List_platforms not found"},
        {"own page, argument failure", from_page, R"({"cmd":"open_account","args":{"id":"x"}})", 400,
         "invalid args `target` for command `open_account`: command open_account missing required key target"},
        {"no window, so no built-in groups", from_page, R"({"cmd":"plugin:app|version"})", 400,
         "Command version not found"},
        {"foreign origin", {{"Origin", "http://127.0.0.1:1"}, {"Referer", own + "/"}}, R"({"cmd":"list_platforms"})",
         400, "Command list_platforms not allowed by ACL"},
        {"no calling page", {}, R"({"cmd":"list_platforms"})", 400, "Command list_platforms not allowed by ACL"},
        {"not a command message", from_page, R"({"command":"list_platforms"})", 400, "invalid command message"},
    };
    // Every reply must carry Cache-Control: no-store. Successes must be JSON and are checked by
    // prefix, while failures must be plain text and are checked in full.
    for (const Case& c : cases) {
        const auto reply = client.Post("/__invoke", c.headers, c.body, "application/json");
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name;
        EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-store") << c.name;
        if (c.status == 200) {
            EXPECT_TRUE(reply->body.starts_with(c.reply)) << c.name << ": " << reply->body;
            EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json; charset=utf-8") << c.name;
        } else {
            EXPECT_EQ(reply->body, c.reply) << c.name;
            EXPECT_EQ(reply->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.name;
        }
    }
    std::filesystem::remove_all(data_dir);
}

// Sixteen logins are held open at once by a service that does not answer until release(). An extra
// auth_status call must still be answered while they wait, and the held logins are released only
// at the end.
TEST(HarnessTest, CarriesManyCallsAtOnce) {
    testing::UnresponsiveService service;
    ASSERT_GT(service.port(), 0);
    const auto data_dir = std::filesystem::temp_directory_path() / ("lanfan-harness-many-" + std::to_string(getpid()));
    Harness harness(data_dir, {"--service-url", service.base_url()});
    ASSERT_GT(harness.port(), 0) << "set LANFAN_HARNESS to the harness program";

    // Sixteen calls wait on the service, each holding its own request to the harness.
    std::vector<std::thread> callers;
    std::mutex answered_mutex;
    std::vector<std::string> answered;  // calls answered before the service let go: none should be
    for (int i = 0; i < 16; ++i) {
        callers.emplace_back([&harness, &answered_mutex, &answered] {
            httplib::Client client("127.0.0.1", harness.port());
            // Allows 60 seconds for a reply, so the client keeps waiting on the held login instead
            // of timing out early.
            client.set_read_timeout(60, 0);
            auto reply = client.Post("/invoke", R"({"cmd":"login","args":{"email":"a@example.com","password":"pw"}})",
                                     "application/json");
            std::lock_guard lock(answered_mutex);
            // Records the reply body, or the httplib error when no reply came, so they can be
            // printed if the count check fails.
            answered.push_back(reply ? reply->body : "no reply: " + httplib::to_string(reply.error()));
        });
    }
    // A count below 16 means the harness did not carry every call at the same time.
    const std::size_t arrived = service.wait_for_requests(16).size();
    {
        std::lock_guard lock(answered_mutex);
        // Printing what was already answered shows any login that came back early instead of
        // reaching the service.
        EXPECT_EQ(arrived, 16u) << ::testing::PrintToString(answered);
    }
    // One more call is carried and answered meanwhile.
    const json::Value status = harness.invoke(R"({"cmd":"auth_status"})");
    // The ok field is checked for presence, type and value, so a missing field fails the
    // expectation without being dereferenced.
    const json::Value* ok = status.find("ok");
    EXPECT_TRUE(ok && ok->as_bool() && *ok->as_bool()) << json::to_compact(status);

    // Letting the held logins finish is what allows every caller thread to be joined.
    service.release();
    for (auto& caller : callers) caller.join();
    std::filesystem::remove_all(data_dir);
}

// Whether a connection to the loopback port is taken.
bool listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Ended (SIGTERM, as its drivers end it) right after a sign-out, the harness lets the sign-out's
// request reach the service and waits for it to end, a few seconds at most, then ends by itself.
TEST(HarnessTest, EndingRightAfterASignOutWaitsForItsRequestABoundedTime) {
    // Runs twice: once with the service answering the sign-out after SIGTERM, and once with it
    // never answering, so that the harness must give up by itself.
    for (const bool request_ends : {true, false}) {
        SCOPED_TRACE(request_ends ? "the request ends" : "the service never answers");
        testing::UnresponsiveService service;
        ASSERT_GT(service.port(), 0);
        testing::TempDir dir;
        const StoredSession session = testing::make_session(4'102'444'800, 4'102'444'800);
        testing::LoopbackProgram harness("LANFAN_HARNESS", {"--port", "0", "--data-dir", (dir / "data").string(),
                                                           "--session", serialize_stored_session(session),
                                                           "--service-url", service.base_url()});
        ASSERT_GT(harness.port(), 0) << "set LANFAN_HARNESS to the harness program";
        {
            httplib::Client client("127.0.0.1", harness.port());
            auto reply = client.Post("/invoke", R"({"cmd":"logout","args":{}})", "application/json");
            ASSERT_TRUE(reply);
            // Logout answers at once with a null value even though its request to the service is
            // still held.
            ASSERT_EQ(reply->body, R"({"ok":true,"value":null})");
        }
        harness.signal(SIGTERM);

        // After SIGTERM, the sign-out request must still arrive at the service.
        const auto requests = service.wait_for_requests(1);
        ASSERT_EQ(requests.size(), 1u) << "the sign-out never reached the service";
        EXPECT_TRUE(requests[0].starts_with("POST /api/account/auth/logout ")) << requests[0];
        // The harness has stopped taking calls: it is on its way out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 5 ms, for at most 20 seconds, until the port refuses connections.
        while (listens(harness.port())) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the harness still listens after SIGTERM";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The harness has stopped listening but must still be running, because it is waiting on
        // the sign-out.
        EXPECT_FALSE(harness.ended()) << "the harness ended while its sign-out was under way";

        // Only the first pass releases the request. In the second pass the harness must end on its
        // own within the 30-second wait.
        if (request_ends) service.release();
        const auto status = harness.wait_for_end(std::chrono::seconds(30));
        ASSERT_TRUE(status) << "the harness is still waiting";
        // In both passes the process must exit normally with status 0.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    }
}

TEST(HarnessOptionsTest, ReadsEveryFlagAndRefusesNonsense) {
    // This call covers every flag. "-60" checks a negative offset, two --edge flags check
    // accumulation, and "libsecret" checks normalization to "system".
    auto options = harness::parse_options({"--port", "0", "--data-dir", "/tmp/x", "--secret-store", "libsecret",
                                           "--session", "{}", "--service-url", "http://127.0.0.1:1", "--edge", "/a",
                                           "--edge", "/b", "--chrome", "/c", "--clock-offset", "-60"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->edge.size(), 2u);
    EXPECT_EQ(options->clock_offset, -60);
    EXPECT_EQ(options->secret_store, "system");
    auto system = harness::parse_options({"--data-dir", "/d", "--secret-store", "system"});
    ASSERT_TRUE(system) << system.error();
    EXPECT_EQ(system->secret_store, "system");
    // The rejected cases are a non-numeric port, a flag without a value, a missing --data-dir, an
    // unknown flag and an unknown store.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--port", "x", "--data-dir", "/d"}, {"--data-dir"}, {"--port", "1"}, {"--data-dir", "/d", "--what", "1"},
             {"--data-dir", "/d", "--secret-store", "file"}}) {
        // Printing the first argument tells the failing cases apart.
        EXPECT_FALSE(harness::parse_options(bad)) << bad.front();
    }
}

}  // namespace
}  // namespace lanfan
