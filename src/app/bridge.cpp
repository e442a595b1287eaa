#include "app/bridge.hpp"

#include "base/barrier.hpp"
#include "json/reader.hpp"

namespace lanfan {
namespace {

// Defines the page's global object. A command travels as one JSON text {"cmd", "args"} posted
// to the bridge's path on the page's own origin; the answer is the command's JSON reply (status
// 200) or its failure text (any other status), which the page receives as a plain string.
constexpr std::string_view kScriptHead = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__LANFAN__')) return;
  const BRIDGE = ')JS";
// (the bridge's address)
constexpr std::string_view kScriptTail = R"JS(';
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

// The page script's text for a failure of the message itself.
constexpr std::string_view kInvalidMessage = "invalid command message";

}  // namespace

std::string bridge_script(std::string_view origin) {
    std::string script(kScriptHead);
    // The origin is the server's own address: no quote, backslash or line break to escape.
    script.append(origin).append(kBridgePath).append(kScriptTail);
    return script;
}

const std::string& global_page_script() {
    static const std::string script = bridge_script(kAppOrigin);
    return script;
}

CallOrigin bridge_call_origin(std::string_view own_origin, std::optional<std::string_view> origin_header,
                              std::string_view page_url) {
    if (origin_header && *origin_header != own_origin) return CallOrigin{false, std::string(*origin_header)};
    return CallOrigin{is_same_origin(own_origin, page_url), std::string(page_url)};
}

Bridge::Bridge(const ResolvedAccess& access, const Services& services, CommandHandler command_handler, BridgeGroups* groups,
               CallObserver on_command)
    : access_(access), services_(services), command_handler_(std::move(command_handler)), groups_(groups),
      on_command_(std::move(on_command)) {}

void Bridge::handle(const BridgeRequest& request, CommandResponder answer) const noexcept {
    if (auto failure = catch_all([&] { route(request, answer); })) {
        // A call that failed on the way is answered with the failure; one already answered keeps
        // its answer (the responder takes only the first).
        catch_all([&] { answer.reject(std::move(*failure)); });
    }
}

// A page command: one POST whose body is {"cmd": NAME, "args": VALUE}.
void Bridge::route(const BridgeRequest& request, CommandResponder& answer) const {
    const auto body = request.method == "POST" ? request.body : std::nullopt;
    auto message = json::parse(body ? *body : std::string_view());
    const json::Value* cmd = message ? message->find("cmd") : nullptr;
    if (cmd == nullptr || !cmd->is_string()) {
        answer.reject(std::string(kInvalidMessage));
        return;
    }
    const std::string name = *cmd->as_string();
    const json::Value* given = message->find("args");
    json::Value args = given ? *given : json::Value(json::Object{});
    if (on_command_) on_command_(name, args);

    AccessRequest access{name, kMainWindowLabel, kMainWindowLabel, request.origin};
    AccessDecision decision = decide_access(access_, access, [this](std::string_view group) {
        return groups_ != nullptr && groups_->has(group);
    });

    switch (decision.route) {
        case Route::Refused:
            answer.reject(std::move(decision.message));
            break;
        case Route::ChannelFetch:
            // Replies travel inside the answer to the request, so no channel ever holds data.
            answer.reject("channel data not found");
            break;
        case Route::Group: {
            auto result = groups_->call(decision.group, decision.group_command, args);
            if (result) answer.resolve(std::move(*result));
            else answer.reject(std::move(result.error()));
            break;
        }
        case Route::OwnCommand: {
            CommandCall call{ApplicationHandle(services_), name, std::move(args), answer};
            if (!command_handler_(std::move(call))) answer.reject(command_not_found_text(name));
            break;
        }
    }
}

}  // namespace lanfan
