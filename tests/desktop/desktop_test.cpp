// The real program under a virtual display: the window, the page's first command, the policy
// and the command bridge as the page sees them, a screenshot; and the start-up failure without
// a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

extern char** environ;

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "岚帆管家｜多平台账号管理中心";

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A child process with its standard output and error read through pipes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        stop();
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    bool started() const { return pid_ > 0; }

    // The next stdout line that starts with `prefix`, or none by the deadline.
    std::optional<std::string> wait_line(std::string_view prefix, std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            std::size_t nl;
            while ((nl = out_buf_.find('\n')) != std::string::npos) {
                std::string line = out_buf_.substr(0, nl);
                out_buf_.erase(0, nl + 1);
                if (line.starts_with(prefix)) return line;
            }
            if (!pump(deadline)) return std::nullopt;
        }
    }

    // The exit code, or -1 when the child is still running at the deadline (it is then killed).
    int wait_exit(std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                drain();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pump(Clock::now() + std::chrono::milliseconds(50));
        }
        stop();
        return -1;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    const std::string& err() const { return err_buf_; }

private:
    // Reads what is available until the deadline; false at the deadline or when both pipes end.
    bool pump(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) <= 0) return false;
        bool any = false;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out_buf_ : err_buf_).append(buf, static_cast<std::size_t>(n));
                any = true;
            }
        }
        return any;
    }
    void drain() {
        while (pump(Clock::now() + std::chrono::milliseconds(20))) {
        }
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string out_buf_, err_buf_;
};

std::string run_text(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

int field(const std::string& info, const std::string& name) {
    const auto at = info.find(name);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
}

class Desktop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A free display number: neither a lock file nor a socket of a running server.
        for (int n = 90; n < 190; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                continue;
            }
            display_ = ":" + std::to_string(n);
            break;
        }
        ASSERT_FALSE(display_.empty());
        xvfb_ = new Child({"/usr/bin/Xvfb", display_, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                          {"PATH=/usr/bin:/bin"});
        ASSERT_TRUE(xvfb_->started());
        const auto socket = "/tmp/.X11-unix/X" + display_.substr(1);
        for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start on " << display_;

        home_ = fs::temp_directory_path() / ("lanfan-desktop-" + std::to_string(getpid()));
        fs::create_directories(home_ / "data");
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // The test's environment with the virtual display (or none) and a private data folder.
    static std::vector<std::string> environment(bool with_display) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view kv(*e);
            if (kv.starts_with("DISPLAY=") || kv.starts_with("WAYLAND_DISPLAY=") || kv.starts_with("HOME=") ||
                kv.starts_with("XDG_DATA_HOME=")) {
                continue;
            }
            env.emplace_back(kv);
        }
        if (with_display) env.push_back("DISPLAY=" + display_);
        env.push_back("HOME=" + home_.string());
        env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
        return env;
    }

    std::string x_command(const std::string& command) { return run_text("DISPLAY=" + display_ + " " + command); }

    std::string find_window(std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            std::string id = x_command(std::string("xdotool search --name '^") + kTitle + "$' 2>/dev/null | head -1");
            if (!id.empty()) return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    static inline std::string display_;
    static inline Child* xvfb_ = nullptr;
    static inline fs::path home_;
};

TEST_F(Desktop, WithoutDisplayTheProgramStopsWith101) {
    Child program({env_or_empty("LANFAN_PROGRAM")}, environment(false));
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait_exit(std::chrono::seconds(30)), 101);
    EXPECT_TRUE(program.err().starts_with("岚帆管家启动失败: ")) << program.err();
}

TEST_F(Desktop, MainWindowOpensCentredWithItsSizeAndTitle) {
    Child program({env_or_empty("LANFAN_PROGRAM")}, environment(true));
    ASSERT_TRUE(program.started());
    const std::string id = find_window(std::chrono::seconds(60));
    ASSERT_FALSE(id.empty()) << program.err();
    EXPECT_EQ(x_command("xdotool getwindowname " + id), kTitle);
    // The window may be mapped before GTK has given it its final geometry.
    std::string info;
    for (int i = 0; i < 50; ++i) {
        info = x_command("xwininfo -id " + id);
        if (field(info, "Width:") == 1180) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(field(info, "Width:"), 1180) << info;
    EXPECT_EQ(field(info, "Height:"), 780) << info;
    EXPECT_EQ(field(info, "Absolute upper-left X:"), (1920 - 1180) / 2) << info;
    EXPECT_EQ(field(info, "Absolute upper-left Y:"), (1080 - 780) / 2) << info;
    // The window manager is told the minimum size, and the window carries the embedded icon.
    const std::string hints = x_command("xprop -id " + id + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 880 by 640"), std::string::npos) << hints;
    const std::string icon = x_command("xprop -id " + id + " _NET_WM_ICON | head -1");
    EXPECT_NE(icon.find("Icon (128 x 128)"), std::string::npos) << icon;
}

TEST_F(Desktop, PageFirstCommandAndScreenshot) {
    Child program({env_or_empty("LANFAN_PROBE_PROGRAM")}, environment(true));
    ASSERT_TRUE(program.started());
    auto first = program.wait_line("command ", std::chrono::seconds(60));
    ASSERT_TRUE(first) << program.err();
    EXPECT_TRUE(first->starts_with("command auth_status ")) << *first;
    // The web view keeps its own data inside the local data directory ($XDG_DATA_HOME here).
    EXPECT_TRUE(fs::is_directory(home_ / "data/com.lanfan.steward/webview"));

    // Let the page draw its answer before the picture is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const fs::path dir = env_or_empty("LANFAN_SCREENSHOT_DIR").empty() ? fs::path(".")
                                                                       : fs::path(env_or_empty("LANFAN_SCREENSHOT_DIR"));
    fs::create_directories(dir);
    const fs::path shot = dir / "main-window.png";
    fs::remove(shot);
    x_command("import -window root " + shot.string());
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 10000u);
}

TEST_F(Desktop, FixturePageSeesPolicyAndBridge) {
    Child program({env_or_empty("LANFAN_FIXTURE_PROGRAM")}, environment(true));
    ASSERT_TRUE(program.started());
    auto first = program.wait_line("command ", std::chrono::seconds(60));
    ASSERT_TRUE(first) << program.err();
    EXPECT_EQ(*first, "command plugin:window|title");
    auto line = program.wait_line("command fixture_report ", std::chrono::seconds(30));
    ASSERT_TRUE(line) << program.err();
    auto report = json::parse(line->substr(std::string("command fixture_report ").size()));
    ASSERT_TRUE(report) << *line;

    auto at = [&](std::initializer_list<std::string_view> path) -> json::Value {
        const json::Value* v = &*report;
        for (auto key : path) {
            v = v->find(key);
            if (v == nullptr) return json::Value();
        }
        return *v;
    };
    EXPECT_EQ(at({"inlineScriptRan"}), json::Value(false)) << "the policy must refuse the inline script";
    EXPECT_EQ(at({"hasGlobal"}), json::Value(true));
    EXPECT_EQ(at({"origin"}), json::Value("lanfan://localhost"));

    struct Expect {
        const char* call;
        bool ok;
        const char* json;   // the reply, or the failure text as a JSON string
    };
    const Expect expects[] = {
        {"title", true, R"("岚帆管家｜多平台账号管理中心")"},
        {"setTitle", false, R"("Command plugin:window|set_title not allowed by ACL")"},
        {"innerSize", true, R"({"height":780,"width":1180})"},
        {"scaleFactor", true, "1"},
        {"isMaximized", true, "false"},
        {"trayNew", false, R"("Command new not found")"},
        {"menuNew", false, R"("Command new not found")"},
        {"join", true, R"("a/c")"},
        {"version", true, R"("0.2.0")"},
        {"name", true, R"("岚帆管家")"},
        {"unknown", false, R"("Command no_such_command not found")"},
        {"badArgs", false, R"("invalid args `path` for command `dirname`: command dirname missing required key path")"},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.call);
        EXPECT_EQ(at({"calls", e.call, "ok"}), json::Value(e.ok));
        EXPECT_EQ(json::to_compact(at({"calls", e.call, e.ok ? "value" : "error"})), e.json);
        if (!e.ok) {
            EXPECT_EQ(at({"calls", e.call, "errorType"}), json::Value("string"));
        }
    }
    // The page's own command reached the dispatcher, which knows it.
    const json::Value own = at({"calls", "listPlatforms"});
    EXPECT_NE(own.find("ok"), nullptr);
    EXPECT_NE(json::to_compact(at({"calls", "listPlatforms", "error"})), R"("Command list_platforms not found")");
    // A task command is answered from a worker thread through the main loop: a reply object or
    // a message text, never nothing.
    const json::Value task = at({"calls", "authStatus"});
    if (task.find("ok") != nullptr && *task.find("ok") == json::Value(true)) {
        EXPECT_TRUE(at({"calls", "authStatus", "value", "authenticated"}).as_bool() != nullptr);
    } else {
        EXPECT_EQ(at({"calls", "authStatus", "errorType"}), json::Value("string")) << json::to_compact(task);
    }
    EXPECT_EQ(json::to_compact(at({"event"})), R"({"n":7})");
}

}  // namespace
}  // namespace lanfan
