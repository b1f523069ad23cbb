/*
 * Binds the mailbox command names to handlers that turn a call's named arguments into typed ones,
 * run the command body and hand back its answer as text. Label commands are registered from the
 * same entry point but keep their handlers beside their bodies. Handlers that read an optional
 * account argument, or that work on the active mailbox's server, first resolve a scope, and a
 * failure there ends the call before the body runs. Reads of the store take the unscoped context,
 * and their unified forms take the application state instead.
 */
#include "cmd/mail/commands.h"

#include "cmd/dispatch.h"
#include "cmd/mail/actions.h"
#include "cmd/mail/counts.h"
#include "cmd/mail/fill.h"
#include "cmd/mail/gmail_api.h"
#include "cmd/mail/labels.h"
#include "cmd/mail/list.h"
#include "cmd/mail/open.h"
#include "cmd/mail/search.h"
#include "cmd/mail/sync.h"
#include "records/codec.h"

namespace brindlet::cmd::mail {

namespace {

using accounts::unscoped;

// Brings a body's outcome into the form a handler returns: a failure is passed on before anything
// is encoded, and a success goes through records::write. The plain counts have no failure to pass
// on, so their handlers call records::write themselves.
template <class T> Result<std::string> written(Result<T> result) {
    BRINDLET_TRY_ASSIGN(auto value, std::move(result));
    return records::write(value);
}

} // namespace

void register_mail_commands() {
    register_label_commands();
    register_handler("thread_action", [](const Call& call) -> Result<std::string> {
        // The optional account argument decides the scope, and a failure to resolve it returns
        // here, before a thread is touched.
        BRINDLET_TRY_ASSIGN(auto ctx,
                            accounts::scope_for(unscoped(call.state()), call.opt_str("account")));
        BRINDLET_TRY_ASSIGN(
            auto answer,
            apply_thread_action(ctx, gmail_api(call), call.str("threadId"), call.str("action")));
        // The answer is plain text and is quoted as a JSON string; the bulk action below hands its
        // result to the codec instead.
        return json_string(answer);
    });
    register_handler("threads_action", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx,
                            accounts::scope_for(unscoped(call.state()), call.opt_str("account")));
        return written(apply_threads_action(ctx, gmail_api(call), call.strings("threadIds"),
                                            call.str("action")));
    });
    register_handler("list_unified", [](const Call& call) {
        return written(list_unified(call.state(), call.str("folder"), call.str("search"),
                                    call.opt_i64("before")));
    });
    register_handler("list_messages", [](const Call& call) {
        return written(list_messages(unscoped(call.state()), call.str("folder"), call.str("search"),
                                     call.opt_i64("before")));
    });
    // One command serves both views. The lambda deduces its return type from the conditional, so
    // both branches have to end in the same Result type, which written ensures.
    register_handler("search_tab_counts", [](const Call& call) {
        return call.boolean("unified")
                   ? written(search_tab_counts_unified(call.state(), call.str("search")))
                   : written(search_tab_counts(unscoped(call.state()), call.str("search")));
    });
    register_handler("threads_by_id", [](const Call& call) {
        return written(threads_by_id(unscoped(call.state()), call.strings("ids")));
    });
    register_handler("message_local", [](const Call& call) {
        return written(message_local(unscoped(call.state()), call.str("id")));
    });
    register_handler("thread_local", [](const Call& call) {
        return written(thread_local_messages(unscoped(call.state()), call.str("threadId")));
    });
    register_handler("sent_texts",
                     [](const Call& call) { return written(sent_texts(unscoped(call.state()))); });
    register_handler("login_codes",
                     [](const Call& call) { return written(login_codes(unscoped(call.state()))); });
    register_handler("counts", [](const Call& call) -> Result<std::string> {
        return records::write(counts(unscoped(call.state())));
    });
    register_handler("counts_unified", [](const Call& call) -> Result<std::string> {
        return records::write(counts_unified(call.state()));
    });
    register_handler("open_thread", [](const Call& call) -> Result<std::string> {
        // This command reads no account argument, so nullopt leaves the choice of account to
        // scope_for.
        BRINDLET_TRY_ASSIGN(auto ctx, accounts::scope_for(unscoped(call.state()), std::nullopt));
        // A call without markRead counts as true; a thread is opened without marking it when the
        // caller sends an explicit false.
        return written(open_thread(ctx, gmail_api(call), call.str("threadId"),
                                   call.opt_bool("markRead").value_or(true)));
    });
    register_handler("fill_folder", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx,
                            accounts::scope_for(unscoped(call.state()), call.opt_str("account")));
        BRINDLET_TRY_ASSIGN(auto count, fill_folder(ctx, gmail_api(call), call.str("folder"),
                                                    call.opt_i64("before")));
        // A bare decimal is already valid JSON, so a count of 12 goes out as 12 without the codec.
        return std::to_string(count);
    });
    register_handler("search_remote", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, accounts::scope_for(unscoped(call.state()), std::nullopt));
        return written(
            search_remote(ctx, gmail_api(call), call.str("query"), call.opt_str("page")));
    });
    register_handler("sync", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ctx, accounts::scope_for(unscoped(call.state()), std::nullopt));
        return written(sync_active_account(ctx, call.app(), gmail_api(call)));
    });
    register_handler("sync_others", [](const Call& call) -> Result<std::string> {
        // The state is passed instead of a scope because the work spans several accounts; the
        // returned number is the whole answer, with no failure to pass on.
        return std::to_string(sync_other_accounts(call.state(), call.app(), gmail_api(call)));
    });
    register_handler("search_excerpts", [](const Call& call) -> Result<std::string> {
        return records::write(search_excerpts(unscoped(call.state()), call.strings("threads"),
                                              call.strings("terms")));
    });
}

} // namespace brindlet::cmd::mail
