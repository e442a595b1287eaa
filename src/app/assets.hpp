#pragma once
// The page's embedded asset set and how it is served: each asset is stored Brotli-compressed
// and decompressed when served; HTML replies carry the content security policy with the hash
// sources of the page script. The GTK scheme handler and the command harness both answer
// through serve_asset, so the page sees the same bytes and headers from either.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanfan {

// One embedded file: its absolute asset path ("/index.html") and its compressed bytes.
struct EmbeddedAsset {
    std::string_view path;
    std::string_view brotli;
    std::size_t plain_size = 0;
};

// The hash sources ("'sha256-…'") that one document adds to its policy.
struct DocumentHashes {
    std::string_view path;
    std::span<const std::string_view> script_hashes;
};

// An asset set as the build's embed step writes it; every view points at static data.
struct AssetSet {
    std::span<const EmbeddedAsset> assets;                 // ordered by path
    std::span<const std::string_view> script_hashes;       // global list: one per page script
    std::span<const DocumentHashes> document_hashes;       // per-document lists
    std::string_view icon_png;                             // the window icon (PNG bytes)
};

// The program's own page, embedded from web/ at build time.
const AssetSet& page_assets();

struct AssetReply {
    int status = 200;
    std::string mime_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The asset for a request path (query and fragment ignored); the root and every path that is
// not in the set get "/index.html". 404 only when the set has no document at all.
AssetReply serve_asset(std::string_view path);
AssetReply serve_asset(const AssetSet& assets, std::string_view csp, std::string_view path);

// The policy text of an HTML reply: `csp` with the global and the document's script hashes
// appended to the sources of script-src (a script-src directive is added when there is none).
std::string document_policy(const AssetSet& assets, std::string_view csp, std::string_view document_path);

// The MIME type the scheme sends for an asset path, from its extension.
std::string_view asset_mime_type(std::string_view path);

// Brotli decompression of one stored asset; an empty result with ok=false when it is corrupt.
bool brotli_decompress(std::string_view compressed, std::size_t plain_size, std::string& out);

}  // namespace lanfan
