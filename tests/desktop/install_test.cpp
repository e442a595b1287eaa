// `cmake --install` of the build: exactly the program, its desktop entry and its icons land in the
// XDG places under the prefix (or under a staging root), the entry passes desktop-file-validate,
// and it names the installed program, the icon and the window class by the application id. The
// same holds for a build of the program target alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace lanfan {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppId = "com.lanfan.steward";
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128};

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command; its exit status and its standard output and error together.
CommandResult run(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Every regular file below `root`, as paths relative to it.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) out.insert(fs::relative(entry.path(), root).string());
    }
    return out;
}

// The keys of the [Desktop Entry] group, values as written.
std::map<std::string, std::string> desktop_entry_keys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) return keys;
    char line[4096];
    bool in_group = false;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.starts_with("[")) {
            in_group = text == "[Desktop Entry]";
            continue;
        }
        const auto eq = text.find('=');
        if (in_group && eq != std::string::npos) keys[text.substr(0, eq)] = text.substr(eq + 1);
    }
    std::fclose(f);
    return keys;
}

// The program an Exec value starts: the string escapes undone, then the first argument unquoted.
std::optional<std::string> exec_program(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (value[i] != '\\' || std::string_view("sntr\\").find(next) == std::string_view::npos) {
            text += value[i];
            continue;
        }
        text += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : '\\';
        ++i;
    }
    std::string program;
    if (text.starts_with('"')) {
        std::size_t i = 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            program += text[i];
        }
        if (i == text.size()) return std::nullopt;  // no closing quote
    } else {
        program = text.substr(0, text.find(' '));
    }
    std::string unpercent;
    for (std::size_t i = 0; i < program.size(); ++i) {
        if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
        unpercent += program[i];
    }
    return unpercent;
}

TEST(Install, PutsTheProgramEntryAndIconsInTheXdgPlacesAndNothingElse) {
    const std::string build = env_or_empty("LANFAN_BUILD_DIR");
    const std::string cmake = env_or_empty("LANFAN_CMAKE");
    const std::string icons = env_or_empty("LANFAN_ICON_DIR");
    ASSERT_FALSE(build.empty());
    ASSERT_FALSE(cmake.empty());
    ASSERT_FALSE(icons.empty());

    char pattern[] = "/tmp/lanfan-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path temp(pattern);

    struct Case {
        const char* name;
        std::string prefix;    // given to cmake --install
        std::string destdir;   // staging root, or empty
        bool program_only = false;  // the build's icons are removed and only the program is built
    };
    const Case cases[] = {
        // A prefix the Exec key can hold only quoted.
        {"prefix with a space and a dollar", (temp / "my apps $HOME").string(), ""},
        // A package build: the files go below the staging root, the entry names the final place.
        {"staging root", "/usr/local", (temp / "stage").string()},
        // What a build of the program target alone holds (as scripts/run makes): the program is
        // up to date, so only what the program target brings along is built here.
        {"a build of the program alone", (temp / "program-only").string(), "", true},
    };

    std::set<std::string> expected = {"bin/lanfan-steward", std::string("share/applications/") + kAppId + ".desktop"};
    for (int size : kIconSizes) {
        const std::string edge = std::to_string(size);
        expected.insert("share/icons/hicolor/" + edge + "x" + edge + "/apps/" + kAppId + ".png");
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.program_only) {
            std::error_code ec;
            fs::remove_all(icons, ec);
            ASSERT_FALSE(ec) << ec.message();
            const CommandResult built = run(shell_quote(cmake) + " --build " + shell_quote(build) + " --target lanfan-steward");
            ASSERT_EQ(built.status, 0) << built.output;
        }
        std::string command = shell_quote(cmake) + " --install " + shell_quote(build) + " --prefix " + shell_quote(c.prefix);
        if (!c.destdir.empty()) command = "DESTDIR=" + shell_quote(c.destdir) + " " + command;
        const CommandResult install = run(command);
        ASSERT_EQ(install.status, 0) << install.output;

        const fs::path root = c.destdir.empty() ? fs::path(c.prefix) : fs::path(c.destdir + c.prefix);
        EXPECT_EQ(files_below(c.destdir.empty() ? root : fs::path(c.destdir)).size(), expected.size())
            << "only the program, its entry and its icons are installed";
        EXPECT_EQ(files_below(root), expected);

        const fs::path program = root / "bin/lanfan-steward";
        struct stat st{};
        ASSERT_EQ(stat(program.c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IXUSR, 0u);

        for (int size : kIconSizes) {
            const std::string edge = std::to_string(size);
            const fs::path icon = root / "share/icons/hicolor" / (edge + "x" + edge) / "apps" / (std::string(kAppId) + ".png");
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
            ASSERT_NE(pixbuf, nullptr) << icon;
            EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size) << icon;
            EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size) << icon;
            EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf)) << icon;
            g_object_unref(pixbuf);
        }

        const fs::path entry = root / "share/applications" / (std::string(kAppId) + ".desktop");
        const CommandResult validate = run("desktop-file-validate " + shell_quote(entry.string()));
        EXPECT_EQ(validate.status, 0) << validate.output;
        EXPECT_EQ(validate.output, "") << "no warnings or hints";

        auto keys = desktop_entry_keys(entry);
        EXPECT_EQ(keys["Type"], "Application");
        EXPECT_EQ(keys["Name"], "岚帆管家");
        EXPECT_EQ(keys["Icon"], kAppId);
        EXPECT_EQ(keys["StartupWMClass"], kAppId);
        EXPECT_EQ(keys["Terminal"], "false");
        EXPECT_FALSE(keys["Categories"].empty());
        // The installed program, at its final place (never inside the staging root).
        EXPECT_EQ(exec_program(keys["Exec"]), c.prefix + "/bin/lanfan-steward") << keys["Exec"];
    }
    std::error_code ec;
    fs::remove_all(temp, ec);
}

}  // namespace
}  // namespace lanfan
