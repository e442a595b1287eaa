#include "app/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/config.hpp"
#include "testing/skip.hpp"

namespace lanfan {
namespace {

namespace fs = std::filesystem;

const fs::path kWebDir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "web";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string header(const AssetReply& r, std::string_view name) {
    for (const auto& [k, v] : r.headers) {
        if (k == name) return v;
    }
    return "";
}

// The Windows build carries no embedded page (its embed step is a program of the build machine).
constexpr const char* kNoPageOnWindows = "the Windows build carries no embedded page";

TEST(PageAssets, EveryAssetServedAsItsFileBytes) {
    LANFAN_SKIP_ON_WINDOWS(kNoPageOnWindows);
    const AssetSet& set = page_assets();
    ASSERT_FALSE(set.assets.empty());
    for (const EmbeddedAsset& asset : set.assets) {
        SCOPED_TRACE(std::string(asset.path));
        AssetReply r = serve_asset(asset.path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), asset.plain_size);
        EXPECT_LT(asset.brotli.size(), asset.plain_size);
        EXPECT_EQ(r.body, read_file(kWebDir / std::string(asset.path.substr(1))));
        EXPECT_EQ(r.mime_type, asset_mime_type(asset.path));
        EXPECT_EQ(header(r, "Content-Security-Policy").empty(), r.mime_type != "text/html");
    }
    EXPECT_EQ(serve_asset("/assets/main.js").mime_type, "text/javascript");
    EXPECT_EQ(serve_asset("/assets/style.css").mime_type, "text/css");
}

TEST(PageAssets, RootAndUnknownPathsGetTheDocument) {
    LANFAN_SKIP_ON_WINDOWS(kNoPageOnWindows);
    const AssetReply document = serve_asset("/index.html");
    ASSERT_EQ(document.status, 200);
    ASSERT_EQ(document.mime_type, "text/html");
    for (const char* path : {"/", "", "/nothing", "/assets/", "/assets/missing.js", "/index.html?x=1", "/#top",
                             "/INDEX.HTML", "/../etc/passwd"}) {
        SCOPED_TRACE(path);
        const AssetReply r = serve_asset(path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.mime_type, "text/html");
        EXPECT_EQ(r.body, document.body);
        EXPECT_EQ(r.headers, document.headers);
    }
    // The query does not change which asset is served.
    EXPECT_EQ(serve_asset("/assets/main.js?v=2").mime_type, "text/javascript");
}

TEST(PageAssets, DocumentPolicyCarriesTheScriptHash) {
    LANFAN_SKIP_ON_WINDOWS(kNoPageOnWindows);
    const AssetSet& set = page_assets();
    ASSERT_EQ(set.script_hashes.size(), 1u);
    const std::string_view hash = set.script_hashes[0];
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(hash.starts_with("'sha256-"));
    EXPECT_TRUE(hash.ends_with("='"));
    ASSERT_EQ(set.document_hashes.size(), 1u);
    EXPECT_EQ(set.document_hashes[0].path, "/index.html");
    EXPECT_TRUE(set.document_hashes[0].script_hashes.empty());

    const std::string policy = header(serve_asset("/"), "Content-Security-Policy");
    EXPECT_EQ(policy, std::string(kContentSecurityPolicy) + " " + std::string(hash));
}

TEST(PageAssets, PolicyText) {
    static constexpr std::string_view hashes[] = {"'sha256-AAA='"};
    static constexpr std::string_view doc_hashes[] = {"'sha256-BBB='"};
    static constexpr DocumentHashes docs[] = {{"/index.html", doc_hashes}};
    const AssetSet set{{}, hashes, docs, {}};
    const AssetSet plain{};
    struct Case {
        const AssetSet* set;
        const char* csp;
        const char* document;
        const char* policy;
    };
    const Case cases[] = {
        {&set, "default-src 'self'; script-src 'self'", "/index.html",
         "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
        {&set, "default-src 'self'; script-src 'self'", "/other.html",
         "default-src 'self'; script-src 'self' 'sha256-AAA='"},
        {&set, "script-src 'self'; style-src 'self'", "/other.html",
         "script-src 'self' 'sha256-AAA='; style-src 'self'"},
        {&set, "default-src 'self'; script-src 'self' ;img-src *", "/other.html",
         "default-src 'self'; script-src 'self' 'sha256-AAA=' ;img-src *"},
        {&set, "default-src 'self'", "/other.html", "default-src 'self'; script-src 'sha256-AAA='"},
        {&set, "script-src-elem 'self'", "/other.html", "script-src-elem 'self'; script-src 'sha256-AAA='"},
        {&plain, "default-src 'self'; script-src 'self'", "/index.html", "default-src 'self'; script-src 'self'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(document_policy(*c.set, c.csp, c.document), c.policy) << c.csp;
    }
}

TEST(PageAssets, SetsWithoutDocumentOrWithCorruptData) {
    LANFAN_SKIP_ON_WINDOWS(kNoPageOnWindows);
    const AssetSet& page = page_assets();
    // Only the script: an unknown path finds no document.
    const EmbeddedAsset* script = nullptr;
    for (const auto& a : page.assets) {
        if (a.path.ends_with(".js")) script = &a;
    }
    ASSERT_NE(script, nullptr);
    const AssetSet only_script{std::span(script, 1), {}, {}, {}};
    EXPECT_EQ(serve_asset(only_script, kContentSecurityPolicy, script->path).status, 200);
    EXPECT_EQ(serve_asset(only_script, kContentSecurityPolicy, "/").status, 404);
    EXPECT_EQ(serve_asset(AssetSet{}, kContentSecurityPolicy, "/index.html").status, 404);

    const EmbeddedAsset broken[] = {{"/index.html", "not brotli at all", 40}};
    EXPECT_EQ(serve_asset(AssetSet{broken, {}, {}, {}}, kContentSecurityPolicy, "/").status, 500);

    // A stored size that disagrees with the stream is refused, never served truncated.
    std::string out;
    EXPECT_FALSE(brotli_decompress(script->brotli, script->plain_size - 1, out));
    EXPECT_FALSE(brotli_decompress(script->brotli, script->plain_size + 1, out));
    EXPECT_TRUE(brotli_decompress(script->brotli, script->plain_size, out));
    EXPECT_EQ(out.size(), script->plain_size);
}

}  // namespace
}  // namespace lanfan
