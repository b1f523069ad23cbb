/*
 * Connects the draft and reaction commands to the functions that do the work. Each handler first
 * builds a compose context, then reads its arguments from the call and turns the result into JSON
 * text; a failure at any step is returned as the command's error. Registration has to run before
 * these commands can be dispatched.
 */
#include "cmd/send/commands.h"

#include "cmd/dispatch.h"
#include "cmd/send/drafts.h"
#include "cmd/send/reaction.h"
#include "cmd/send/send.h"

namespace brindlet::cmd::send {

// The scope is resolved anew for each call, so a command works on the account active when it
// arrives, not the one active at registration. Passing no account id asks for the active one.
Result<ComposeCtx> active_compose_ctx(const Call& call) {
    BRINDLET_TRY_ASSIGN(auto scope,
                        accounts::scope_for(accounts::unscoped(call.state()), std::nullopt));
    return compose_ctx(std::move(scope), call.runtime());
}

void register_send_commands() {
    register_handler("send_reaction", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, active_compose_ctx(call));
        return null_or(send_reaction(ctx, call.str("messageId"), call.str("emoji")));
    });
    register_handler("save_draft", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, active_compose_ctx(call));
        BRINDLET_TRY_ASSIGN(auto id, store_draft(ctx, call.record<records::SendInput>("input")));
        return json_string(id);
    });
    register_handler("delete_draft", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, active_compose_ctx(call));
        return null_or(delete_draft(ctx, call.str("draftId")));
    });
    register_handler("discard_draft", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, active_compose_ctx(call));
        return null_or(discard_draft(ctx, call.str("messageId")));
    });
    register_handler("discard_thread_drafts", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, active_compose_ctx(call));
        BRINDLET_TRY_ASSIGN(auto summary, discard_thread_drafts(ctx, call.str("threadId")));
        return json_string(summary);
    });
    register_handler("draft_id", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, active_compose_ctx(call));
        BRINDLET_TRY_ASSIGN(auto id, draft_id(ctx, call.str("messageId")));
        // Having no draft for the message is a normal answer, given as JSON null and not as an
        // error.
        return id ? json_string(*id) : json_null();
    });
}

} // namespace brindlet::cmd::send
