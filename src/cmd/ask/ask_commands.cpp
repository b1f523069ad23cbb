/*
 * Answers a question about the user's mail by handing the ai layer the question, the earlier turns
 * and a way to search Gmail. The search runs only if ask_mail calls the function it is given; that
 * function gets a token, lists matching ids and fills the store with the messages it lacks.
 */
#include "cmd/ask/ask_commands.h"

#include "ai/ask.h"
#include "ai/process_env.h"
#include "auth/google_tokens.h"
#include "cmd/dispatch.h"
#include "gmail/api_base.h"
#include "gmail/ops.h"
#include "gmail/request.h"
#include "records/codec.h"
#include "secrets/secret_store.h"
#include "sync/pipeline.h"
#include "util/http.h"

namespace brindlet::cmd {
namespace {

// Up to 15 ids from a Gmail search, the missing ones fetched into the store first.
ai::GmailSearch gmail_search(const Call& call, const accounts::StoreCtx& ctx) {
    // Captures `call` and `ctx` by reference, so the returned function must not be kept beyond the
    // handler that made it.
    return [&call, &ctx](std::string_view query) -> std::optional<std::vector<std::string>> {
        auto token = auth::gmail_access_token(ctx, secrets::process_secrets());
        // None means the search could not be made; an empty list means it ran and found nothing.
        if (!token)
            return std::nullopt;
        const gmail::GmailApi api(gmail::gmail_api_base(), http::shared_client(), call.runtime());
        auto ids = gmail::list_message_ids(api, *token, query, std::nullopt, 15);
        if (!ids)
            return std::nullopt;
        // The outcome is dropped on purpose: a failed fetch still returns the ids, so a caller may
        // meet one whose message is not in the store.
        static_cast<void>(
            sync::store_missing_messages(api, *token, *ids, *accounts::current_db(ctx), false));
        return std::move(*ids);
    };
}

} // namespace

void register_ask_commands() {
    register_handler("ask_mail", [](const Call& call) -> Result<std::string> {
        const ai::AiEnv ai = ai::process_env(call.runtime(), call.state());
        const accounts::StoreCtx ctx = accounts::unscoped(call.state());
        const ai::FeatureEnv env{ai, ctx, secrets::process_secrets()};
        BRINDLET_TRY_ASSIGN(auto answer,
                            ai::ask_mail(env, call.str("question"),
                                         call.records<records::AskTurn>("history"),
                                         call.opt_str("dateExample"), gmail_search(call, ctx)));
        return records::write(answer);
    });
}

} // namespace brindlet::cmd
