#include "app/config.hpp"

#include <charconv>

namespace lanfan {
namespace {

// Defines the page's global object. A command travels as one JSON text {"cmd", "args"} posted
// to the bridge's path on the page's own origin; the answer is the command's JSON reply (status
// 200) or its failure text (any other status), which the page receives as a plain string.
constexpr std::string_view kGlobalScript = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__LANFAN__')) return;
  const BRIDGE = 'lanfan://localhost/__invoke';
  // Taken now, before any script of the page could replace it.
  const send = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;

  function invoke(cmd, args) {
    if (!send) return Promise.reject('command bridge unavailable');
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    const request = { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: message, cache: 'no-store' };
    return send(BRIDGE, request)
      .then((response) => response.text().then((text) => {
        if (response.status !== 200) throw text;
        return JSON.parse(text);
      }))
      .catch((e) => { throw (e instanceof Error ? e.message : e); });
  }

  const listeners = new Map();
  let nextId = 1;
  async function listen(event, handler) {
    const id = nextId++;
    listeners.set(id, { event: String(event), handler });
    try {
      await invoke('plugin:event|listen', { event: String(event), target: { kind: 'Any' }, handler: id });
    } catch (e) {
      listeners.delete(id);
      throw e;
    }
    return () => {
      listeners.delete(id);
      return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
    };
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }
  // Called by the shell to deliver an emitted event to one listener.
  function deliver(id, event, payload) {
    const entry = listeners.get(id);
    if (entry && entry.event === event) {
      try { entry.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }

  const core = Object.freeze({ invoke });
  const events = Object.freeze({ listen, emit });
  Object.defineProperty(window, '__LANFAN__', {
    value: Object.freeze({ core, event: events }),
    enumerable: false, configurable: false, writable: false,
  });
  Object.defineProperty(window, '__LANFAN_DELIVER__', {
    value: deliver, enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

Result<std::uint64_t> parse_version_number(std::string_view text) {
    if (text.empty()) return fail("empty string, expected a semver version");
    if (text.size() > 1 && text[0] == '0') return fail("invalid leading zero in version number");
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || ptr != text.data() + text.size()) return fail("unexpected character in version number");
    return n;
}

bool valid_identifiers(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (part.empty()) return false;
        for (char c : part) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

WindowConfig main_window() {
    WindowConfig w;
    w.label = std::string(kMainWindowLabel);
    w.create = true;
    w.url = "index.html";
    w.center = true;
    w.width = 1180;
    w.height = 780;
    w.min_width = 880;
    w.min_height = 640;
    w.title = std::string(kMainWindowTitle);
    return w;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(v.build)) return fail("invalid build metadata in version " + std::string(text));
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(core.substr(dash + 1));
        if (!valid_identifiers(v.pre_release)) return fail("invalid pre-release in version " + std::string(text));
        core = core.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return fail("version " + std::string(text) + " needs three numbers");
        auto n = parse_version_number(core.substr(0, dot));
        if (!n) return fail(std::move(n.error()));
        *parts[i] = *n;
        core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
    }
    return v;
}

std::string_view global_page_script() { return kGlobalScript; }

std::string window_start_url(const WindowConfig& window) {
    std::string url(kAppOrigin);
    if (!window.url.starts_with('/')) url += '/';
    url += window.url;
    return url;
}

bool is_app_origin(std::string_view page_url) {
    if (!page_url.starts_with(kAppOrigin)) return false;
    const std::string_view rest = page_url.substr(kAppOrigin.size());
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

Result<AppContext> build_app_config(const AssetSet& assets) {
    AppContext context;
    AppConfig& c = context.config;
    c.product_name = std::string(kProductName);
    c.version = std::string(kAppVersion);
    c.identifier = std::string(kAppIdentifier);
    c.windows.push_back(main_window());
    c.csp = std::string(kContentSecurityPolicy);
    c.dev_url = "http://127.0.0.1:5173/";
    c.frontend_dist = "../dist";
    c.with_global_script = true;

    context.assets = &assets;
    context.default_window_icon = assets.icon_png;

    auto version = parse_semantic_version(kAppVersion);
    if (!version) return fail(std::move(version.error()));
    context.package = PackageInfo{std::string(kProductName), *version, "lanfan", std::string(kPackageDescription),
                                  "lanfan-account-desktop"};

    context.manifests = build_manifests();
    auto access = resolve_access(context.manifests, "core:default", kMainWindowLabel);
    if (!access) return fail(std::move(access.error()));
    context.access = std::move(*access);
    context.global_scripts.emplace_back(kGlobalScript);
    return context;
}

}  // namespace lanfan
