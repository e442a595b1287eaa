// Device identity, the stored session in secure storage, and the session gate, over an
// in-memory secret store, a temporary data directory and a settable clock.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "auth/session_store.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/data_dir.hpp"
#include "testing/inline_task_runtime.hpp"
#include "testing/latch.hpp"
#include "testing/sessions.hpp"
#include "testing/skip.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_services.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;
using Op = MemorySecretStore::Operation;

// Name of the secret-store entry that holds the serialized session. Tests read and write it
// directly to check exactly what save_session leaves there.
const std::string kEntry = "current-session.com.lanfan.steward";

// Cases about POSIX file modes, symbolic links and error texts; auth/win tests the same paths on
// Windows.
constexpr const char* kPosixFilesOnly = "POSIX file modes, links and error texts (see auth/win)";

// The secure storage as this build's messages name it.
#ifdef _WIN32
const std::string kStoreAccessFailed = "无法访问 Windows 凭据管理器：";
const std::string kStoreWriteFailed = "无法写入 Windows 凭据管理器：";
#else
// Prefixes put before the store's own error text. With one pair per build, the same expectations
// hold on both platforms.
const std::string kStoreAccessFailed = "无法访问系统密钥环：";
const std::string kStoreWriteFailed = "无法写入系统密钥环：";
#endif

// offline_until defaults to 5000, above the fixture clock's 1000 seconds, so the gate passes this
// session unless a test lowers it.
StoredSession sample_session(std::uint64_t offline_until = 5000) { return testing::make_session(10, offline_until); }

// The fixture gives every test a temporary directory, a clock set to 1000 seconds, an in-memory
// secret store, a scripted transport and inline tasks. app() bundles them for the code under test.
class SessionStoreTest : public ::testing::Test {
protected:
    // temp_ is declared before resolver_, so it is already built when resolver_'s initializer uses
    // it. The resolver points at data_dir().
    SessionStoreTest() : resolver_(temp_ / "share" / "com.lanfan.steward") { clock_.set_secs(1000); }

    // The services as the fixture has them now; a test may put its own resolver, environment or
    // host name in place.
    AuthServices app() const {
        // The bundle is built anew on each call, so a resolver, environment or host set with use_*
        // applies from the next app() on.
        return AuthServices{
            .clock = clock_,
            .environment = *environment_in_use_,
            .host = *host_in_use_,
            .data_dir = *resolver_in_use_,
            .secrets = store_,
            .http = http_,
            .service_base_url = "https://service.test",
            .account_locks = account_locks_,
            .session_lock = session_lock_,
            .sign_outs = sign_outs_,
            .tasks = tasks_,
        };
    }
    fs::path data_dir() const { return temp_ / "share" / "com.lanfan.steward"; }
    fs::path device_file() const { return data_dir() / "device-id.txt"; }
    // Only the pointer is kept. The object passed must outlive every later app() call, which is
    // why tests declare it as a local before swapping it in.
    void use_resolver(const DataDirResolver& resolver) { resolver_in_use_ = &resolver; }
    void use_environment(const Environment& environment) { environment_in_use_ = &environment; }
    void use_host(const HostNameSource& host) { host_in_use_ = &host; }

    testing::TempDir temp_;
    ManualClock clock_;
    MapEnvironment environment_;
    FixedHostName host_;
    FixedDataDirResolver resolver_;
    // These are mutable because app() is const yet hands them to code that changes them.
    mutable MemorySecretStore store_;
    mutable testing::ScriptedTransport http_;
    mutable KeyedMutex account_locks_;
    mutable std::mutex session_lock_;
    mutable SignOutCount sign_outs_;
    mutable testing::InlineTaskRuntime tasks_;
    // The pointers start at the fixture's own members, and use_* repoints them.
    const DataDirResolver* resolver_in_use_ = &resolver_;
    const Environment* environment_in_use_ = &environment_;
    const HostNameSource* host_in_use_ = &host_;
};

bool is_new_device_id(const std::string& id) {
    // Only a freshly generated id matches: a lowercase version-4 UUID whose variant digit is 8, 9,
    // a or b. Accepted existing ids, such as an uppercase one, do not match.
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, uuid);
}

// ---- Device id -----------------------------------------------------------------------------------

TEST_F(SessionStoreTest, NewDeviceIdIsWrittenWithoutLineEndAndKept) {
    auto first = load_or_create_device_id(app());
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(is_new_device_id(*first)) << *first;
    // The file holds the id exactly, with no trailing newline.
    EXPECT_EQ(temp_.read("share/com.lanfan.steward/device-id.txt"), *first);

    auto again = load_or_create_device_id(app());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
}

TEST_F(SessionStoreTest, ExistingDeviceIdAcceptanceRule) {
    struct Case {
        std::string content;
        std::optional<std::string> accepted;  // none: replaced by a new id
    };
    // Surrounding whitespace, including Unicode spaces, is trimmed, and 16 or more letters, digits
    // or hyphens are accepted. Fifteen characters, an underscore, a non-ASCII letter, an inner
    // space, an empty file or whitespace only each bring a new id.
    const Case cases[] = {
        {"  0123456789abcdef\r\n", "0123456789abcdef"},
        {"F47AC10B-58CC-4372-A567-0E02B2C3D479", "F47AC10B-58CC-4372-A567-0E02B2C3D479"},
        {"\u3000\u00a0----------------\u2028", "----------------"},
        {std::string(1000, 'Z'), std::string(1000, 'Z')},
        {"0123456789abcde", std::nullopt},  // 15 characters
        {"f47ac10b-58cc-4372-a567_0e02b2c3d479", std::nullopt},
        {"f47ac10b-58cc-4372-a567-0e02b2c3d47é", std::nullopt},
        {"0123456789 abcdef", std::nullopt},
        {"", std::nullopt},
        {"\n\n", std::nullopt},
    };
    for (const Case& c : cases) {
        temp_.write("share/com.lanfan.steward/device-id.txt", c.content);
        auto id = load_or_create_device_id(app());
        ASSERT_TRUE(id) << c.content << ": " << id.error();
        const std::string file = temp_.read("share/com.lanfan.steward/device-id.txt");
        if (c.accepted) {
            EXPECT_EQ(*id, *c.accepted) << c.content;
            // An accepted file stays byte for byte as it was, including the whitespace that the id
            // excludes.
            EXPECT_EQ(file, c.content) << "an accepted file is not rewritten";
        } else {
            EXPECT_TRUE(is_new_device_id(*id)) << c.content << " gave " << *id;
            // A rejected file is overwritten with the new id.
            EXPECT_EQ(file, *id) << c.content;
        }
    }
}

TEST_F(SessionStoreTest, UnreadableDeviceIdFileStopsWithoutNewId) {
    LANFAN_SKIP_ON_WINDOWS(kPosixFilesOnly);
    // The trailing 0xff byte makes the file invalid UTF-8. The read fails, no new id is made, and
    // the file is left untouched.
    temp_.write("share/com.lanfan.steward/device-id.txt", "0123456789abcdef\xff");
    auto not_utf8 = load_or_create_device_id(app());
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error(), "无法读取设备标识：stream did not contain valid UTF-8");
    EXPECT_EQ(temp_.read("share/com.lanfan.steward/device-id.txt"), "0123456789abcdef\xff");

    fs::remove(device_file());
    // With a directory at the file's path, reading fails with the EISDIR text and the directory
    // remains.
    fs::create_directories(device_file());
    auto directory = load_or_create_device_id(app());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error(), "无法读取设备标识：" + os_error_text(EISDIR));
    EXPECT_TRUE(fs::is_directory(device_file()));
}

TEST_F(SessionStoreTest, DeviceIdThatCannotBeSaved) {
    LANFAN_SKIP_ON_WINDOWS(kPosixFilesOnly);
    // A folder where the new id's temporary file goes.
    fs::create_directories(data_dir() / "device-id.txt.tmp");
    // A new id is written to device-id.txt.tmp first. With a directory there, saving fails and no
    // device-id.txt appears, not even as a link.
    auto id = load_or_create_device_id(app());
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "无法保存设备标识：" + os_error_text(EISDIR));
    EXPECT_FALSE(fs::exists(fs::symlink_status(device_file())));
}

// A link planted at the device id's name is replaced by a file of our own: its target, existing
// or not, stays as it was.
TEST_F(SessionStoreTest, NewDeviceIdIsNeverWrittenThroughALink) {
    LANFAN_SKIP_ON_WINDOWS(kPosixFilesOnly);
    fs::create_directories(data_dir());
    // victim is a link target that exists; planted is one that does not. Each is tried in turn.
    const fs::path victim = temp_.write("elsewhere/victim", "must stay");
    const fs::path planted = temp_ / "elsewhere" / "planted";
    for (const fs::path& target : {victim, planted}) {
        fs::remove(device_file());
        fs::create_symlink(target, device_file());
        auto id = load_or_create_device_id(app());
        ASSERT_TRUE(id) << id.error();
        // symlink_status looks at the link itself: a regular file here means the link was replaced
        // rather than followed.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(device_file()))) << target;
        EXPECT_EQ(temp_.read(device_file().lexically_relative(temp_.path())), *id) << target;
        EXPECT_EQ(load_or_create_device_id(app()).value_or(""), *id) << target;
    }
    EXPECT_EQ(temp_.read("elsewhere/victim"), "must stay");
    // Writing through the dangling link would have created planted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
}

TEST_F(SessionStoreTest, DeviceIdNeedsTheDataDirectory) {
    LANFAN_SKIP_ON_WINDOWS(kPosixFilesOnly);
    // unknown() gives a resolver that cannot name a data directory.
    const auto unknown = FixedDataDirResolver::unknown();
    use_resolver(unknown);
    auto undetermined = load_or_create_device_id(app());
    ASSERT_FALSE(undetermined);
    EXPECT_EQ(undetermined.error(), "无法确定本机数据目录：unknown path");

    temp_.write("blocker", "a file where a directory should be");
    // This path lies below a regular file, so creating the directory fails with ENOTDIR.
    const FixedDataDirResolver blocked(temp_ / "blocker" / "com.lanfan.steward");
    use_resolver(blocked);
    auto uncreatable = load_or_create_device_id(app());
    ASSERT_FALSE(uncreatable);
    EXPECT_EQ(uncreatable.error(), "无法创建本机数据目录：" + os_error_text(ENOTDIR));
}

// The ids that `threads` simultaneous first calls give.
std::vector<std::string> device_ids_at_once(const AuthServices& app, int threads) {
    // Each thread writes only its own slot, so ids needs no lock. Joining before the return makes
    // every write visible.
    std::vector<std::string> ids(static_cast<std::size_t>(threads));
    // The latch releases all threads together, so their first calls overlap as much as possible.
    testing::Latch start(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            start.arrive_and_wait("every thread to be ready");
            auto id = load_or_create_device_id(app);
            // A failure is kept as text. It then counts as a distinct value and breaks the one-id
            // check.
            ids[static_cast<std::size_t>(t)] = id ? *id : "failed: " + id.error();
        });
    }
    for (auto& thread : running) thread.join();
    return ids;
}

// Simultaneous first sign-ins of one process's threads all send the same device key.
TEST_F(SessionStoreTest, SimultaneousFirstCallsOfThreadsAgreeOnOneDeviceId) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Removing the directory makes every round a first call again.
        fs::remove_all(data_dir());
        const std::vector<std::string> ids = device_ids_at_once(app(), 8);
        const std::set<std::string> distinct(ids.begin(), ids.end());
        // On failure, the message shows the smallest and largest of the distinct ids.
        EXPECT_EQ(distinct.size(), 1u) << "e.g. " << *distinct.begin() << " and " << *distinct.rbegin();
        EXPECT_TRUE(is_new_device_id(ids.front())) << ids.front();
    }
}

#ifndef _WIN32  // fork: the lock file excludes other processes as it excludes threads
// Simultaneous first sign-ins, in this process and in others, all send the same device key.
TEST_F(SessionStoreTest, SimultaneousFirstCallsOfSeveralProcessesAgreeOnOneDeviceId) {
    constexpr int kProcesses = 3;
    constexpr int kThreads = 6;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(data_dir());
        // Children send their ids through this pipe. The parent closes its own write end, so its
        // read loop ends at end of file once every child has exited.
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipe_fds[0]);
                std::string lines;
                for (const std::string& id : device_ids_at_once(app(), kThreads)) lines += id + "\n";
                // Each child sends all its lines in one write. Six successful ids are 6 × 37 = 222
                // bytes, a 36-character UUID plus a newline each.
                const bool written = ::write(pipe_fds[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
                ::_exit(written ? 0 : 1);
            }
            children.push_back(child);
        }
        ::close(pipe_fds[1]);
        // The parent's six threads run while the children run theirs.
        std::vector<std::string> ids = device_ids_at_once(app(), kThreads);
        std::string from_children;
        char buffer[4096];
        // Reading stops when read returns 0 at end of file, or a negative value on error.
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) from_children.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        // Every child is reaped before its output is checked.
        for (pid_t child : children) ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        // Each newline-terminated line is one id.
        for (std::size_t at = 0, end; (end = from_children.find('\n', at)) != std::string::npos; at = end + 1) {
            ids.push_back(from_children.substr(at, end - at));
        }

        // (3 + 1) × 6 = 24 ids: six from each child and six from the parent.
        ASSERT_EQ(ids.size(), static_cast<std::size_t>((kProcesses + 1) * kThreads));
        const std::set<std::string> distinct(ids.begin(), ids.end());
        EXPECT_EQ(distinct.size(), 1u) << "e.g. " << *distinct.begin() << " and " << *distinct.rbegin();
        EXPECT_TRUE(is_new_device_id(ids.front())) << ids.front();
        // The file holds the one id everyone agreed on.
        EXPECT_EQ(temp_.read("share/com.lanfan.steward/device-id.txt"), ids.front());
    }
}

#endif

TEST_F(SessionStoreTest, LockFilesThatCannotBeTakenStopWithTheirMessage) {
    LANFAN_SKIP_ON_WINDOWS(kPosixFilesOnly);
    // Directories at both lock paths make taking either lock fail with EISDIR.
    for (const char* name : {"device-id.lock", "session.lock"}) fs::create_directories(data_dir() / name);
    // A failed device-id lock carries the read-failed prefix, and no id file is written.
    EXPECT_EQ(load_or_create_device_id(app()).error(), std::string(kDeviceIdReadFailed) + os_error_text(EISDIR));
    EXPECT_FALSE(fs::exists(device_file()));
    EXPECT_EQ(lock_session(app(), kSessionWriteFailed).error(), std::string(kSessionWriteFailed) + os_error_text(EISDIR));

    const auto unknown = FixedDataDirResolver::unknown();
    use_resolver(unknown);
    // lock_session needs the data directory too and reports when it cannot be found.
    EXPECT_EQ(lock_session(app(), kSessionWriteFailed).error(), "无法确定本机数据目录：unknown path");
}

// ---- Device name ---------------------------------------------------------------------------------

TEST(DeviceName, WindowsRuleTakesComputerNameUntrimmed) {
    struct Case {
        std::optional<std::string> value;
        std::string name;
    };
    // Unset, empty, whitespace-only or invalid UTF-8 names fall back to the default. Any other
    // name is used as it stands, surrounding spaces included.
    const Case cases[] = {
        {std::nullopt, "Windows 电脑"},
        {"", "Windows 电脑"},
        {"   ", "Windows 电脑"},
        {"\u3000\t", "Windows 电脑"},
        {"PC\xff", "Windows 电脑"},
        {" 书房 PC ", " 书房 PC "},
        {"DESKTOP-1", "DESKTOP-1"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string, std::less<>> vars;
        if (c.value) vars.emplace("COMPUTERNAME", *c.value);
        const MapEnvironment environment(std::move(vars));
        EXPECT_EQ(device_name_from_computer_name(environment), c.name) << (c.value ? *c.value : "(unset)");
    }
}

TEST(DeviceName, LinuxRuleTakesTheHostNameTrimmed) {
    struct Case {
        std::optional<std::string> host;
        std::string name;
    };
    // The same cases fall back as in the Windows rule, but a usable host name is trimmed of
    // Unicode whitespace too.
    const Case cases[] = {
        {std::nullopt, "Linux 电脑"},
        {"", "Linux 电脑"},
        {"   ", "Linux 电脑"},
        {"\u3000\t\n", "Linux 电脑"},
        {"box\xff", "Linux 电脑"},
        {" studio-pc\n", "studio-pc"},
        {"\u3000书房 PC\u3000", "书房 PC"},
        {"laptop.example.org", "laptop.example.org"},
    };
    for (const Case& c : cases) {
        const FixedHostName host(c.host);
        EXPECT_EQ(device_name_from_host_name(host), c.name) << (c.host ? *c.host : "(none)");
    }
}

TEST_F(SessionStoreTest, DeviceNameFollowsThisBuildsRule) {
    // The environment and the host give different names, so the result shows which rule this build
    // uses.
    const MapEnvironment environment(std::map<std::string, std::string, std::less<>>{{"COMPUTERNAME", "DESKTOP-7"}});
    use_environment(environment);
    const FixedHostName host(std::string("workshop\n"));
    use_host(host);
#ifdef _WIN32
    EXPECT_EQ(device_name(app()), "DESKTOP-7");
#else
    EXPECT_EQ(device_name(app()), "workshop");
#endif
}

// ---- Stored session ------------------------------------------------------------------------------

TEST_F(SessionStoreTest, SaveLoadReplaceAndClear) {
    // With no entry, loading succeeds with nothing, and clearing an absent entry succeeds.
    auto nothing = load_session(app());
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(*nothing, std::nullopt);
    EXPECT_TRUE(clear_session(app()));

    const StoredSession first = sample_session();
    ASSERT_TRUE(save_session(app(), first));
    // The stored text is exactly what serialize_stored_session gives.
    EXPECT_EQ(store_.get(kEntry), serialize_stored_session(first));
    auto loaded = load_session(app());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, first);

    StoredSession second = sample_session(9000);
    second.user.email = "b@example.com";
    // A second save replaces the first under the same entry.
    ASSERT_TRUE(save_session(app(), second));
    loaded = load_session(app());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, second);

    ASSERT_TRUE(clear_session(app()));
    EXPECT_EQ(store_.get(kEntry), std::nullopt);
    loaded = load_session(app());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, std::nullopt);
    // Clearing again after a clear still succeeds.
    EXPECT_TRUE(clear_session(app()));
}

TEST_F(SessionStoreTest, UnknownMembersOfTheEntryAreDroppedOnTheNextSave) {
    std::string text = serialize_stored_session(sample_session());
    // The text is inserted just after the opening brace, adding a member the loader ignores.
    // Saving the loaded session then writes the plain serialization without it.
    text.insert(1, R"("accounts":[{"id":"x","tags":["a"]}],)");
    store_.put(kEntry, text);
    auto loaded = load_session(app());
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "none" : loaded.error());
    ASSERT_TRUE(save_session(app(), **loaded));
    EXPECT_EQ(store_.get(kEntry), serialize_stored_session(sample_session()));
}

TEST_F(SessionStoreTest, CorruptEntryIsReportedAndLeftInPlace) {
    const std::string full = serialize_stored_session(sample_session());
    // Cases: an empty object, empty or blank text, null, an array, text cut short by one
    // character, trailing text, and a user with nothing else.
    const std::string corrupt[] = {
        "{}", "", "   ", "null", "[]", full.substr(0, full.size() - 1), full + "x",
        R"({"user":{"id":"u","email":"e","plan":"p"}})",
    };
    for (const std::string& text : corrupt) {
        store_.put(kEntry, text);
        auto loaded = load_session(app());
        ASSERT_FALSE(loaded) << text;
        EXPECT_EQ(loaded.error(), "本机登录凭据格式损坏，请重新登录。");
        auto gate = require_active_session(app());
        ASSERT_FALSE(gate);
        EXPECT_EQ(gate.error(), "本机登录凭据格式损坏，请重新登录。");
        // A corrupt entry is reported but never deleted.
        EXPECT_EQ(store_.get(kEntry), text) << "the entry stays as it was";
    }
}

TEST_F(SessionStoreTest, StoreFailuresCarryTheirMessages) {
    const std::string description = "Platform secure storage failure: Windows error code 5";
    store_.put(kEntry, serialize_stored_session(sample_session()));

    // An open failure stops every operation, the gate included, with the access prefix.
    store_.set_failure(Op::Open, "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION");
    const std::string access = kStoreAccessFailed +
                               "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION";
    EXPECT_EQ(load_session(app()).error(), access);
    EXPECT_EQ(save_session(app(), sample_session(1)).error(), access);
    EXPECT_EQ(clear_session(app()).error(), access);
    EXPECT_EQ(require_active_session(app()).error(), access);
    // Each failure is removed before the next is set, so each message comes from one operation.
    store_.set_failure(Op::Open, std::nullopt);

    store_.set_failure(Op::Read, description);
    EXPECT_EQ(load_session(app()).error(), "无法读取本机登录凭据：" + description);
    EXPECT_EQ(require_active_session(app()).error(), "无法读取本机登录凭据：" + description);
    store_.set_failure(Op::Read, std::nullopt);

    store_.set_failure(Op::Write, description);
    EXPECT_EQ(save_session(app(), sample_session(1)).error(), kStoreWriteFailed + description);
    store_.set_failure(Op::Write, std::nullopt);

    store_.set_failure(Op::Remove, description);
    EXPECT_EQ(clear_session(app()).error(), "无法清除本机登录凭据：" + description);
    store_.set_failure(Op::Remove, std::nullopt);

    EXPECT_EQ(store_.get(kEntry), serialize_stored_session(sample_session())) << "no failure touched the entry";

    // Invalid UTF-8 in the stored text is reported as a read failure, not as a corrupt entry.
    store_.put(kEntry, "{\"user\":\xff}");
    EXPECT_EQ(load_session(app()).error(), "无法读取本机登录凭据：Data is not UTF-8 encoded");
}

TEST_F(SessionStoreTest, SessionTextLimitIs1280Utf16Units) {
    const StoredSession previous = sample_session();
    ASSERT_TRUE(save_session(app(), previous));
    // Count of store writes so far, including the save just above.
    const std::size_t writes = store_.stored_count();

    // Fill the access token so that the whole text has exactly 1,280 UTF-16 code units; the
    // emoji count two units each (and four bytes), so bytes and units differ.
    StoredSession at_limit = sample_session();
    // Three emoji take 6 UTF-16 units and 12 bytes. For example, if the rest of the text came to
    // 1,240 units, 40 letters would be added to reach 1,280.
    at_limit.access_token = "😀😀😀";
    const std::size_t base = count_utf16_units(serialize_stored_session(at_limit));
    at_limit.access_token += std::string(1280 - base, 'a');
    ASSERT_EQ(count_utf16_units(serialize_stored_session(at_limit)), 1280u);
    auto saved = save_session(app(), at_limit);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(**load_session(app()), at_limit);

    StoredSession over = at_limit;
    // One unit over the limit is refused with the store's limit message.
    over.access_token += "a";
    auto refused = save_session(app(), over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kStoreWriteFailed + "Attribute 'password encoded as UTF-16' is longer than "
                                                   "platform limit of 2560 chars");
    // Only the save at the limit added a write; the refused text never reached the store.
    EXPECT_EQ(store_.stored_count(), writes + 1) << "the refused text never reached the store";
    // The session saved at the limit is still there.
    EXPECT_EQ(**load_session(app()), at_limit);
}

// ---- Session gate ----------------------------------------------------------------------------------

TEST_F(SessionStoreTest, GateWithoutSession) {
    auto gate = require_active_session(app());
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error(), "请先登录岚帆账号。");
}

TEST_F(SessionStoreTest, GatePassesStrictlyBeforeOfflineUntil) {
    using namespace std::chrono;
    struct Case {
        system_clock::duration now;
        std::uint64_t offline_until;
        bool passes;
    };
    // The gate passes only while whole seconds now < offline_until. 1000.999 s reads as 1000, so
    // 1000 fails and 1001 passes; a time before 1970 reads as 0.
    const Case cases[] = {
        {seconds(1000), 1000, false},
        {seconds(1000), 1001, true},
        {seconds(1000), 999, false},
        {seconds(1000) + milliseconds(999), 1000, false},  // whole seconds only
        {seconds(1000) + milliseconds(999), 1001, true},
        {seconds(-5), 0, false},  // a clock before 1970 reads as 0
        {seconds(-5), 1, true},
        {seconds(0), 0, false},
        {seconds(1000), std::numeric_limits<std::uint64_t>::max(), true},
    };
    for (const Case& c : cases) {
        clock_.set(system_clock::time_point(c.now));
        // Expired tokens do not matter to the gate.
        StoredSession session = sample_session(c.offline_until);
        // Both token expiries are zero, which shows the gate looks only at offline_until.
        session.access_expires_at = 0;
        session.refresh_expires_at = 0;
        ASSERT_TRUE(save_session(app(), session));
        auto gate = require_active_session(app());
        const std::string label = std::to_string(duration_cast<milliseconds>(c.now).count()) + "ms vs " +
                                  std::to_string(c.offline_until);
        if (c.passes) {
            ASSERT_TRUE(gate) << label << ": " << gate.error();
            EXPECT_EQ(*gate, session);
        } else {
            ASSERT_FALSE(gate) << label;
            EXPECT_EQ(gate.error(), "岚帆账号离线使用期限已结束，请联网重新登录。") << label;
            // The refused session stays in storage.
            EXPECT_TRUE(store_.get(kEntry)) << "the refused session is kept";
        }
    }
}

TEST_F(SessionStoreTest, RequireSessionAndStatus) {
    auto none = require_session(std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "请先登录岚帆账号。");

    // With offline_until at 0, require_session still passes the session: it checks no clock,
    // unlike require_active_session.
    StoredSession session = sample_session(0);
    session.user = {"user-0001-abcdef", "a@example.com", "free"};
    session.device_name = "PC";
    auto some = require_session(session);
    ASSERT_TRUE(some);
    EXPECT_EQ(*some, session);

    // The second argument sets the offline flag and the third the message; offlineUntil comes from
    // the session.
    const AuthStatus online = status_from_session(session, false, std::nullopt);
    EXPECT_TRUE(online.authenticated);
    EXPECT_FALSE(online.offline);
    EXPECT_EQ(online.user, session.user);
    EXPECT_EQ(online.device_name, "PC");
    EXPECT_EQ(online.offline_until, 0u);
    EXPECT_EQ(online.message, std::nullopt);

    const AuthStatus offline = status_from_session(session, true, "离线");
    EXPECT_TRUE(offline.offline);
    EXPECT_EQ(offline.message, "离线");
    // The IPC body uses camelCase keys and includes the message when one is set.
    EXPECT_EQ(auth_status_ipc_body(offline),
              R"({"authenticated":true,"offline":true,"user":{"id":"user-0001-abcdef","email":"a@example.com",)"
              R"("plan":"free"},"deviceName":"PC","offlineUntil":0,"message":"离线"})");
}

}  // namespace
}  // namespace lanfan
