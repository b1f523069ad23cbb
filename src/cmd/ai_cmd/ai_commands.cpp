#include "cmd/ai_cmd/ai_commands.h"

#include "ai/digest.h"
#include "ai/drafts.h"
#include "ai/process_env.h"
#include "ai/projects.h"
#include "ai/rewrite.h"
#include "ai/style.h"
#include "ai/summary.h"
#include "auth/google_tokens.h"
#include "cmd/ask/ask_commands.h"
#include "cmd/dispatch.h"
#include "cmd/updates/ai_setup.h"
#include "gmail/api_base.h"
#include "gmail/request.h"
#include "records/codec.h"
#include "secrets/secret_store.h"
#include "sync/full.h"
#include "util/http.h"

namespace brindlet::cmd {
namespace {

// Builds the feature environment of one call and hands it to `run`.
template <class Run> auto with_feature_env(const Call& call, Run run) {
    const ai::AiEnv env = ai::process_env(call.runtime(), call.state());
    const accounts::StoreCtx ctx = accounts::unscoped(call.state());
    return run(ai::FeatureEnv{env, ctx, secrets::process_secrets()});
}

// The newest 40 sent messages of a Gmail account into its store; IMAP accounts have no token
// and skip it. Failures are ignored: the style is learnt from what is stored.
ai::SentRefresh sent_refresh(const Call& call, const accounts::StoreCtx& ctx) {
    return [&call, &ctx] {
        auto token = auth::gmail_access_token(ctx, secrets::process_secrets());
        if (!token)
            return;
        const gmail::GmailApi api(gmail::gmail_api_base(), http::shared_client(), call.runtime());
        static_cast<void>(sync::load_folder_messages(api, *token, *accounts::current_db(ctx),
                                                     "sent", std::nullopt, 40));
    };
}

Result<std::string> text_answer(Result<std::string> text) {
    BRINDLET_TRY_ASSIGN(auto value, std::move(text));
    return json_string(value);
}

} // namespace

void register_ai_commands() {
    register_ai_setup_commands();
    register_tool_commands();
    register_ask_commands();
    register_handler("draft_reply", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) {
            return text_answer(ai::draft_reply(env, call.str("threadId"), call.str("tone"),
                                               call.str("instruction"), call.opt_str("current")));
        });
    });
    register_handler("compose_draft", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) -> Result<std::string> {
            BRINDLET_TRY_ASSIGN(auto draft,
                                ai::compose_draft(env, call.str("instruction"), call.str("to"),
                                                  call.opt_str("current")));
            return records::write(draft);
        });
    });
    register_handler("rewrite_part", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) {
            return text_answer(ai::rewrite_part(env, call.str("part"), call.str("action"),
                                                call.str("instruction"), call.str("full")));
        });
    });
    register_handler("check_grammar", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) {
            return text_answer(ai::check_grammar(env, call.str("text")));
        });
    });
    register_handler("translate_message", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) {
            return text_answer(
                ai::translate_message(env, call.str("messageId"), call.str("target")));
        });
    });
    register_handler("learn_style", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) {
            return text_answer(ai::learn_style(env, sent_refresh(call, env.ctx)));
        });
    });
    register_handler("suggest_projects", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) -> Result<std::string> {
            BRINDLET_TRY_ASSIGN(auto suggestions,
                                ai::suggest_projects(env, sent_refresh(call, env.ctx)));
            return records::write_list(suggestions);
        });
    });
    register_handler("daily_digest", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) -> Result<std::string> {
            BRINDLET_TRY_ASSIGN(auto digest, ai::daily_digest(env, call.opt_i64("days")));
            return records::write(digest);
        });
    });
    register_handler("summarize_thread", [](const Call& call) {
        return with_feature_env(call, [&](const ai::FeatureEnv& env) -> Result<std::string> {
            BRINDLET_TRY_ASSIGN(auto summary,
                                ai::summarize_thread(env, call.str("threadId"),
                                                     call.opt_bool("force").value_or(false),
                                                     call.opt_bool("cachedOnly").value_or(false)));
            return summary ? json_string(*summary) : json_null();
        });
    });
}

} // namespace brindlet::cmd
