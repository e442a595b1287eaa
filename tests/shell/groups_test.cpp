#include "shell/groups.hpp"

#include <gtest/gtest.h>

#include "app/permissions.hpp"
#include "json/reader.hpp"

namespace lanfan::shell {
namespace {

json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

const CallSite kMain{"main", "main"};

TEST(PathGroup, Commands) {
    PathGroup group;
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        const char* reply;   // JSON reply, or the failure text
    };
    const Case cases[] = {
        {"join", R"({"paths":["a","b","c.txt"]})", true, R"("a/b/c.txt")"},
        {"join", R"({"paths":["/home/u","../v","./w/"]})", true, R"("/home/v/w")"},
        {"join", R"({"paths":["a","/abs"]})", true, R"("/abs")"},
        {"join", R"({"paths":[]})", true, R"(".")"},
        {"join", R"({"paths":["a",1]})", false, "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"},
        {"join", R"({})", false, "invalid args `paths` for command `join`: command join missing required key paths"},
        {"normalize", R"({"path":"/a/./b/../c/"})", true, R"("/a/c")"},
        {"normalize", R"({"path":""})", true, R"(".")"},
        {"dirname", R"({"path":"/a/b/c.txt"})", true, R"("/a/b")"},
        {"dirname", R"({"path":"/"})", false, "Could not get parent of /"},
        {"dirname", R"({"path":"file"})", false, "Could not get parent of file"},
        {"dirname", R"({})", false, "invalid args `path` for command `dirname`: command dirname missing required key path"},
        {"basename", R"({"path":"/a/b/c.txt"})", true, R"("c.txt")"},
        {"basename", R"({"path":"/a/b/c.txt","ext":".txt"})", true, R"("c")"},
        {"basename", R"({"path":"/a/b/"})", true, R"("b")"},
        {"basename", R"({"path":"/"})", false, "Could not get file name of /"},
        {"extname", R"({"path":"/a/b/c.tar.gz"})", true, R"("gz")"},
        {"extname", R"({"path":"/a/b/c"})", false, "Could not get extension of /a/b/c"},
        {"is_absolute", R"({"path":"/a"})", true, "true"},
        {"is_absolute", R"({"path":"a/b"})", true, "false"},
        {"is_absolute", R"({"path":5})", false, "invalid args `path` for command `is_absolute`: invalid type: integer `5`, expected a string"},
        {"resolve_directory", R"({"directory":1})", false, "Command resolve_directory not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto r = group.handle(c.command, parse(c.args), kMain);
        ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error());
        EXPECT_EQ(r ? *r : r.error(), c.reply);
    }
}

TEST(AppGroup, ApplicationInformation) {
    AppGroup group("岚帆管家", "0.2.0", "com.lanfan.steward", "2.50.6");
    const json::Value none = parse("{}");
    EXPECT_EQ(group.handle("version", none, kMain).value(), R"("0.2.0")");
    EXPECT_EQ(group.handle("name", none, kMain).value(), R"("岚帆管家")");
    EXPECT_EQ(group.handle("identifier", none, kMain).value(), R"("com.lanfan.steward")");
    EXPECT_EQ(group.handle(kToolkitVersionCommand, none, kMain).value(), R"("2.50.6")");
    EXPECT_EQ(group.handle("exit", none, kMain).error(), "Command exit not found");
}

TEST(EventGroup, ListenEmitUnlisten) {
    struct Delivery {
        std::string webview;
        std::uint64_t id;
        std::string event;
        std::string payload;
    };
    std::vector<Delivery> delivered;
    EventGroup group([&](const std::string& w, std::uint64_t id, const std::string& e, const std::string& p) {
        delivered.push_back({w, id, e, p});
    });

    EXPECT_EQ(group.handle("listen", parse(R"({"event":"ping","handler":3})"), kMain).value(), "3");
    EXPECT_EQ(group.handle("listen", parse(R"({"event":"ping","handler":4})"), kMain).value(), "4");
    EXPECT_EQ(group.handle("listen", parse(R"({"event":"other","handler":5})"), kMain).value(), "5");
    EXPECT_TRUE(group.handle("emit", parse(R"({"event":"ping","payload":{"n":1,"s":"岚"}})"), kMain));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].id, 3u);
    EXPECT_EQ(delivered[1].id, 4u);
    EXPECT_EQ(delivered[0].webview, "main");
    EXPECT_EQ(delivered[0].payload, R"({"n":1,"s":"岚"})");

    delivered.clear();
    EXPECT_TRUE(group.handle("unlisten", parse(R"({"event":"ping","eventId":3})"), kMain));
    // Unlisten under another event name leaves the listener in place.
    EXPECT_TRUE(group.handle("unlisten", parse(R"({"event":"other","eventId":4})"), kMain));
    EXPECT_TRUE(group.handle("emit", parse(R"({"event":"ping"})"), kMain));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].id, 4u);
    EXPECT_EQ(delivered[0].payload, "null");
    EXPECT_EQ(group.listener_count(), 2u);

    EXPECT_FALSE(group.handle("listen", parse(R"({"event":"bad name","handler":1})"), kMain));
    EXPECT_FALSE(group.handle("emit", parse(R"({"event":"<script>"})"), kMain));
    EXPECT_EQ(group.handle("listen", parse(R"({"event":"ping","handler":"x"})"), kMain).error(),
              "invalid args `handler` for command `listen`: invalid type: string \"x\", expected u32");
    EXPECT_EQ(group.handle("emit_to", parse("{}"), kMain).error(), "Command emit_to not found");
}

TEST(EmptyGroup, EveryCommandIsNotFound) {
    for (const char* name : {"menu", "image", "resources"}) {
        EmptyGroup group(name);
        EXPECT_EQ(group.name(), name);
        EXPECT_EQ(group.handle("new", parse("{}"), kMain).error(), "Command new not found");
    }
}

}  // namespace
}  // namespace lanfan::shell
