// The embed step's output: compressed assets that serve their exact bytes, and the script hash
// sources that the document policy carries, checked against an independent SHA-256.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/assets.hpp"
#include "app/config.hpp"

namespace lanfan_fixture {
const lanfan::AssetSet& fixture_assets();
}

namespace lanfan {
namespace {

namespace fs = std::filesystem;

fs::path source_dir() {
    const char* dir = std::getenv("LANFAN_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hash_source(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    unsigned char b64[64];
    const int len = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len)) + "'";
}

std::string policy_of(const AssetReply& r) {
    for (const auto& [k, v] : r.headers) {
        if (k == "Content-Security-Policy") return v;
    }
    return "";
}

TEST(Embed, FixtureAssetsServeTheirFiles) {
    const AssetSet& set = lanfan_fixture::fixture_assets();
    const fs::path dir = source_dir() / "tests/desktop/fixtures";
    std::vector<std::string> paths;
    for (const auto& a : set.assets) paths.emplace_back(a.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/assets/main.js", "/assets/style.css", "/index.html"}));
    for (const auto& a : set.assets) {
        SCOPED_TRACE(std::string(a.path));
        const AssetReply r = serve_asset(set, kContentSecurityPolicy, a.path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, read_file(dir / std::string(a.path.substr(1))));
    }
    EXPECT_EQ(set.icon_png, read_file(source_dir() / "tools/embed/icon.png"));
}

TEST(Embed, ScriptHashMatchesTheEmbeddedBytes) {
    for (const AssetSet* set : {&lanfan_fixture::fixture_assets(), &page_assets()}) {
        const AssetReply script = serve_asset(*set, kContentSecurityPolicy, "/assets/main.js");
        ASSERT_EQ(script.status, 200);
        const std::string expected = hash_source(script.body);
        ASSERT_EQ(set->script_hashes.size(), 1u);
        EXPECT_EQ(set->script_hashes[0], expected);
        EXPECT_EQ(policy_of(serve_asset(*set, kContentSecurityPolicy, "/")),
                  "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' " + expected);
    }
}

TEST(Embed, InlineScriptOfTheFixtureIsNotAdmitted) {
    const AssetSet& set = lanfan_fixture::fixture_assets();
    const AssetReply doc = serve_asset(set, kContentSecurityPolicy, "/index.html");
    const std::string open = "<script>", close = "</script>";
    const auto start = doc.body.find(open);
    ASSERT_NE(start, std::string::npos);
    const auto end = doc.body.find(close, start);
    const std::string inline_source = doc.body.substr(start + open.size(), end - start - open.size());
    EXPECT_EQ(policy_of(doc).find(hash_source(inline_source)), std::string::npos);
}

// Re-running the step on changed bytes gives a new digest; an empty folder gives an empty set.
TEST(Embed, ToolRecomputesTheDigest) {
    const char* tool = std::getenv("LANFAN_EMBED");
    if (tool == nullptr) GTEST_SKIP() << "LANFAN_EMBED not set";
    const fs::path dir = fs::temp_directory_path() / ("lanfan-embed-test-" + std::to_string(::getpid()));
    fs::create_directories(dir / "page/assets");
    auto generate = [&](const std::string& script) {
        std::ofstream(dir / "page/assets/main.js", std::ios::binary) << script;
        std::ofstream(dir / "page/index.html", std::ios::binary) << "<!doctype html>";
        const std::string command = std::string(tool) + " --out " + (dir / "out.cpp").string() +
                                    " --namespace t --function f --root " + (dir / "page").string();
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read_file(dir / "out.cpp");
    };
    const std::string first = generate("console.log(1);");
    const std::string second = generate("console.log(2);");
    EXPECT_NE(first.find(hash_source("console.log(1);")), std::string::npos);
    EXPECT_NE(second.find(hash_source("console.log(2);")), std::string::npos);
    EXPECT_EQ(second.find(hash_source("console.log(1);")), std::string::npos);

    fs::remove_all(dir / "page");
    const std::string command = std::string(tool) + " --out " + (dir / "empty.cpp").string() +
                                " --namespace t --function f --root " + (dir / "page").string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string empty = read_file(dir / "empty.cpp");
    EXPECT_EQ(empty.find("EmbeddedAsset assets[]"), std::string::npos);
    EXPECT_NE(empty.find("static const lanfan::AssetSet set{"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lanfan
