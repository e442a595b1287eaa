#pragma once
// One page command call as the shell hands it to the dispatcher, and its single-use answer channel.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "app/services.hpp"
#include "json/value.hpp"

namespace lanfan {

// The one answer of a call: a success body (JSON text) or a failure (the message text).
struct CommandOutcome {
    bool ok = false;
    std::string body;
};

// Accepts exactly one outcome; later ones are dropped. Callable from any thread.
class CommandResponder {
public:
    using Sink = std::function<void(CommandOutcome)>;

    CommandResponder() = default;
    explicit CommandResponder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void respond(CommandOutcome outcome) {
        if (!state_ || state_->used.exchange(true)) return;
        state_->sink(std::move(outcome));
    }
    void resolve(std::string json_body) { respond({true, std::move(json_body)}); }
    void reject(std::string message) { respond({false, std::move(message)}); }
    bool used() const { return !state_ || state_->used.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> used{false};
    };
    std::shared_ptr<State> state_;
};

// A payload of raw bytes instead of JSON (the page never sends one).
struct RawBytes {
    std::string bytes;
};

using CommandArgs = std::variant<json::Value, RawBytes>;

struct CommandCall {
    ApplicationHandle app;   // from the calling web view, never from the arguments
    std::string name;        // exactly as the page sent it
    CommandArgs args;
    CommandResponder responder;
};

}  // namespace lanfan
