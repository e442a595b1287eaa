#include "app/assets.hpp"

#include <algorithm>

#include "app/config.hpp"

namespace lanfan {

#ifdef LANFAN_NO_PAGE_ASSETS
const AssetSet& page_assets() {
    static const AssetSet empty{};
    return empty;
}
#endif

namespace {

constexpr std::string_view kDocumentPath = "/index.html";

const EmbeddedAsset* find_asset(const AssetSet& assets, std::string_view path) {
    auto it = std::lower_bound(assets.assets.begin(), assets.assets.end(), path,
                               [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    if (it == assets.assets.end() || it->path != path) return nullptr;
    return &*it;
}

// "/assets/main.js?x#y" -> "/assets/main.js"; "" -> "/".
std::string_view request_path(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) return "/";
    return path;
}

}  // namespace

std::string_view asset_mime_type(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "woff2") return "font/woff2";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

std::string document_policy(const AssetSet& assets, std::string_view csp, std::string_view document_path) {
    std::string sources;
    for (std::string_view h : assets.script_hashes) sources.append(" ").append(h);
    for (const DocumentHashes& d : assets.document_hashes) {
        if (d.path != document_path) continue;
        for (std::string_view h : d.script_hashes) sources.append(" ").append(h);
    }
    if (sources.empty()) return std::string(csp);

    // Append to the script-src directive, which ends at the next ';' or the end of the text.
    std::string policy(csp);
    std::size_t pos = 0;
    while (pos < policy.size()) {
        std::size_t start = policy.find_first_not_of(" \t", pos);
        if (start == std::string::npos) break;
        std::size_t end = policy.find(';', start);
        if (end == std::string::npos) end = policy.size();
        std::string_view directive(policy.data() + start, end - start);
        if (directive.starts_with("script-src") &&
            (directive.size() == 10 || directive[10] == ' ' || directive[10] == '\t')) {
            std::size_t insert_at = end;
            while (insert_at > start && (policy[insert_at - 1] == ' ' || policy[insert_at - 1] == '\t')) --insert_at;
            policy.insert(insert_at, sources);
            return policy;
        }
        pos = end + 1;
    }
    if (!policy.empty() && policy.back() != ';' && policy.find_last_not_of(" \t") != std::string::npos) policy += ";";
    if (!policy.empty()) policy += " ";
    policy += "script-src" + sources;
    return policy;
}

AssetReply serve_asset(const AssetSet& assets, std::string_view csp, std::string_view raw_path) {
    std::string_view path = request_path(raw_path);
    const EmbeddedAsset* asset = find_asset(assets, path);
    if (asset == nullptr) {
        path = kDocumentPath;
        asset = find_asset(assets, path);
    }
    AssetReply reply;
    if (asset == nullptr) {
        reply.status = 404;
        reply.mime_type = "text/plain";
        reply.body = "asset not found";
        return reply;
    }
    if (!brotli_decompress(asset->brotli, asset->plain_size, reply.body)) {
        reply.status = 500;
        reply.mime_type = "text/plain";
        reply.body = "asset corrupt";
        return reply;
    }
    reply.mime_type = std::string(asset_mime_type(path));
    if (reply.mime_type == "text/html") {
        reply.headers.emplace_back("Content-Security-Policy", document_policy(assets, csp, path));
    }
    return reply;
}

AssetReply serve_asset(std::string_view path) { return serve_asset(page_assets(), kContentSecurityPolicy, path); }

}  // namespace lanfan
