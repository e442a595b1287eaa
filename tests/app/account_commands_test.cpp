// The four commands on the signed-in user's own account list, driven through the dispatcher
// with JSON arguments: a temporary data directory, a session in the in-memory store, a settable
// clock and stand-in browser executables.

#include "app/account_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accounts/local_data.hpp"
#include "accounts/profile_lock.hpp"
#include "app/dispatcher.hpp"
#include "testing/accounts.hpp"
#include "testing/fifo.hpp"
#include "testing/read_only_mount.hpp"
#include "testing/sessions.hpp"
#include "testing/stand_in_browser.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using testing::file_record;
using testing::TestServices;

const std::string& kUser = testing::kSessionUserId;

constexpr const char* kSignInRequired = "请先登录岚帆账号。";
constexpr const char* kGraceEnded = "岚帆账号离线使用期限已结束，请联网重新登录。";
constexpr const char* kUnsupportedPlatform = "暂不支持这个平台。";
constexpr const char* kBadLabel = "账号名称需要填写，并且不能超过60个字符。";
constexpr const char* kBadBrowser = "请选择 Edge 或 Chrome。";
constexpr const char* kEdgeMissing = "没有找到 Microsoft Edge，请安装 Edge 或改用 Google Chrome。";
constexpr const char* kChromeMissing = "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。";
constexpr const char* kUrlRequired = "该平台需要填写HTTPS网站地址。";
constexpr const char* kUrlNotAllowed = "自定义平台只允许不包含用户名密码的HTTPS地址。";
constexpr const char* kBadUrl = "网站地址格式不正确。";
constexpr const char* kBadCustomName = "请填写自定义平台名称，且不能超过60个字符。";
constexpr const char* kNotFound = "没有找到这个账号。";
constexpr const char* kBrowserInUse = "浏览器仍在使用这个账号档案，请先关闭对应的 Edge/Chrome 窗口再删除。";
constexpr const char* kCorruptPrefix = "账号列表格式损坏：";

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string host_name() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// A process id that belonged to a process which has ended and been reaped.
pid_t dead_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// The services of one test, and calls through the dispatcher the way the page makes them.
class Backend {
public:
    explicit Backend(bool real_processes = false) : env(real_processes) {
        testing::write_stand_in_browser(env.dir / "edge");
        testing::write_stand_in_browser(env.dir / "chrome");
    }

    TestServices env;
    ThreadPool pool{1};
    Dispatcher dispatcher{pool};

    fs::path data() const { return env.dir / "data"; }
    void advance(std::int64_t secs) { env.clock.set_secs(static_cast<std::int64_t>(env.now()) + secs); }
    fs::path accounts_file() const { return data() / ("accounts-" + kUser + ".json"); }
    fs::path profile(std::string_view id) const { return data() / "profiles" / id; }

    // A local command is answered before dispatch returns.
    CommandOutcome invoke(std::string_view name, json::Object args = {}) {
        std::optional<CommandOutcome> answer;
        CommandArgs payload(std::in_place_type<json::Value>, std::move(args));
        const bool known = dispatcher.dispatch_command(
            CommandCall{env.app(), std::string(name), std::move(payload),
                        CommandResponder([&answer](CommandOutcome o) { answer = std::move(o); })});
        EXPECT_TRUE(known) << name;
        EXPECT_TRUE(answer.has_value()) << name << " was not answered before dispatch returned";
        return answer.value_or(CommandOutcome{false, "<no answer>"});
    }

    // The failure message of a call that must fail.
    std::string failure(std::string_view name, json::Object args = {}) {
        const CommandOutcome outcome = invoke(name, std::move(args));
        EXPECT_FALSE(outcome.ok) << name << " answered " << outcome.body;
        return outcome.ok ? "<ok>" : outcome.body;
    }

    Account add(json::Object args) {
        const CommandOutcome outcome = invoke("add_account", std::move(args));
        EXPECT_TRUE(outcome.ok) << outcome.body;
        auto parsed = parse_account_list_text("[" + outcome.body + "]");
        EXPECT_TRUE(parsed && parsed->size() == 1) << outcome.body;
        return parsed && parsed->size() == 1 ? parsed->front() : Account();
    }

    AccountList listed() {
        const CommandOutcome outcome = invoke("list_accounts");
        EXPECT_TRUE(outcome.ok) << outcome.body;
        auto parsed = parse_account_list_text(outcome.body);
        EXPECT_TRUE(parsed) << outcome.body;
        return parsed ? *parsed : AccountList();
    }

    void seed(const AccountList& accounts) {
        auto saved = save_accounts(env.services.data_dir, kUser, accounts);
        ASSERT_TRUE(saved) << saved.error();
    }
    // The whole file as it is on disk, deleted records included.
    AccountList stored() const {
        auto parsed = parse_account_list_text(file_bytes());
        EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
        return parsed ? *parsed : AccountList();
    }
    std::string file_bytes() const {
        std::error_code ec;
        if (!fs::exists(accounts_file(), ec)) return "<absent>";
        return env.dir.read(accounts_file().lexically_relative(env.dir.path()));
    }
};

json::Object valid_add() {
    return json::Object{{"platform", "douyin"}, {"label", "抖音主号"}, {"browser", "edge"}};
}

json::Object with(json::Object args, std::initializer_list<std::pair<const std::string, json::Value>> changes) {
    for (const auto& [key, value] : changes) args.insert_or_assign(key, value);
    return args;
}

// --- the session gate ---------------------------------------------------------------------

TEST(AccountCommandsGateTest, GateFailureEndsEveryCommandBeforeAnythingIsTouched) {
    struct Gate {
        const char* what;
        std::function<void(TestServices&)> set_up;
        std::string message;
    };
    const std::vector<Gate> gates = {
        {"no session", [](TestServices&) {}, kSignInRequired},
        {"grace ends this second",
         [](TestServices& env) { env.sign_in(testing::make_session(env.now() + 900, env.now())); }, kGraceEnded},
        {"store cannot be read",
         [](TestServices& env) {
             env.sign_in_fresh();
             env.secrets.set_failure(MemorySecretStore::Operation::Read, "Platform secure storage failure: Windows error code 5");
         },
         "无法读取本机登录凭据：Platform secure storage failure: Windows error code 5"},
    };
    const std::vector<std::pair<const char*, json::Object>> commands = {
        {"add_account", valid_add()},
        {"open_account", {{"id", "a"}, {"target", "login"}}},
        {"delete_account", {{"id", "a"}}},
        {"list_accounts", {}},
    };
    for (const Gate& gate : gates) {
        for (const auto& [name, args] : commands) {
            Backend backend;
            gate.set_up(backend.env);
            EXPECT_EQ(backend.failure(name, args), gate.message) << gate.what << " / " << name;
            // Not even the local data directory was made: nothing was read, checked or written.
            EXPECT_FALSE(fs::exists(backend.data())) << gate.what << " / " << name;
            EXPECT_TRUE(backend.env.recording_launcher.calls().empty());
        }
    }
}

TEST(AccountCommandsGateTest, GatePassesUntilTheGraceEndsWhateverTheTokensSay) {
    Backend backend;
    // Access and refresh tokens long expired; the grace lasts one more second.
    backend.env.sign_in(testing::make_session(1, backend.env.now() + 1));
    EXPECT_TRUE(backend.invoke("list_accounts").ok);
    backend.advance(1);
    EXPECT_EQ(backend.failure("list_accounts"), kGraceEnded);
}

// --- add_account ----------------------------------------------------------------------------

class AccountCommandsTest : public ::testing::Test {
protected:
    AccountCommandsTest() { backend.env.sign_in_fresh(kUser); }
    Backend backend;
};

TEST_F(AccountCommandsTest, AddAccountChecksInOrderAndNeverLoadsBeforeTheChecksPass) {
    // A damaged accounts file: a check that passed on to the load would report it instead.
    backend.env.dir.write(backend.accounts_file().lexically_relative(backend.env.dir.path()), "[{]");
    fs::remove(backend.env.dir / "chrome");  // only Edge is installed

    const std::string blank_label = " \t\u3000\n";
    const std::string label_61 = repeat("名", 61);
    const json::Object custom{{"platform", "custom"}, {"label", "自建"}, {"browser", "edge"}};
    struct Case {
        const char* what;
        json::Object args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"platform ids are case-sensitive", with(valid_add(), {{"platform", "Custom"}}), kUnsupportedPlatform},
        {"platform before label", with(valid_add(), {{"platform", "tiktok "}, {"label", ""}}), kUnsupportedPlatform},
        {"label of white space only", with(valid_add(), {{"label", blank_label}}), kBadLabel},
        {"label of 61 characters", with(valid_add(), {{"label", label_61}}), kBadLabel},
        {"label before browser", with(valid_add(), {{"label", ""}, {"browser", "firefox"}}), kBadLabel},
        {"browser in capitals", with(valid_add(), {{"browser", "Edge"}}), kBadBrowser},
        {"browser with a blank", with(valid_add(), {{"browser", " edge"}}), kBadBrowser},
        {"browser unknown", with(valid_add(), {{"browser", "firefox"}}), kBadBrowser},
        {"browser value before installation", with(custom, {{"browser", "chromium"}}), kBadBrowser},
        {"browser not installed, before the addresses", with(custom, {{"browser", "chrome"}}), kChromeMissing},
        {"custom without sign-in address", custom, kUrlRequired},
        {"custom with a blank sign-in address", with(custom, {{"customLoginUrl", "  "}}), kUrlRequired},
        {"custom over http", with(custom, {{"customLoginUrl", "http://example.com"}}), kUrlNotAllowed},
        {"custom with a user name", with(custom, {{"customLoginUrl", "https://me@example.com"}}), kUrlNotAllowed},
        {"custom with a password", with(custom, {{"customLoginUrl", "https://:secret@example.com"}}), kUrlNotAllowed},
        {"custom with no host", with(custom, {{"customLoginUrl", "file:///etc/passwd"}}), kUrlNotAllowed},
        {"custom not a URL", with(custom, {{"customLoginUrl", "example.com/login"}}), kBadUrl},
        {"custom with a broken host", with(custom, {{"customLoginUrl", "https://exa mple.com"}}), kBadUrl},
        {"sign-in address checked before workspace",
         with(custom, {{"customLoginUrl", "http://a.example"}, {"customWorkspaceUrl", "::"}}), kUrlNotAllowed},
        {"workspace checked too",
         with(custom, {{"customLoginUrl", "https://a.example"}, {"customWorkspaceUrl", "https://"}}), kBadUrl},
        {"bad address and no name: the address speaks",
         with(custom, {{"customWorkspaceUrl", "http://w.example"}, {"customLoginUrl", "https://a.example"}}),
         kUrlNotAllowed},
        {"custom without a name", with(custom, {{"customLoginUrl", "https://a.example"}}), kBadCustomName},
        {"custom with a blank name",
         with(custom, {{"customLoginUrl", "https://a.example"}, {"customName", "\u3000 "}}), kBadCustomName},
        {"custom with a name of 61 characters",
         with(custom, {{"customLoginUrl", "https://a.example"}, {"customName", repeat("平", 61)}}), kBadCustomName},
        {"other rows check a given sign-in address", with(valid_add(), {{"customLoginUrl", "http://a.example"}}),
         kUrlNotAllowed},
        {"other rows check a given workspace address", with(valid_add(), {{"customWorkspaceUrl", "ftp://a.example"}}),
         kUrlNotAllowed},
    };
    const std::string before = backend.file_bytes();
    for (const Case& c : cases) {
        EXPECT_EQ(backend.failure("add_account", c.args), c.message) << c.what;
    }
    EXPECT_EQ(backend.file_bytes(), before);
    EXPECT_FALSE(fs::exists(backend.data() / "profiles")) << "no check reached the profile directory";

    // Once every check passes, the load comes next and its message is passed on unchanged.
    const std::string loaded = backend.failure("add_account", valid_add());
    EXPECT_TRUE(loaded.starts_with(kCorruptPrefix)) << loaded;
    EXPECT_EQ(backend.file_bytes(), before);
}

TEST_F(AccountCommandsTest, MissingEdgeIsReportedAndNothingIsWritten) {
    fs::remove(backend.env.dir / "edge");
    EXPECT_EQ(backend.failure("add_account", valid_add()), kEdgeMissing);
    EXPECT_FALSE(fs::exists(backend.data()));
    EXPECT_TRUE(backend.add(with(valid_add(), {{"browser", "chrome"}})).id.size() == 36);
}

TEST_F(AccountCommandsTest, AddedRecordIsAnsweredStoredLastAndGetsOnlyTheProfilesRoot) {
    backend.seed({file_record("11111111-aaaa"), file_record("22222222-bbbb")});
    backend.env.clock.set_secs(1'750'000'000);
    backend.env.sign_in_fresh(kUser);

    const Account added = backend.add(with(valid_add(), {{"label", " \u3000抖音主号\t"}, {"customName", "  备注  "}}));
    EXPECT_EQ(added.platform, "douyin");
    EXPECT_EQ(added.label, "抖音主号");
    EXPECT_EQ(added.browser, "edge");
    EXPECT_EQ(added.custom_name, "备注");  // other rows keep a given name, trimmed
    EXPECT_EQ(added.custom_login_url, std::nullopt);
    EXPECT_EQ(added.custom_workspace_url, std::nullopt);
    EXPECT_EQ(added.created_at, 1'750'000'000u);
    EXPECT_EQ(added.updated_at, 1'750'000'000u);
    EXPECT_EQ(added.deleted_at, std::nullopt);
    EXPECT_EQ(added.last_opened_at, std::nullopt);
    // A version-4 UUID in lower case.
    ASSERT_EQ(added.id.size(), 36u);
    EXPECT_EQ(added.id[14], '4');
    EXPECT_NE(std::string("89ab").find(added.id[19]), std::string::npos);
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(added.id[i], '-');
    EXPECT_EQ(added.id.find_first_not_of("0123456789abcdef-"), std::string::npos) << added.id;

    const AccountList stored = backend.stored();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back(), added);
    const AccountList listed = backend.listed();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.back(), added);

    EXPECT_TRUE(fs::is_directory(backend.data() / "profiles"));
    EXPECT_FALSE(fs::exists(backend.profile(added.id))) << "made only when first opened";
    EXPECT_FALSE(fs::exists(backend.accounts_file().string() + ".tmp"));
    EXPECT_NE(backend.add(valid_add()).id, added.id);
}

TEST_F(AccountCommandsTest, NamesOfSixtyCharactersPassWhateverTheirBytes) {
    struct Case {
        const char* what;
        std::string text;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"60 Chinese characters, 180 bytes", repeat("岚", 60), repeat("岚", 60)},
        {"60 emoji, 240 bytes", repeat("\U0001F600", 60), repeat("\U0001F600", 60)},
        {"60 letters with blanks around", " \u2003" + repeat("a", 60) + "\u3000\n", repeat("a", 60)},
    };
    for (const Case& c : cases) {
        const Account added =
            backend.add({{"platform", "custom"}, {"label", c.text}, {"browser", "chrome"},
                         {"customName", c.text}, {"customLoginUrl", "https://a.example"}});
        EXPECT_EQ(added.label, c.stored) << c.what;
        EXPECT_EQ(added.custom_name, c.stored) << c.what;
        EXPECT_EQ(backend.failure("add_account", {{"platform", "douyin"}, {"label", c.text + "x"}, {"browser", "edge"}}),
                  kBadLabel)
            << c.what;
    }
    // A name on any other row is stored without a length check.
    const std::string long_name = repeat("长", 500);
    EXPECT_EQ(backend.add(with(valid_add(), {{"customName", long_name}})).custom_name, long_name);
}

TEST_F(AccountCommandsTest, CustomAddressesAreStoredInTheirStandardForm) {
    struct Case {
        std::string given;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"  HTTPS://Example.COM:443  ", "https://example.com/"},
        {"https://example.com:8443", "https://example.com:8443/"},
        {"https://EXAMPLE.com/Path/../A?q=1#F", "https://example.com/A?q=1#F"},
        {"https:example.com", "https://example.com/"},
        {"https://@example.com", "https://example.com/"},  // empty user name and password
        {"https://Bücher.example/", "https://xn--bcher-kva.example/"},
        {"https://[::1]:443/x y", "https://[::1]/x%20y"},
    };
    for (const Case& c : cases) {
        const Account custom = backend.add({{"platform", "custom"}, {"label", "自建"}, {"browser", "edge"},
                                            {"customName", "内部"}, {"customLoginUrl", c.given}});
        EXPECT_EQ(custom.custom_login_url, c.stored) << c.given;
        // On a row that needs no address, both addresses are still normalised.
        const Account other = backend.add(with(valid_add(), {{"customLoginUrl", c.given}, {"customWorkspaceUrl", c.given}}));
        EXPECT_EQ(other.custom_login_url, c.stored) << c.given;
        EXPECT_EQ(other.custom_workspace_url, c.stored) << c.given;
    }
    // Empty texts count as none, on rows that need no address.
    const Account blank = backend.add(with(valid_add(), {{"customLoginUrl", " "}, {"customWorkspaceUrl", ""}, {"customName", ""}}));
    EXPECT_EQ(blank.custom_login_url, std::nullopt);
    EXPECT_EQ(blank.custom_workspace_url, std::nullopt);
    EXPECT_EQ(blank.custom_name, std::nullopt);
}

TEST(NameLimitTest, CountsCharactersAndTrimsToNone) {
    EXPECT_FALSE(exceeds_name_limit(""));
    EXPECT_FALSE(exceeds_name_limit(repeat("é", 60)));
    EXPECT_TRUE(exceeds_name_limit(repeat("é", 61)));
    EXPECT_FALSE(exceeds_name_limit(repeat("\U0001F600", 60)));
    EXPECT_TRUE(exceeds_name_limit(repeat("\U0001F600", 61)));
    EXPECT_EQ(trim_to_option(" \u00a0 "), std::nullopt);  // no-break space is white space
    EXPECT_EQ(trim_to_option("\u3000a b\u2029"), "a b");
    EXPECT_EQ(trim_to_option("\u200bx"), "\u200bx");  // a zero-width space is not
}

TEST(NormalizeCustomUrlTest, RequiredFlagOnlyMattersWhenNothingIsGiven) {
    EXPECT_EQ(normalize_custom_url(std::nullopt, true).error(), kUrlRequired);
    EXPECT_EQ(normalize_custom_url(" \t", true).error(), kUrlRequired);
    EXPECT_EQ(normalize_custom_url(std::nullopt, false).value(), std::nullopt);
    EXPECT_EQ(normalize_custom_url("", false).value(), std::nullopt);
    EXPECT_EQ(normalize_custom_url("http://a.example", false).error(), kUrlNotAllowed);
    EXPECT_EQ(normalize_custom_url("https://a.example", true).value(), "https://a.example/");
}

// --- open_account ---------------------------------------------------------------------------

TEST_F(AccountCommandsTest, OpenChoosesTheAddressByTarget) {
    Account plain = file_record("plain-1");                    // douyin: sign-in and workspace rows
    Account own = file_record("own-2");
    own.custom_login_url = "https://login.own.example/";
    own.custom_workspace_url = "https://work.own.example/";
    Account login_only = file_record("login-only-3", "quora");  // quora: no workspace row
    login_only.custom_login_url = "https://q.own.example/";
    Account bare = file_record("bare-4", "quora");
    backend.seed({plain, own, login_only, bare});

    struct Case {
        const char* id;
        const char* target;
        const char* address;
    };
    const std::vector<Case> cases = {
        {"plain-1", "workspace", "https://creator.douyin.com/creator-micro/home"},
        {"plain-1", "login", "https://creator.douyin.com/"},
        {"plain-1", "Workspace", "https://creator.douyin.com/"},
        {"plain-1", "", "https://creator.douyin.com/"},
        {"plain-1", "workspace ", "https://creator.douyin.com/"},
        {"own-2", "workspace", "https://work.own.example/"},
        {"own-2", "login", "https://login.own.example/"},
        {"login-only-3", "workspace", "https://q.own.example/"},
        {"bare-4", "workspace", "https://www.quora.com/"},
        {"bare-4", "login", "https://www.quora.com/"},
    };
    for (const Case& c : cases) {
        const CommandOutcome outcome = backend.invoke("open_account", {{"id", c.id}, {"target", c.target}});
        ASSERT_TRUE(outcome.ok) << outcome.body;
        EXPECT_EQ(outcome.body, "null");
        const auto calls = backend.env.recording_launcher.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().exe, backend.env.dir / "edge");
        EXPECT_EQ(calls.back().args, browser_arguments(backend.profile(c.id), c.address)) << c.id << " " << c.target;
    }
}

TEST_F(AccountCommandsTest, OpenStampsTheRecordAndMakesTheProfile) {
    Account firefox = file_record("firefox-1", "douyin", "firefox");  // from an edited file: opened with Edge
    Account chrome = file_record("chrome-2", "douyin", "chrome");
    Account other = file_record("other-3");
    backend.seed({firefox, chrome, other});
    backend.env.clock.set_secs(1'760'000'000);
    backend.env.sign_in_fresh(kUser);

    ASSERT_TRUE(backend.invoke("open_account", {{"id", "chrome-2"}, {"target", "login"}}).ok);
    ASSERT_TRUE(backend.invoke("open_account", {{"id", "firefox-1"}, {"target", "login"}}).ok);
    const auto calls = backend.env.recording_launcher.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].exe, backend.env.dir / "chrome");
    EXPECT_EQ(calls[1].exe, backend.env.dir / "edge");
    EXPECT_TRUE(fs::is_directory(backend.profile("chrome-2")));

    firefox.last_opened_at = firefox.updated_at = 1'760'000'000;
    chrome.last_opened_at = chrome.updated_at = 1'760'000'000;
    EXPECT_EQ(backend.stored(), (AccountList{firefox, chrome, other}));

    // Opened again later: both times move on together, nothing else changes.
    backend.advance(30);
    ASSERT_TRUE(backend.invoke("open_account", {{"id", "chrome-2"}, {"target", "workspace"}}).ok);
    chrome.last_opened_at = chrome.updated_at = 1'760'000'030;
    EXPECT_EQ(backend.stored(), (AccountList{firefox, chrome, other}));
}

TEST_F(AccountCommandsTest, OpenFailuresSaveNothing) {
    Account gone = file_record("gone-1");
    gone.deleted_at = 1'600'000'200;
    Account unknown_platform = file_record("odd-2", "myspace");
    Account unsafe = file_record("../escape");
    Account on_chrome = file_record("chrome-4", "douyin", "chrome");
    Account fine = file_record("fine-5");
    backend.seed({gone, unknown_platform, unsafe, on_chrome, fine});
    fs::remove(backend.env.dir / "chrome");
    backend.env.recording_launcher.set_failure("No such file or directory (os error 2)");

    struct Case {
        const char* id;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nobody", kNotFound},
        {"GONE-1", kNotFound},  // ids match case-sensitively
        {"gone-1", kNotFound},
        {"odd-2", kUnsupportedPlatform},
        {"../escape", "账号标识不安全。"},
        {"chrome-4", kChromeMissing},
        {"fine-5", "无法启动本机浏览器：No such file or directory (os error 2)"},
    };
    const std::string before = backend.file_bytes();
    for (const Case& c : cases) {
        EXPECT_EQ(backend.failure("open_account", {{"id", c.id}, {"target", "login"}}), c.message) << c.id;
    }
    EXPECT_EQ(backend.file_bytes(), before);
    EXPECT_FALSE(fs::exists(backend.data() / "escape"));
    EXPECT_FALSE(fs::exists(backend.profile("chrome-4")));
}

TEST_F(AccountCommandsTest, OpenHandsTheBrowserOnlyCheckedHttpsAddresses) {
    // Records as the synchronisation may bring them: anyone who can write the user's list on the
    // service chooses these texts.
    struct Case {
        const char* login;
        const char* workspace;
        const char* target;
        std::optional<std::string> address;  // none: refused
    };
    const std::vector<Case> cases = {
        {"--gpu-launcher=/tmp/evil", nullptr, "login", std::nullopt},
        {"https://fine.example/", "--utility-cmd-prefix=/tmp/evil", "workspace", std::nullopt},
        {"http://plain.example/", nullptr, "login", std::nullopt},
        {"https://user:secret@own.example/", nullptr, "login", std::nullopt},
        {"javascript:alert(1)", nullptr, "login", std::nullopt},
        {"file:///etc/passwd", nullptr, "login", std::nullopt},
        {"/relative/path", nullptr, "login", std::nullopt},
        {"", nullptr, "login", std::nullopt},
        {"   ", nullptr, "login", std::nullopt},
        {"https://", nullptr, "login", std::nullopt},
        // Valid addresses reach the browser in their serialised form.
        {" HTTPS://Own.Example/a b ", nullptr, "login", "https://own.example/a%20b"},
        {"--gpu-launcher=/tmp/evil", "https://work.example", "workspace", "https://work.example/"},
    };
    AccountList seeded;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Account a = file_record("synced-" + std::to_string(i));
        a.custom_login_url = cases[i].login;
        if (cases[i].workspace) a.custom_workspace_url = cases[i].workspace;
        seeded.push_back(a);
    }
    backend.seed(seeded);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string id = "synced-" + std::to_string(i);
        SCOPED_TRACE(id + " " + c.login);
        const std::string before = backend.file_bytes();
        const std::size_t started = backend.env.recording_launcher.calls().size();
        const CommandOutcome outcome = backend.invoke("open_account", {{"id", id}, {"target", c.target}});
        const auto calls = backend.env.recording_launcher.calls();
        if (!c.address) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.body, kBadUrl);
            EXPECT_EQ(calls.size(), started);
            EXPECT_EQ(backend.file_bytes(), before);
            EXPECT_FALSE(fs::exists(backend.profile(id)));
        } else {
            ASSERT_TRUE(outcome.ok) << outcome.body;
            ASSERT_EQ(calls.size(), started + 1);
            EXPECT_EQ(calls.back().args, browser_arguments(backend.profile(id), *c.address));
        }
    }
}

TEST(AccountCommandsRealBrowserTest, OpenStartsTheBrowserWithItsSevenArguments) {
    Backend backend(/*real_processes=*/true);
    backend.env.sign_in_fresh(kUser);
    const Account added = backend.add({{"platform", "custom"}, {"label", "自建"}, {"browser", "chrome"},
                                       {"customName", "内部"}, {"customLoginUrl", "https://a.example/x y"}});
    ASSERT_TRUE(backend.invoke("open_account", {{"id", added.id}, {"target", "login"}}).ok);
    const auto calls = testing::wait_for_stand_in_calls(backend.env.dir / "chrome.args", 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--user-data-dir=" + backend.profile(added.id).string(),
                                                  "--profile-directory=Default", "--no-first-run",
                                                  "--no-default-browser-check", "--disable-sync", "--new-window",
                                                  "https://a.example/x%20y"}));
}

// --- delete_account -------------------------------------------------------------------------

TEST_F(AccountCommandsTest, DeleteLeavesATombstoneAndHidesTheRecord) {
    Account never_opened = file_record("never-1");
    Account opened = file_record("opened-2");
    Account kept = file_record("kept-3");
    backend.seed({never_opened, opened, kept});
    ASSERT_TRUE(backend.invoke("open_account", {{"id", "opened-2"}, {"target", "login"}}).ok);
    opened = backend.stored()[1];
    backend.env.dir.write(backend.profile("opened-2").lexically_relative(backend.env.dir.path()) / "Default/Cookies", "c");

    backend.advance(5);
    const CommandOutcome first = backend.invoke("delete_account", {{"id", "never-1"}});
    ASSERT_TRUE(first.ok) << first.body;
    EXPECT_EQ(first.body, "null");
    backend.advance(5);
    ASSERT_TRUE(backend.invoke("delete_account", {{"id", "opened-2"}}).ok);
    EXPECT_FALSE(fs::exists(backend.profile("opened-2")));

    never_opened.deleted_at = never_opened.updated_at = backend.env.now() - 5;
    opened.deleted_at = opened.updated_at = backend.env.now();
    EXPECT_EQ(backend.stored(), (AccountList{never_opened, opened, kept}));
    EXPECT_EQ(backend.listed(), (AccountList{kept}));

    for (const char* id : {"never-1", "opened-2"}) {
        EXPECT_EQ(backend.failure("delete_account", {{"id", id}}), kNotFound) << id;
        EXPECT_EQ(backend.failure("open_account", {{"id", id}, {"target", "login"}}), kNotFound) << id;
    }
    EXPECT_EQ(backend.stored(), (AccountList{never_opened, opened, kept}));
}

TEST_F(AccountCommandsTest, TwoRecordsWithOneIdAreTakenFirstLiveFirst) {
    Account dead = file_record("twin");
    dead.deleted_at = 1'600'000'050;
    Account first = file_record("twin");
    first.label = "第一个";
    Account second = file_record("twin", "quora");
    second.label = "第二个";
    backend.seed({dead, first, second});

    ASSERT_TRUE(backend.invoke("open_account", {{"id", "twin"}, {"target", "login"}}).ok);
    EXPECT_EQ(backend.env.recording_launcher.calls().back().args.back(), "https://creator.douyin.com/");
    first.last_opened_at = first.updated_at = backend.env.now();
    EXPECT_EQ(backend.stored(), (AccountList{dead, first, second}));

    backend.advance(1);
    ASSERT_TRUE(backend.invoke("delete_account", {{"id", "twin"}}).ok);
    first.deleted_at = first.updated_at = backend.env.now();
    EXPECT_EQ(backend.stored(), (AccountList{dead, first, second}));

    // The second twin is the live one now.
    ASSERT_TRUE(backend.invoke("open_account", {{"id", "twin"}, {"target", "login"}}).ok);
    EXPECT_EQ(backend.env.recording_launcher.calls().back().args.back(), "https://www.quora.com/");
    EXPECT_EQ(backend.listed().size(), 1u);
}

TEST_F(AccountCommandsTest, ProfileHeldByARunningBrowserIsNotDeleted) {
    backend.env.host = FixedHostName(host_name());
    backend.seed({file_record("busy-1")});
    ASSERT_TRUE(backend.invoke("open_account", {{"id", "busy-1"}, {"target", "login"}}).ok);
    const fs::path profile = backend.profile("busy-1");
    backend.env.dir.write(profile.lexically_relative(backend.env.dir.path()) / "Default/History", "h");
    // What a Chromium-family browser leaves while it runs: a link naming this host and its pid.
    fs::create_symlink(host_name() + "-" + std::to_string(getpid()), profile / "SingletonLock");
    EXPECT_TRUE(profile_in_use(profile, backend.env.host, process_alive));

    const std::string before = backend.file_bytes();
    EXPECT_EQ(backend.failure("delete_account", {{"id", "busy-1"}}), kBrowserInUse);
    EXPECT_EQ(backend.file_bytes(), before);
    EXPECT_TRUE(fs::exists(profile / "Default/History"));
    EXPECT_EQ(backend.listed().size(), 1u);

    // The window is closed: the browser removes its lock, and the same command succeeds.
    fs::remove(profile / "SingletonLock");
    ASSERT_TRUE(backend.invoke("delete_account", {{"id", "busy-1"}}).ok);
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_TRUE(backend.listed().empty());
}

TEST_F(AccountCommandsTest, StaleLocksDoNotBlockTheDelete) {
    const std::string host = host_name();
    backend.env.host = FixedHostName(host);
    const std::vector<std::string> targets = {
        host + "-" + std::to_string(dead_pid()),       // the browser has ended (crashed, killed)
        "another-machine-" + std::to_string(getpid()),  // a profile on a shared disk, used elsewhere
        host + "-4294967297",                           // no process id at all, however it wraps
        host + "-0",
        host + "-12x",
        host,
        "",
    };
    AccountList seeded;
    for (std::size_t i = 0; i < targets.size(); ++i) seeded.push_back(file_record("stale-" + std::to_string(i)));
    backend.seed(seeded);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const fs::path profile = backend.profile(seeded[i].id);
        fs::create_directories(profile);
        if (targets[i].empty()) {
            backend.env.dir.write(profile.lexically_relative(backend.env.dir.path()) / "SingletonLock", "");
        } else {
            fs::create_symlink(targets[i], profile / "SingletonLock");
        }
        EXPECT_FALSE(profile_in_use(profile, backend.env.host, process_alive)) << targets[i];
        const CommandOutcome outcome = backend.invoke("delete_account", {{"id", seeded[i].id}});
        EXPECT_TRUE(outcome.ok) << targets[i] << ": " << outcome.body;
        EXPECT_FALSE(fs::exists(profile)) << targets[i];
    }
    EXPECT_TRUE(backend.listed().empty());
    for (const Account& a : backend.stored()) EXPECT_TRUE(a.deleted_at.has_value()) << a.id;
}

TEST_F(AccountCommandsTest, TheLockIsReadWithTheServicesHostName) {
    // The link names the host the services report, not the name the kernel gives this machine.
    backend.env.host = FixedHostName(std::string("host-of-the-services"));
    backend.seed({file_record("busy-1")});
    const fs::path profile = backend.profile("busy-1");
    fs::create_directories(profile / "Default");
    fs::create_symlink("host-of-the-services-" + std::to_string(getpid()), profile / "SingletonLock");

    EXPECT_EQ(backend.failure("delete_account", {{"id", "busy-1"}}), kBrowserInUse);
    EXPECT_TRUE(fs::is_directory(profile / "Default"));
}

TEST_F(AccountCommandsTest, AProfileThatAnotherLiveRecordNamesStays) {
    // Two live records with one id (a list edited by hand or merged), the tombstone of a third,
    // and a fourth whose id differs in letter case only, which names a folder of its own here.
    Account dead = file_record("twin");
    dead.deleted_at = 1'600'000'050;
    backend.seed({dead, file_record("twin"), file_record("twin"), file_record("Twin")});
    const fs::path twin = backend.profile("twin") / "Default" / "Bookmarks";
    const fs::path upper = backend.profile("Twin") / "Default" / "Bookmarks";
    for (const fs::path& file : {twin, upper}) backend.env.dir.write(file.lexically_relative(backend.env.dir.path()), "b");

    ASSERT_TRUE(backend.invoke("delete_account", {{"id", "twin"}}).ok);
    EXPECT_TRUE(fs::exists(twin)) << "the second twin still uses it";
    ASSERT_TRUE(backend.invoke("delete_account", {{"id", "Twin"}}).ok);
    EXPECT_FALSE(fs::exists(backend.profile("Twin")));
    EXPECT_TRUE(fs::exists(twin));
    ASSERT_TRUE(backend.invoke("delete_account", {{"id", "twin"}}).ok);
    EXPECT_FALSE(fs::exists(backend.profile("twin")));
    EXPECT_TRUE(backend.listed().empty());
}

TEST_F(AccountCommandsTest, ProfileThatCannotBeRemovedIsReportedAsInUse) {
    // The profiles root leads into /proc, where nothing can be removed, not even by root: the
    // profile "fd" is then this process's descriptor table.
    fs::create_directories(backend.data());
    fs::create_symlink("/proc/self", backend.data() / "profiles");
    backend.seed({file_record("fd"), file_record("absent-2")});
    const std::string before = backend.file_bytes();

    EXPECT_EQ(backend.failure("delete_account", {{"id", "fd"}}), kBrowserInUse);
    EXPECT_EQ(backend.file_bytes(), before);
    EXPECT_EQ(backend.listed().size(), 2u);
    // A profile that does not exist is no failure, even there.
    EXPECT_TRUE(backend.invoke("delete_account", {{"id", "absent-2"}}).ok);
}

TEST_F(AccountCommandsTest, DeleteWhoseSaveFailedCompletesTheSecondTime) {
    backend.seed({file_record("half-1")});
    ASSERT_TRUE(backend.invoke("open_account", {{"id", "half-1"}, {"target", "login"}}).ok);
    const std::string before = backend.file_bytes();
    // The temporary file's place is taken by a directory: the save cannot write it.
    const fs::path temporary = backend.data() / ("accounts-" + kUser + ".json.tmp");
    fs::create_directories(temporary / "blocker");

    const std::string message = backend.failure("delete_account", {{"id", "half-1"}});
    EXPECT_TRUE(message.starts_with("无法保存账号列表：")) << message;
    EXPECT_EQ(backend.file_bytes(), before);
    EXPECT_FALSE(fs::exists(backend.profile("half-1"))) << "removed before the save";
    EXPECT_EQ(backend.listed().size(), 1u) << "the record stays visible";

    fs::remove_all(temporary);
    ASSERT_TRUE(backend.invoke("delete_account", {{"id", "half-1"}}).ok);
    EXPECT_TRUE(backend.listed().empty());
}

// --- list_accounts and messages of the accounts file ------------------------------------------

TEST_F(AccountCommandsTest, ListShowsLiveRecordsInFileOrderAndWritesNothing) {
    EXPECT_TRUE(backend.listed().empty());
    EXPECT_FALSE(fs::exists(backend.accounts_file())) << "loading creates no file";

    Account a = file_record("c-1"), b = file_record("a-2"), z = file_record("b-3");
    b.deleted_at = 0;  // any deletion time hides the record, 0 included
    backend.seed({a, b, z});
    const std::string before = backend.file_bytes();
    EXPECT_EQ(backend.listed(), (AccountList{a, z}));
    EXPECT_EQ(backend.file_bytes(), before);
}

TEST(AccountCommandsFileTest, MessagesOfTheAccountsFileArePassedOnUnchanged) {
    const std::vector<std::pair<const char*, json::Object>> commands = {
        {"add_account", valid_add()},
        {"open_account", {{"id", "a"}, {"target", "login"}}},
        {"delete_account", {{"id", "a"}}},
        {"list_accounts", {}},
    };
    for (const auto& [name, args] : commands) {
        {
            Backend backend;
            backend.env.sign_in_fresh("user_0123456789abcdef");  // "_" is not allowed in a user id
            EXPECT_EQ(backend.failure(name, args), "岚帆账号标识无效。") << name;
        }
        {
            Backend backend;
            backend.env.sign_in_fresh(kUser);
            backend.env.dir.write(backend.accounts_file().lexically_relative(backend.env.dir.path()), "");
            EXPECT_EQ(backend.failure(name, args), std::string(kCorruptPrefix) + "EOF while parsing a value at line 1 column 0")
                << name;
        }
    }
}

// A named pipe, or anything but a regular file, at the accounts file's name: every command fails
// at once instead of waiting on the main thread for a writer.
TEST(AccountCommandsFileTest, AccountsFileThatIsNoRegularFileFailsAtOnce) {
    const std::vector<std::pair<const char*, json::Object>> commands = {
        {"add_account", valid_add()},
        {"open_account", {{"id", "a"}, {"target", "login"}}},
        {"delete_account", {{"id", "a"}}},
        {"list_accounts", {}},
    };
    Backend backend;
    backend.env.sign_in_fresh(kUser);
    fs::create_directories(backend.data());
    testing::make_fifo(backend.accounts_file());
    for (const auto& [name, args] : commands) {
        const auto message =
            testing::call_beside_fifo(backend.accounts_file(), [&, &name = name, &args = args] {
                return backend.failure(name, args);
            });
        EXPECT_EQ(message.value_or("<waited>"), "无法读取账号列表：Not a regular file") << name;
    }
}

// A data directory on a read-only file system: the list is shown, although no lock file can be
// made there; a change fails as it cannot be saved.
TEST_F(AccountCommandsTest, ReadOnlyFileSystemStillShowsTheList) {
    const Account kept = file_record("c-1");
    backend.seed({kept});
    const auto run = testing::run_with_read_only_directory(backend.data(), [&] {
        const CommandOutcome listed = backend.invoke("list_accounts");
        const CommandOutcome added = backend.invoke("add_account", valid_add());
        return std::string(listed.ok ? "ok " : "failed ") + listed.body + "\n" + (added.ok ? "ok " : "failed ") +
               added.body;
    });
    if (!run.mounted) GTEST_SKIP() << "no read-only mount can be made here: " << run.output;
    std::string expected_list;
    serialize_account_list(expected_list, AccountList{kept});
    EXPECT_EQ(run.output, "ok " + expected_list + "\nfailed 无法读取账号列表：Read-only file system (os error 30)");
    EXPECT_EQ(backend.stored(), AccountList{kept});
}

TEST_F(AccountCommandsTest, AddWhoseSaveFailedLeavesTheFileAsItWas) {
    backend.seed({file_record("old-1")});
    const std::string before = backend.file_bytes();
    fs::create_directories(backend.data() / ("accounts-" + kUser + ".json.tmp") / "blocker");
    const std::string message = backend.failure("add_account", valid_add());
    EXPECT_TRUE(message.starts_with("无法保存账号列表：")) << message;
    EXPECT_EQ(backend.file_bytes(), before);
}

TEST_F(AccountCommandsTest, LegacyListIsAdoptedByTheFirstCommand) {
    // The old shared file: a record without updatedAt, repaired as it is taken over.
    backend.env.dir.write("data/accounts.json",
                          R"([{"id":"legacy-1","platform":"douyin","label":"旧","browser":"edge","createdAt":5}])");
    const AccountList listed = backend.listed();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].updated_at, 5u);
    EXPECT_EQ(backend.env.dir.read("data/legacy-account-owner.txt"), kUser);
    backend.add(valid_add());
    EXPECT_EQ(backend.stored().size(), 2u);
    EXPECT_EQ(backend.env.dir.read("data/accounts.json").find("updatedAt"), std::string::npos) << "never changed";
}

// Other local users must not read the account list, the browser profiles or the device id,
// whatever the file creation mask allows.
TEST_F(AccountCommandsTest, EverythingTheCommandsCreateIsPrivateToTheUser) {
    const mode_t previous = ::umask(022);
    EXPECT_TRUE(backend.invoke("local_data_path").ok);
    backend.env.dir.write("data/accounts.json", "[]");  // adopted on the first load
    backend.env.sign_in_fresh(kUser);
    const Account added = backend.add(valid_add());
    EXPECT_TRUE(backend.invoke("open_account", {{"id", added.id}, {"target", "login"}}).ok);
    auto device_id = load_or_create_device_id(backend.env.auth());
    ::umask(previous);
    ASSERT_TRUE(device_id) << device_id.error();

    const std::pair<fs::path, mode_t> cases[] = {
        {backend.data(), 0700},
        {backend.data() / "profiles", 0700},
        {backend.profile(added.id), 0700},
        {backend.accounts_file(), 0600},
        {backend.data() / ("accounts-" + kUser + ".json.lock"), 0600},
        {backend.data() / "legacy-account-owner.txt", 0600},
        {backend.data() / "device-id.txt", 0600},
    };
    for (const auto& [path, mode] : cases) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
}

}  // namespace
}  // namespace lanfan
