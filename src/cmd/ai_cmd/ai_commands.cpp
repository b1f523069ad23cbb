#include "cmd/ai_cmd/ai_commands.h"

#include "ai/drafts.h"
#include "ai/process_env.h"
#include "ai/rewrite.h"
#include "ai/summary.h"
#include "cmd/dispatch.h"
#include "cmd/updates/ai_setup.h"
#include "records/codec.h"
#include "secrets/secret_store.h"

namespace brindlet::cmd {
namespace {

// Builds the feature environment of one call and hands it to `run`.
template <class Run> auto with_feature_env(const Call& call, Run run) {
    const ai::AiEnv env = ai::process_env(call.runtime(), call.state());
    const accounts::StoreCtx ctx = accounts::unscoped(call.state());
    return run(ai::FeatureEnv{env, ctx, secrets::process_secrets()});
}

Result<std::string> text_answer(Result<std::string> text) {
    BRINDLET_TRY_ASSIGN(auto value, std::move(text));
    return json_string(value);
}

} // namespace

void register_ai_commands() {
    register_ai_setup_commands();
    register_tool_commands();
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
