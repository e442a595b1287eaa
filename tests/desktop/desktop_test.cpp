// The real program under a virtual display: the window, the page's first command and its
// sign-in card, the policy and the command bridge as the page sees them, screenshots; the page
// signed out and signed in against the development account service (a test build of the program
// with the service address, data directory and an in-memory secret store of the test's choice);
// and the start-up failure without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "auth/records.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "testing/child_process.hpp"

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

using Child = testing::ChildProcess;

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

// A window picture as counts of its exact colours (0xRRGGBB).
struct Picture {
    int width = 0;
    int height = 0;
    std::unordered_map<std::uint32_t, std::size_t> colours;

    std::size_t count(std::uint32_t rgb) const {
        const auto it = colours.find(rgb);
        return it == colours.end() ? 0 : it->second;
    }
    // The most frequent colours, for failure messages.
    std::string summary() const {
        std::vector<std::pair<std::size_t, std::uint32_t>> top;
        for (const auto& [rgb, n] : colours) top.emplace_back(n, rgb);
        std::sort(top.rbegin(), top.rend());
        std::string out = std::to_string(width) + "x" + std::to_string(height) + ", " +
                          std::to_string(colours.size()) + " colours:";
        char buf[32];
        for (std::size_t i = 0; i < top.size() && i < 12; ++i) {
            std::snprintf(buf, sizeof buf, " #%06x=%zu", top[i].second, top[i].first);
            out += buf;
        }
        return out;
    }
};

std::optional<Picture> load_picture(const fs::path& file) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (pixbuf == nullptr) {
        if (error != nullptr) g_error_free(error);
        return std::nullopt;
    }
    Picture picture;
    picture.width = gdk_pixbuf_get_width(pixbuf);
    picture.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && channels >= 3) {
        for (int y = 0; y < picture.height; ++y) {
            const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < picture.width; ++x) {
                const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
                ++picture.colours[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
            }
        }
    }
    g_object_unref(pixbuf);
    return picture;
}

// Colours of the page's style sheet and of the platform catalogue that tell the screens apart.
constexpr std::uint32_t kSignInBackground = 0xf5f8fc;  // the sign-in screen, beyond its glow
constexpr std::uint32_t kDashboardBackground = 0xf4f7fb;
constexpr std::uint32_t kPrimaryBlue = 0x1456d8;       // primary buttons
constexpr std::uint32_t kErrorBackground = 0xfff0ee;   // a message area in the error style
constexpr std::uint32_t kBilibiliColour = 0x00aeec;    // platform badges on account cards
constexpr std::uint32_t kXiaohongshuColour = 0xff2442;

// The sign-in screen: its background beyond the glow, the card's wide login button.
bool shows_sign_in(const Picture& picture) {
    return picture.count(kSignInBackground) > 100000 && picture.count(kPrimaryBlue) > 8000;
}

// The dashboard (its own background, none of the sign-in screen's) with both accounts' cards.
bool shows_dashboard(const Picture& picture) {
    return picture.count(kDashboardBackground) > 100000 && picture.count(kSignInBackground) < 1000 &&
           picture.count(kBilibiliColour) > 800 && picture.count(kXiaohongshuColour) > 800;
}

// An HTTP answer of the development account service, read as JSON.
std::optional<json::Value> service_call(httplib::Client& client, const std::string& method, const std::string& path,
                                        const std::string& body, const std::string& bearer = "") {
    httplib::Headers headers;
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
    auto answer = method == "PUT" ? client.Put(path, headers, body, "application/json")
                                  : client.Post(path, headers, body, "application/json");
    if (!answer || answer->status != 200) {
        ADD_FAILURE() << method << " " << path << ": "
                      << (answer ? std::to_string(answer->status) + " " + answer->body : httplib::to_string(answer.error()));
        return std::nullopt;
    }
    auto value = json::parse(answer->body);
    if (!value) {
        ADD_FAILURE() << method << " " << path << " answered no JSON: " << answer->body;
        return std::nullopt;
    }
    return std::move(*value);
}

// Waits until the development service says where it listens; gives its base address.
void wait_for_service(Child& service, std::string& base) {
    ASSERT_TRUE(service.started());
    const auto listening = service.wait_line("listening on http://127.0.0.1:", std::chrono::seconds(30));
    ASSERT_TRUE(listening) << service.err();
    base = listening->substr(std::string("listening on ").size());
}

int port_of(const std::string& base) { return std::atoi(base.c_str() + std::string("http://127.0.0.1:").size()); }

// A user registered and verified on the device whose id is written into `data`, as the page's
// sign-in would do it; gives the session the program stores.
void sign_up(httplib::Client& client, const fs::path& data, const std::string& device_key, const std::string& email,
             const std::string& password, const std::string& device_name, StoredSession& session) {
    fs::create_directories(data);
    {
        std::FILE* f = std::fopen((data / "device-id.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(device_key.c_str(), f);
        std::fclose(f);
    }
    auto registered = service_call(client, "POST", "/api/account/auth/register",
                                   R"({"email":")" + email + R"(","password":")" + password + R"("})");
    ASSERT_TRUE(registered);
    const json::Value* code = registered->find("devCode");
    ASSERT_TRUE(code != nullptr && code->is_string()) << json::to_compact(*registered);
    auto verified = service_call(client, "POST", "/api/account/auth/verify-email",
                                 R"({"code":")" + *code->as_string() + R"(","deviceKey":")" + device_key +
                                     R"(","deviceName":")" + device_name + R"(","email":")" + email + R"("})");
    ASSERT_TRUE(verified);
    auto reply = deserialize_auth_reply(json::to_compact(*verified));
    ASSERT_TRUE(reply) << json::to_compact(*verified);
    session = session_from_reply(*reply);
}

// The page's start for a signed-in user, in this order.
void expect_signed_in_start(Child& program) {
    for (const char* expected : {"command auth_status", "command list_platforms", "command sync_accounts"}) {
        auto line = program.wait_line("command ", std::chrono::seconds(60));
        ASSERT_TRUE(line) << "waiting for " << expected << "\n" << program.err();
        EXPECT_EQ(*line, expected);
    }
}

class Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Xvfb picks a free display number itself and prints it once it accepts connections.
        // Without -noreset it resets whenever its last client leaves, and a client that connects
        // during the reset (the next test's program) cannot open the display. Without -r a key
        // that xdotool presses and a loaded machine releases late repeats, and the typed text
        // comes out wrong. Its standard error goes nowhere: nobody reads it while the tests
        // run, and a full pipe would stop the server.
        xvfb_ = new Child({"/usr/bin/Xvfb", "-displayfd", "1", "-noreset", "-r", "-screen", "0", "1920x1080x24",
                           "-nolisten", "tcp"},
                          {"PATH=/usr/bin:/bin"}, testing::ChildErrors::Discard);
        ASSERT_TRUE(xvfb_->started());
        const auto number = xvfb_->wait_line("", std::chrono::seconds(30));
        ASSERT_TRUE(number && !number->empty()) << "Xvfb did not start";
        display_ = ":" + *number;

        home_ = fs::temp_directory_path() / ("lanfan-desktop-" + std::to_string(getpid()));
        fs::create_directories(home_ / "data");

        // A session bus of the tests' own, with no services to start: the programs find one
        // another on it and never a program of the desktop the tests run in.
        const fs::path bus_config = home_ / "session-bus.conf";
        {
            std::FILE* f = std::fopen(bus_config.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                       f);
            std::fclose(f);
        }
        bus_ = new Child({"/usr/bin/dbus-daemon", "--config-file=" + bus_config.string(), "--nofork",
                          "--print-address=1"},
                         {"PATH=/usr/bin:/bin"});
        ASSERT_TRUE(bus_->started());
        const auto address = bus_->wait_line("unix:", std::chrono::seconds(30));
        ASSERT_TRUE(address) << "no session bus: " << bus_->err();
        bus_address_ = *address;
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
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
                kv.starts_with("XDG_DATA_HOME=") || kv.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
                kv.starts_with("NO_AT_BRIDGE=")) {
                continue;
            }
            // The account service of these tests listens on loopback; no proxy stands between.
            const std::string_view name = kv.substr(0, kv.find('='));
            if (name.ends_with("_proxy") || name.ends_with("_PROXY")) continue;
            env.emplace_back(kv);
        }
        if (with_display) env.push_back("DISPLAY=" + display_);
        env.push_back("HOME=" + home_.string());
        env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
        // The tests' bus offers no accessibility bus to connect to.
        env.push_back("NO_AT_BRIDGE=1");
        return env;
    }

    // `env` with the variable NAME set to `value` instead.
    static std::vector<std::string> with_variable(std::vector<std::string> env, const std::string& name,
                                                  const std::string& value) {
        std::erase_if(env, [&](const std::string& kv) { return kv.starts_with(name + "="); });
        env.push_back(name + "=" + value);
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

    // Takes a picture of the window into `file` until `shows` accepts it or the time is up; the
    // last picture taken.
    std::optional<Picture> wait_for_picture(const std::string& id, const fs::path& file,
                                            const std::function<bool(const Picture&)>& shows,
                                            std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        // The pointer away from the window, so that no button under it is drawn hovered.
        x_command("xdotool mousemove 0 0");
        std::optional<Picture> picture;
        do {
            fs::remove(file);
            x_command("import -window " + id + " " + file.string());
            picture = load_picture(file);
            if (picture && shows(*picture)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (Clock::now() < deadline);
        return picture;
    }

    static fs::path screenshot_dir() {
        const std::string dir = env_or_empty("LANFAN_SCREENSHOT_DIR");
        const fs::path path = dir.empty() ? fs::path(".") : fs::path(dir);
        fs::create_directories(path);
        return path;
    }

    static inline std::string display_;
    static inline Child* xvfb_ = nullptr;
    static inline Child* bus_ = nullptr;
    static inline std::string bus_address_;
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

// A second start in the same session hands over: the running program brings its one window to
// the front, and the second process ends with 0 without building anything (it writes nothing to
// its data directory). The window names the application the desktop entry describes.
TEST_F(Desktop, SecondStartHandsOverToTheRunningWindow) {
    Child first({env_or_empty("LANFAN_PROGRAM")}, environment(true));
    ASSERT_TRUE(first.started());
    const std::string id = find_window(std::chrono::seconds(60));
    ASSERT_FALSE(id.empty()) << first.err();
    EXPECT_EQ(x_command("xprop -id " + id + " WM_CLASS"),
              R"(WM_CLASS(STRING) = "com.lanfan.steward", "Com.lanfan.steward")");
    EXPECT_EQ(x_command("xprop -id " + id + " _GTK_APPLICATION_ID"),
              R"(_GTK_APPLICATION_ID(UTF8_STRING) = "com.lanfan.steward")");

    // Another window holds the focus when the second start comes.
    Child other({"/usr/bin/xmessage", "-name", "other-window", "-title", "other-window", "other"},
                {"PATH=/usr/bin:/bin", "DISPLAY=" + display_});
    ASSERT_TRUE(other.started());
    std::string other_id;
    for (int i = 0; i < 100 && other_id.empty(); ++i) {
        other_id = x_command("xdotool search --name '^other-window$' 2>/dev/null | head -1");
        if (other_id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(other_id.empty());
    x_command("xdotool windowfocus --sync " + other_id);
    ASSERT_EQ(x_command("xdotool getwindowfocus"), other_id);

    const fs::path second_data = home_ / "second-start";
    fs::create_directories(second_data);
    Child second({env_or_empty("LANFAN_PROGRAM")}, with_variable(environment(true), "XDG_DATA_HOME", second_data.string()));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait_exit(std::chrono::seconds(30)), 0) << second.err();
    EXPECT_TRUE(fs::is_empty(second_data)) << "the second start built a backend";

    std::string focus;
    for (int i = 0; i < 100; ++i) {
        focus = x_command("xdotool getwindowfocus");
        if (focus == id) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(focus, id) << "the running window did not come to the front";
    EXPECT_EQ(x_command(std::string("xdotool search --name '^") + kTitle + "$' 2>/dev/null | wc -l"), "1");
    EXPECT_EQ(first.wait_exit(std::chrono::seconds(1)), -1) << "the first program ended: " << first.err();
}

// Without a session bus there is nobody to hand over to: the program starts on its own.
TEST_F(Desktop, WithoutSessionBusTheProgramStartsAlone) {
    Child program({env_or_empty("LANFAN_PROGRAM")},
                  with_variable(environment(true), "DBUS_SESSION_BUS_ADDRESS",
                                "unix:path=" + (home_ / "no-such-bus").string()));
    ASSERT_TRUE(program.started());
    EXPECT_FALSE(find_window(std::chrono::seconds(60)).empty()) << program.err();
}

TEST_F(Desktop, PageFirstCommandAndScreenshot) {
    Child program({env_or_empty("LANFAN_PROBE_PROGRAM")}, environment(true));
    ASSERT_TRUE(program.started());
    auto first = program.wait_line("command ", std::chrono::seconds(60));
    ASSERT_TRUE(first) << program.err();
    EXPECT_TRUE(first->starts_with("command auth_status ")) << *first;
    // The web view keeps its own data inside the local data directory ($XDG_DATA_HOME here).
    EXPECT_TRUE(fs::is_directory(home_ / "data/com.lanfan.steward/webview"));

    // Without a readable session the page answers with its sign-in card (with or without a
    // message, depending on the desktop's secret store); it never goes on to the dashboard.
    const std::string id = find_window(std::chrono::seconds(30));
    ASSERT_FALSE(id.empty()) << program.err();
    const fs::path dir = screenshot_dir();
    const auto picture = wait_for_picture(id, dir / "sign-in-window.png", shows_sign_in, std::chrono::seconds(60));
    ASSERT_TRUE(picture) << "no picture of the window";
    EXPECT_TRUE(shows_sign_in(*picture)) << picture->summary();
    EXPECT_EQ(picture->width, 1180);
    EXPECT_EQ(picture->height, 780);
    for (const std::string& line : program.take_lines()) {
        EXPECT_FALSE(line.starts_with("command list_platforms ")) << "the page went on to the dashboard";
    }

    // The whole screen with the window on it.
    const fs::path shot = dir / "main-window.png";
    fs::remove(shot);
    x_command("import -window root " + shot.string());
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 10000u);
}

// What other users may do with a path: the group and other bits of its mode (links not followed).
mode_t access_of_others(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 077 : 0777;
}

// The local data directory and the web view's folder in it are private to the user once the web
// view runs: on a fresh start, and on a start over a tree that an earlier start left open.
TEST_F(Desktop, DataDirectoryAndWebViewFolderArePrivate) {
    struct Umask {
        mode_t previous = ::umask(022);  // the usual mask, with which the toolkit makes 0755 folders
        ~Umask() { ::umask(previous); }
    } usual;
    for (const bool open_tree : {false, true}) {
        const fs::path data_home = home_ / (open_tree ? "open-tree" : "fresh-tree");
        const fs::path dir = data_home / "com.lanfan.steward";
        fs::create_directories(data_home);
        if (open_tree) {
            fs::create_directories(dir / "profiles" / "account");
            fs::create_directories(dir / "webview" / "storage");
            for (const char* name : {"", "profiles", "profiles/account", "webview", "webview/storage"}) {
                fs::permissions(dir / name, fs::perms(0755));
            }
        }
        Child program({env_or_empty("LANFAN_PROBE_PROGRAM")},
                      with_variable(environment(true), "XDG_DATA_HOME", data_home.string()));
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.wait_line("command ", std::chrono::seconds(60))) << program.err();
        std::vector<fs::path> private_dirs = {dir, dir / "webview"};
        if (open_tree) private_dirs.push_back(dir / "profiles");
        for (const fs::path& path : private_dirs) {
            EXPECT_EQ(access_of_others(path), 0u) << path << (open_tree ? " (over an open tree)" : " (fresh)");
        }
        program.stop();
    }
}

TEST_F(Desktop, WithoutSessionThePageAsksToSignInAndSaysNothingElse) {
    const fs::path data = home_ / "signed-out";
    fs::create_directories(data);
    // No session is stored, so the service is never asked; nothing listens at this address.
    Child program({env_or_empty("LANFAN_SERVICE_CLIENT_PROGRAM"), "--service-url", "http://127.0.0.1:9",
                   "--data-dir", data.string()},
                  environment(true));
    ASSERT_TRUE(program.started());
    auto first = program.wait_line("command ", std::chrono::seconds(60));
    ASSERT_TRUE(first) << program.err();
    EXPECT_EQ(*first, "command auth_status");

    const std::string id = find_window(std::chrono::seconds(30));
    ASSERT_FALSE(id.empty()) << program.err();
    const auto picture = wait_for_picture(id, home_ / "signed-out.png", shows_sign_in, std::chrono::seconds(60));
    ASSERT_TRUE(picture) << "no picture of the window";
    EXPECT_TRUE(shows_sign_in(*picture)) << picture->summary();
    // Signed out without a message: the card's message area stays hidden.
    EXPECT_EQ(picture->count(kErrorBackground), 0u) << picture->summary();
    EXPECT_TRUE(program.take_lines().empty());
}

TEST_F(Desktop, SignedInThroughTheServiceThePageShowsTheSynchronisedAccounts) {
    const std::string devservice = env_or_empty("LANFAN_DEVSERVICE");
    if (devservice.empty()) GTEST_SKIP() << "the development account service is not built";
    Child service({devservice, "--port", "0", "--db", ":memory:"}, {"PATH=/usr/bin:/bin"});
    std::string base;
    ASSERT_NO_FATAL_FAILURE(wait_for_service(service, base));
    httplib::Client client("127.0.0.1", port_of(base));
    client.set_read_timeout(std::chrono::seconds(30));

    const fs::path data = home_ / "signed-in";
    StoredSession session;
    ASSERT_NO_FATAL_FAILURE(
        sign_up(client, data, "desktop-story-device-0001", "story@example.com", "correct-horse-7", "Story PC", session));

    // Two accounts the user keeps on the service, made on another computer.
    auto kept = service_call(client, "PUT", "/api/account/sync", R"({"accounts":[
        {"id":"7f0c2a9e-4b1d-4c3e-9a51-1d2e3f405162","platform":"bilibili","label":"B站主号","browser":"edge",
         "createdAt":1700000000,"updatedAt":1700000000},
        {"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","platform":"xiaohongshu","label":"种草号","browser":"chrome",
         "createdAt":1700000100,"updatedAt":1700000100}]})",
                             session.access_token);
    ASSERT_TRUE(kept);

    Child program({env_or_empty("LANFAN_SERVICE_CLIENT_PROGRAM"), "--service-url", base, "--data-dir", data.string(),
                   "--session", serialize_stored_session(session)},
                  environment(true));
    ASSERT_TRUE(program.started());
    ASSERT_NO_FATAL_FAILURE(expect_signed_in_start(program));

    // The dashboard with one card per synchronised account, each with its platform's badge.
    const std::string id = find_window(std::chrono::seconds(30));
    ASSERT_FALSE(id.empty()) << program.err();
    const auto picture =
        wait_for_picture(id, screenshot_dir() / "dashboard-window.png", shows_dashboard, std::chrono::seconds(60));
    ASSERT_TRUE(picture) << "no picture of the window";
    EXPECT_TRUE(shows_dashboard(*picture)) << picture->summary();
    EXPECT_EQ(picture->count(kErrorBackground), 0u) << "a failure is shown: " << picture->summary();
    // The synchronisation succeeded: the page did not fall back to the local list.
    for (const std::string& line : program.take_lines()) {
        EXPECT_NE(line, "command list_accounts");
    }
}

// The add dialog of the real window, driven by pointer and keyboard: a refused add is shown
// inside the open dialog, in the error style, where the user is looking.
TEST_F(Desktop, AddDialogShowsItsFailureInsideTheDialog) {
    const std::string devservice = env_or_empty("LANFAN_DEVSERVICE");
    if (devservice.empty()) GTEST_SKIP() << "the development account service is not built";
    Child service({devservice, "--port", "0", "--db", ":memory:"}, {"PATH=/usr/bin:/bin"});
    std::string base;
    ASSERT_NO_FATAL_FAILURE(wait_for_service(service, base));
    httplib::Client client("127.0.0.1", port_of(base));
    client.set_read_timeout(std::chrono::seconds(30));

    const fs::path data = home_ / "add-dialog";
    StoredSession session;
    ASSERT_NO_FATAL_FAILURE(
        sign_up(client, data, "desktop-add-dialog-device-01", "adder@example.com", "correct-horse-8", "Adder PC", session));

    Child program({env_or_empty("LANFAN_SERVICE_CLIENT_PROGRAM"), "--service-url", base, "--data-dir", data.string(),
                   "--session", serialize_stored_session(session)},
                  environment(true));
    ASSERT_TRUE(program.started());
    ASSERT_NO_FATAL_FAILURE(expect_signed_in_start(program));
    const std::string id = find_window(std::chrono::seconds(30));
    ASSERT_FALSE(id.empty()) << program.err();
    const fs::path dir = screenshot_dir();
    const auto dashboard = wait_for_picture(
        id, dir / "add-dialog-window-before.png",
        [](const Picture& p) { return p.count(kDashboardBackground) > 100000 && p.count(kSignInBackground) < 1000; },
        std::chrono::seconds(60));
    ASSERT_TRUE(dashboard) << "no picture of the window";

    // The dialog's backdrop darkens the whole dashboard; the dialog itself is white.
    const auto dialog_open = [](const Picture& p) {
        return p.count(kDashboardBackground) < 1000 && p.count(0xffffff) > 150000;
    };
    // "＋ 添加平台账号" sits at the right end of the 72 px top bar.
    x_command("xdotool mousemove --window " + id + " 1090 36 click 1");
    const auto opened = wait_for_picture(id, dir / "add-dialog-window-open.png", dialog_open, std::chrono::seconds(30));
    ASSERT_TRUE(opened && dialog_open(*opened)) << (opened ? opened->summary() : "no picture");
    EXPECT_EQ(opened->count(kErrorBackground), 0u) << opened->summary();

    // The platform search has the focus: find Ghost (it asks for an address), give it a plain
    // HTTP address, which the add refuses, name the account and send the form with Enter.
    x_command("xdotool windowfocus --sync " + id);
    x_command("xdotool type --delay 40 ghost");
    x_command("xdotool key --delay 80 Tab Tab");
    x_command("xdotool type --delay 40 http://blog.example.com/");
    x_command("xdotool key --delay 80 Tab Tab");
    x_command("xdotool type --delay 40 desk");
    x_command("xdotool key Return");

    const auto failed = wait_for_picture(
        id, dir / "add-dialog-window-failure.png",
        [&](const Picture& p) { return dialog_open(p) && p.count(kErrorBackground) > 5000; }, std::chrono::seconds(30));
    ASSERT_TRUE(failed) << "no picture of the window";
    EXPECT_TRUE(dialog_open(*failed)) << failed->summary();
    EXPECT_GT(failed->count(kErrorBackground), 5000u) << "no failure inside the dialog: " << failed->summary();
    bool added = false;
    for (const std::string& line : program.take_lines()) {
        added = added || line == "command add_account";
        EXPECT_NE(line, "command open_account");
    }
    EXPECT_TRUE(added) << "the form was not sent";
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
    for (const char* raw : {"get", "notJson", "noCommand"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(json::to_compact(at({"raw", raw, "status"})), "400");
        EXPECT_EQ(at({"raw", raw, "text"}), json::Value("invalid command message"));
    }
    const json::Value parallel = at({"parallel"});
    ASSERT_NE(parallel.as_array(), nullptr);
    ASSERT_EQ(parallel.as_array()->size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ((*parallel.as_array())[i], json::Value("p/" + std::to_string(i)));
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
