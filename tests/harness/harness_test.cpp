// Starts the harness program on a free port and drives it over HTTP.
#include <httplib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness_options.hpp"
#include "json/reader.hpp"

namespace lanfan {
namespace {

class Harness {
public:
    explicit Harness(const std::filesystem::path& data_dir) {
        const char* program = std::getenv("LANFAN_HARNESS");
        if (program == nullptr) return;
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(program, program, "--port", "0", "--data-dir", data_dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        char line[256] = {};
        if (stream && std::fgets(line, sizeof line, stream)) {
            const std::string text(line);
            const auto colon = text.rfind(':');
            if (text.starts_with("listening on") && colon != std::string::npos) port_ = std::stoi(text.substr(colon + 1));
        }
        if (stream) std::fclose(stream);
    }
    ~Harness() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

    json::Value invoke(const std::string& body) {
        httplib::Client client("127.0.0.1", port_);
        auto reply = client.Post("/invoke", body, "application/json");
        EXPECT_TRUE(reply);
        if (!reply) return {};
        auto value = json::parse(reply->body);
        EXPECT_TRUE(value) << reply->body;
        return value ? *value : json::Value();
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(HarnessTest, CarriesCommandsIntoTheDispatcher) {
    const auto data_dir = std::filesystem::temp_directory_path() / ("lanfan-harness-" + std::to_string(getpid()));
    Harness harness(data_dir);
    ASSERT_GT(harness.port(), 0) << "set LANFAN_HARNESS to the harness program";

    const json::Value platforms = harness.invoke(R"({"cmd":"list_platforms","args":{"extra":1}})");
    ASSERT_EQ(*platforms.find("ok"), json::Value(true));
    const json::Array& rows = *platforms.find("value")->as_array();
    ASSERT_EQ(rows.size(), 47u);
    EXPECT_EQ(*rows.front().find("id"), json::Value("douyin"));
    EXPECT_EQ(*rows.back().find("id"), json::Value("custom"));

    const json::Value unknown = harness.invoke(R"({"cmd":"List_platforms","args":{}})");
    EXPECT_EQ(*unknown.find("ok"), json::Value(false));
    EXPECT_EQ(*unknown.find("error"), json::Value("Command List_platforms not found"));

    const json::Value bad_local = harness.invoke(R"({"cmd":"open_account","args":{"id":"x"}})");
    EXPECT_EQ(*bad_local.find("error"),
              json::Value("invalid args `target` for command `open_account`: command open_account missing required key target"));

    const json::Value bad_task = harness.invoke(R"({"cmd":"login","args":{"email":"a@b.c","password":7}})");
    EXPECT_EQ(*bad_task.find("error"),
              json::Value("invalid args `password` for command `login`: invalid type: integer `7`, expected a string"));

    const json::Value path = harness.invoke(R"({"cmd":"local_data_path"})");
    EXPECT_EQ(*path.find("value"), json::Value(data_dir.string()));
    EXPECT_TRUE(std::filesystem::is_directory(data_dir));
    std::filesystem::remove_all(data_dir);
}

TEST(HarnessOptionsTest, ReadsEveryFlagAndRefusesNonsense) {
    auto options = harness::parse_options({"--port", "0", "--data-dir", "/tmp/x", "--secret-store", "libsecret",
                                           "--session", "{}", "--service-url", "http://127.0.0.1:1", "--edge", "/a",
                                           "--edge", "/b", "--chrome", "/c", "--clock-offset", "-60"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->edge.size(), 2u);
    EXPECT_EQ(options->clock_offset, -60);
    EXPECT_EQ(options->secret_store, "libsecret");
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--port", "x", "--data-dir", "/d"}, {"--data-dir"}, {"--port", "1"}, {"--data-dir", "/d", "--what", "1"},
             {"--data-dir", "/d", "--secret-store", "file"}}) {
        EXPECT_FALSE(harness::parse_options(bad)) << bad.front();
    }
}

}  // namespace
}  // namespace lanfan
