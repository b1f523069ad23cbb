/*
 * Carries a front end request from its command name to exactly one reply. The name picks a slot,
 * which indexes both the command table and the handler array; the row then decides whether the
 * work runs in place, on a worker or on the blocking pool. Context and handlers are shared between
 * threads, so each sits behind its own mutex and is copied out, and no lock is held while a
 * handler runs.
 */
#include "cmd/dispatch.h"

#include "util/bounded_gather.h"
#include "util/runtime.h"

#include <array>
#include <cassert>
#include <fmt/format.h>
#include <mutex>

namespace brindlet::cmd {
namespace {

std::mutex context_mutex;
CommandContext current_context;

CommandContext context() {
    std::lock_guard lock(context_mutex);
    return current_context;
}

std::mutex handlers_mutex;
std::array<Handler, kCommandCount> handlers;

// Returns a copy, so replacing or clearing the slot does not disturb a call already under way.
Handler handler_at(std::size_t slot) {
    std::lock_guard lock(handlers_mutex);
    return handlers[slot];
}

Reply error_reply(std::string_view text) {
    return Reply{false, json_string(text)};
}

// The context is read again here, so a queued command sees the one in force when it runs, not when
// it was dispatched. A missing state is reported ahead of bad arguments.
Reply answer(const CommandSpec& spec, const Handler& handler, const CommandRequest& request) {
    auto ctx = context();
    if (spec.receives_state() && !ctx.state)
        return error_reply(fmt::format("state not managed for field `s` on command `{}`. You "
                                       "must call `.manage()` before using this command",
                                       spec.name));
    auto args = read_args(spec, request.args);
    if (!args)
        return error_reply(args.error());
    // The call keeps only views of the command name and window, so the row and the request must
    // outlive it.
    Call call(spec.name, request.window, ctx, std::move(*args));
    auto result = handler(call);
    if (!result)
        return error_reply(result.error());
    return Reply{true, std::move(*result)};
}

// The reply is complete before respond is called; a handler that throws has therefore sent
// nothing, and the failure callback gives the one answer.
void run(const CommandSpec& spec, const Handler& handler, const CommandRequest& request) {
    request.respond(answer(spec, handler, request));
}

} // namespace

void set_command_context(CommandContext ctx) {
    std::lock_guard lock(context_mutex);
    current_context = ctx;
}

void register_handler(std::string_view name, Handler handler) {
    auto slot = find_command(name);
    assert(slot && "register_handler: not a command name");
    // With NDEBUG the assert is gone, and an unknown name is then ignored.
    if (!slot)
        return;
    std::lock_guard lock(handlers_mutex);
    handlers[*slot] = std::move(handler);
}

bool command_dispatch(CommandRequest request) {
    auto slot = find_command(request.name);
    if (!slot)
        return false;
    auto handler = handler_at(*slot);
    if (!handler)
        return false;
    const CommandSpec& spec = command_table()[*slot];
    Runtime* runtime = context().runtime;
    // A handler that throws still gets its request answered, with the runtime's description of
    // the failure; on the main thread the guard also keeps the window loop alive.
    auto respond = request.respond;
    auto on_failure = [respond](const std::string& failure) {
        respond(error_reply(failure));
    };
    // Without a runtime (tests that drive handlers alone) an async command runs in place.
    if (spec.mode == Mode::Sync || !runtime) {
        run_guarded([&] { run(spec, handler, request); }, on_failure);
        return true;
    }
    // Nothing of the arguments is read before the task runs on a worker.
    if (spec.blocking) {
        // The row is captured by reference and must outlive the queued task; handler and request
        // are moved in, so the task owns them.
        runtime->post_blocking(
            [&spec, handler = std::move(handler), request = std::move(request)] {
                detail::BlockingJobMark mark;
                run(spec, handler, request);
            },
            on_failure);
        return true;
    }
    runtime->post([&spec, handler = std::move(handler),
                   request = std::move(request)] { run(spec, handler, request); },
                  on_failure);
    return true;
}

void dispatch_or_reject(CommandRequest request) {
    // Both are copied first because the request is moved away even when the dispatch returns
    // false.
    auto respond = request.respond;
    auto name = request.name;
    if (!command_dispatch(std::move(request)))
        respond(error_reply(not_found_text(name)));
}

std::string not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

std::string json_text(const nlohmann::json& value) {
    // Compact output with non-ASCII text kept as it is. Invalid UTF-8 becomes the replacement
    // character, where the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string json_null() {
    return "null";
}
Result<std::string> null_or(Status status) {
    BRINDLET_TRY(std::move(status));
    return json_null();
}
std::string json_bool(bool value) {
    return value ? "true" : "false";
}
std::string json_string(std::string_view text) {
    return json_text(nlohmann::json(text));
}

} // namespace brindlet::cmd
