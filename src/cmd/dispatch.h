// The core's one entry point for the front end: a command name and its JSON arguments in,
// one answer out.
#pragma once

#include "cmd/args.h"
#include "util/result.h"

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace brindlet {
class Runtime;
namespace platform {
class AppHandle;
}
namespace state {
struct AppState;
}
} // namespace brindlet

namespace brindlet::cmd {

// ok: json is the result's JSON text; !ok: json is the error text as a JSON string.
struct Reply {
    bool ok = false;
    std::string json;
};

// Called exactly once per request.
using Responder = std::function<void(Reply)>;

struct CommandRequest {
    std::string name;
    std::string args; // JSON text of the arguments object
    std::string window;
    Responder respond;
};

// Set by start-up before the first window exists; tests set their own.
struct CommandContext {
    platform::AppHandle* app = nullptr;
    state::AppState* state = nullptr;
    Runtime* runtime = nullptr; // async commands run on its worker pool
};

void set_command_context(CommandContext context);

// What a handler gets: the context its row names and the decoded arguments by key.
class Call : public Args {
public:
    Call(std::string_view name, std::string_view window, CommandContext context, Args args)
        : Args(std::move(args)), name_(name), window_(window), context_(context) {}

    std::string_view name() const { return name_; }
    std::string_view window() const { return window_; }
    platform::AppHandle& app() const { return *context_.app; }
    // Tests may dispatch without an application.
    bool has_app() const { return context_.app != nullptr; }
    state::AppState& state() const { return *context_.state; }
    Runtime& runtime() const { return *context_.runtime; }

private:
    std::string_view name_;
    std::string_view window_;
    CommandContext context_;
};

// The value is the JSON text of the answer; the error is the text the page shows.
using Handler = std::function<Result<std::string>(const Call& call)>;

// Puts a handler in the command's slot; an empty handler clears it again.
void register_handler(std::string_view name, Handler handler);

// False for a name that is not a command or has no handler yet: the caller answers
// not_found_text(name). True when the request has been handed on; it is answered later (async)
// or already (sync), also when its arguments turn out to be bad.
bool command_dispatch(CommandRequest request);

// command_dispatch that answers an unknown name itself.
void dispatch_or_reject(CommandRequest request);

std::string not_found_text(std::string_view name); // "Command {} not found"

// JSON text of the usual answers.
std::string json_text(const nlohmann::json& value);
std::string json_null();
// "null" for a success, else the failure.
Result<std::string> null_or(Status status);
std::string json_bool(bool value);
std::string json_string(std::string_view text);

} // namespace brindlet::cmd
