#include "app/bridge.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/assets.hpp"
#include "json/writer.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

TEST(BridgeScript, DefinesTheBridge) {
    const std::string_view script = global_page_script();
    EXPECT_NE(script.find("'__LANFAN__'"), std::string_view::npos);
    EXPECT_NE(script.find("invoke"), std::string_view::npos);
    // Commands go to the bridge's path on the page's own origin (allowed by the policy's 'self').
    EXPECT_NE(script.find("'" + std::string(kAppOrigin) + std::string(kBridgePath) + "'"), std::string_view::npos);
    // A failure reaches the page as its message text, not as an Error object.
    EXPECT_NE(script.find("e instanceof Error ? e.message : e"), std::string_view::npos);
}

TEST(BridgeScript, PostsToTheOriginItIsServedFrom) {
    const std::string script = bridge_script("http://127.0.0.1:4321");
    EXPECT_NE(script.find("const BRIDGE = 'http://127.0.0.1:4321/__invoke';"), std::string::npos);
    EXPECT_EQ(script.find(kAppOrigin), std::string::npos);
    // Only the address differs from the window's script.
    EXPECT_EQ(script.size() - std::string_view("http://127.0.0.1:4321").size(),
              global_page_script().size() - kAppOrigin.size());
}

TEST(BridgeCallOrigin, LocalOnlyForTheOwnOriginAndPage) {
    struct Case {
        const char* name;
        std::optional<std::string_view> origin_header;
        std::string_view page;
        bool local;
        std::string url;
    };
    const Case cases[] = {
        {"own page, no Origin header", std::nullopt, "lanfan://localhost/index.html", true,
         "lanfan://localhost/index.html"},
        {"own page, own Origin", "lanfan://localhost", "lanfan://localhost/index.html", true,
         "lanfan://localhost/index.html"},
        {"foreign Origin header", "https://evil.example", "lanfan://localhost/index.html", false,
         "https://evil.example"},
        {"Origin naming a longer host", "lanfan://localhost.evil", "lanfan://localhost/", false,
         "lanfan://localhost.evil"},
        {"no page (another web view)", std::nullopt, "", false, ""},
        {"foreign page", "lanfan://localhost", "https://example.com/", false, "https://example.com/"},
    };
    for (const Case& c : cases) {
        const CallOrigin o = bridge_call_origin(kAppOrigin, c.origin_header, c.page);
        EXPECT_EQ(o.local, c.local) << c.name;
        EXPECT_EQ(o.url, c.url) << c.name;
    }
}

// Built-in groups that answer with the group and command they were given.
class EchoGroups final : public BridgeGroups {
public:
    bool has(std::string_view group) const override { return group == "app" || group == "window"; }
    Result<std::string> call(std::string_view group, std::string_view command, const json::Value&) override {
        if (command == "fail") return fail("group failed");
        std::string out;
        json::write_string(out, std::string(group) + "/" + std::string(command));
        return out;
    }
};

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() {
        auto built = build_app_config(page_assets());
        EXPECT_TRUE(built) << built.error();
        context_ = std::move(*built);
    }

    // Handles one request and gives every answer it produced.
    std::vector<CommandOutcome> call(const Bridge& bridge, std::string_view method,
                                     std::optional<std::string_view> body, bool local = true) {
        std::vector<CommandOutcome> answers;
        const CallOrigin origin = local ? CallOrigin{true, "lanfan://localhost/index.html"}
                                        : CallOrigin{false, "https://evil.example"};
        bridge.handle(BridgeRequest{method, body, origin},
                      CommandResponder([&answers](CommandOutcome o) { answers.push_back(std::move(o)); }));
        return answers;
    }

    Bridge bridge(Bridge::CommandHandler handler, Bridge::CallObserver observer = {}) {
        return Bridge(context_.access, services_.services, std::move(handler), &groups_, std::move(observer));
    }

    AppContext context_;
    testing::TestServices services_;
    EchoGroups groups_;
};

TEST_F(BridgeTest, AnswersEveryRequestOnceByItsRoute) {
    // Own commands: `list_accounts` is known and answers with its name and arguments.
    auto handler = [](CommandCall call) {
        if (call.name != "list_accounts") return false;
        std::string out = "[";
        json::write_string(out, call.name);
        out += ",";
        json::write_compact(out, std::get<json::Value>(call.args));
        out += "]";
        call.responder.resolve(out);
        return true;
    };
    const Bridge b = bridge(handler);
    struct Case {
        const char* name;
        std::string_view method;
        std::optional<std::string_view> body;
        bool local;
        bool ok;
        std::string reply;
    };
    const Case cases[] = {
        {"own command, arguments default to {}", "POST", R"({"cmd":"list_accounts"})", true, true,
         R"(["list_accounts",{}])"},
        {"own command with arguments", "POST", R"({"cmd":"list_accounts","args":{"a":1}})", true, true,
         R"(["list_accounts",{"a":1}])"},
        {"unknown own command", "POST", R"({"cmd":"nope"})", true, false, "Command nope not found"},
        {"built-in group command", "POST", R"({"cmd":"plugin:app|version"})", true, true, R"("app/version")"},
        {"another built-in group", "POST", R"({"cmd":"plugin:window|title"})", true, true, R"("window/title")"},
        {"group not registered", "POST", R"({"cmd":"plugin:tray|get_by_id"})", true, false,
         "Command get_by_id not found"},
        {"group command outside the access list", "POST", R"({"cmd":"plugin:app|exit"})", true, false,
         "Command plugin:app|exit not allowed by ACL"},
        {"remote page, own command", "POST", R"({"cmd":"list_accounts"})", false, false,
         "Command list_accounts not allowed by ACL"},
        {"remote page, group command", "POST", R"({"cmd":"plugin:app|version"})", false, false,
         "Command plugin:app|version not allowed by ACL"},
        {"channel data", "POST", R"({"cmd":"fetch_channel_data"})", true, false, "channel data not found"},
        {"GET", "GET", R"({"cmd":"list_accounts"})", true, false, "invalid command message"},
        {"no body", "POST", std::nullopt, true, false, "invalid command message"},
        {"body not JSON", "POST", "{cmd", true, false, "invalid command message"},
        {"cmd not a string", "POST", R"({"cmd":1})", true, false, "invalid command message"},
        {"cmd missing", "POST", R"({"args":{}})", true, false, "invalid command message"},
    };
    for (const Case& c : cases) {
        const auto answers = call(b, c.method, c.body, c.local);
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].ok, c.ok) << c.name;
        EXPECT_EQ(answers[0].body, c.reply) << c.name;
    }
}

TEST_F(BridgeTest, ObserverSeesEveryReadableCallBeforeItIsDecided) {
    std::vector<std::string> seen;
    const Bridge b = bridge([](CommandCall) { return false; },
                            [&seen](std::string_view name, const json::Value& args) {
                                std::string line(name);
                                json::write_compact(line, args);
                                seen.push_back(line);
                            });
    call(b, "POST", R"({"cmd":"list_accounts","args":[1]})", false);
    call(b, "POST", R"({"cmd":"plugin:app|version"})");
    call(b, "POST", "not json");
    EXPECT_EQ(seen, (std::vector<std::string>{"list_accounts[1]", "plugin:app|version{}"}));
}

TEST_F(BridgeTest, AFailureThrownOnTheWayIsTheAnswer) {
    const Bridge throws = bridge([](CommandCall) -> bool { throw std::runtime_error("handler broke"); });
    auto answers = call(throws, "POST", R"({"cmd":"list_accounts"})");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].body, "handler broke");

    // A handler that answered before it threw keeps its answer.
    const Bridge answered_then_threw = bridge([](CommandCall call) -> bool {
        call.responder.resolve("null");
        throw 7;
    });
    answers = call(answered_then_threw, "POST", R"({"cmd":"list_accounts"})");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].body, "null");

    const Bridge observer_throws = bridge([](CommandCall) { return true; },
                                          [](std::string_view, const json::Value&) { throw 1; });
    answers = call(observer_throws, "POST", R"({"cmd":"list_accounts"})");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].body, "unknown failure");
}

}  // namespace
}  // namespace lanfan
