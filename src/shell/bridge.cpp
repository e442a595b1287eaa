#include "shell/bridge.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/assets.hpp"
#include "base/barrier.hpp"
#include "json/writer.hpp"
#include "platform/owners.hpp"

namespace lanfan::shell {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Answers one request of the application's scheme.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& mime_type, const Headers& header_list,
                    const std::string& body) {
    const gsize size = body.size();
    OwnedPtr<GBytes, g_bytes_unref> bytes(g_bytes_new(body.data(), size));
    ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    ObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : header_list) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Ends a request that could not be answered otherwise; the page sees a failed request.
void finish_with_failure(WebKitURISchemeRequest* request, const std::string& text) noexcept {
    ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// A pending page call: the request that carries it. Answered and released on the main thread.
struct PendingCall {
    WebKitURISchemeRequest* request;
};

struct Answer {
    std::shared_ptr<PendingCall> pending;
    CommandOutcome outcome;
};

// The command's JSON reply with status 200, or its failure text with status 400; the page's
// global script turns either into the settled promise of `invoke`.
gboolean deliver_answer(gpointer data) noexcept {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    const auto failure = catch_all([&answer] {
        const bool ok = answer->outcome.ok;
        finish_request(answer->pending->request, ok ? 200 : 400,
                       ok ? "application/json; charset=utf-8" : "text/plain; charset=utf-8",
                       {{"Cache-Control", "no-store"}}, answer->outcome.body);
    });
    if (failure) finish_with_failure(answer->pending->request, *failure);
    return G_SOURCE_REMOVE;
}

// Releases the request on the main thread (the last owner may be a worker thread).
gboolean release_pending(gpointer data) noexcept {
    auto* p = static_cast<PendingCall*>(data);
    g_object_unref(p->request);
    delete p;
    return G_SOURCE_REMOVE;
}

// Runs `fn` on the main thread: at once when called there (the loop's owner), else from the
// loop. g_main_context_invoke is not enough: a worker can acquire the free context between two
// loop iterations and would then run `fn` itself.
void on_main_thread(GSourceFunc fn, gpointer data) {
    if (g_main_context_is_owner(g_main_context_default())) {
        fn(data);
    } else {
        g_idle_add_full(G_PRIORITY_DEFAULT, fn, data, nullptr);
    }
}

std::shared_ptr<PendingCall> hold_request(WebKitURISchemeRequest* request) {
    auto* p = new PendingCall{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))};
    return std::shared_ptr<PendingCall>(p, [](PendingCall* raw) { on_main_thread(&release_pending, raw); });
}

// The call's one answer, delivered on the main thread from whichever thread gives it.
CommandResponder responder_for(std::shared_ptr<PendingCall> pending) {
    return CommandResponder([pending = std::move(pending)](CommandOutcome outcome) {
        on_main_thread(&deliver_answer, new Answer{pending, std::move(outcome)});
    });
}

// The whole body of a request, or nothing when it has none or it cannot be read.
std::optional<std::string> request_body(WebKitURISchemeRequest* request) {
    ObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return std::nullopt;
    std::string body;
    char chunk[16384];
    for (;;) {
        const gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        body.append(chunk, static_cast<std::size_t>(n));
    }
    return body;
}

// Where a call comes from: the page the web view shows, and the origin the request names. Both
// must be the application's own for the call to count as local.
CallOrigin call_origin(const Shell& shell, WebKitURISchemeRequest* request) {
    const bool own_view = webkit_uri_scheme_request_get_web_view(request) == shell.view && shell.view != nullptr;
    const char* uri = own_view ? webkit_web_view_get_uri(shell.view) : nullptr;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    return bridge_call_origin(kAppOrigin, origin ? std::optional<std::string_view>(origin) : std::nullopt,
                              uri ? uri : "");
}

// A page command, handed to the bridge, which answers it exactly once. `handed` turns true once
// the bridge has the request.
void receive_command(Shell& shell, WebKitURISchemeRequest* request, bool& handed) {
    CommandResponder answer = responder_for(hold_request(request));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view method_text = method ? method : "";
    const auto body = method_text == "POST" ? request_body(request) : std::nullopt;
    BridgeRequest call{method_text, body ? std::optional<std::string_view>(*body) : std::nullopt,
                       call_origin(shell, request)};
    handed = true;
    shell.bridge->handle(call, std::move(answer));
}

// Every request of the application's scheme: page commands at the bridge's path, the embedded
// assets at every other path. Commands travel as requests rather than script messages, so this
// process never needs a script engine of its own (one costs about 8 MB of memory).
void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
    Shell& shell = *static_cast<Shell*>(data);
    bool handed = false;
    const auto failure = catch_all([&] {
        const char* path = webkit_uri_scheme_request_get_path(request);
        if (path != nullptr && std::string_view(path) == kBridgePath) {
            receive_command(shell, request, handed);
            return;
        }
        AssetReply reply = serve_asset(*shell.context->assets, shell.context->config.csp, path ? path : "/");
        finish_request(request, reply.status, reply.mime_type, reply.headers, reply.body);
    });
    if (failure && !handed) finish_with_failure(request, *failure);
}

}  // namespace

void register_app_scheme(Shell& shell) {
    webkit_web_context_register_uri_scheme(shell.web_context, std::string(kAppScheme).c_str(), &serve_scheme_request,
                                           &shell, nullptr);
}

void deliver_event(Shell& shell, std::uint64_t id, const std::string& event, const std::string& payload_json) {
    if (shell.view == nullptr) return;
    std::string script = "window.__LANFAN_DELIVER__ && window.__LANFAN_DELIVER__(";
    json::write_uint(script, id);
    script += ",";
    json::write_string(script, event);
    script += "," + payload_json + ");";
    webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lanfan::shell
