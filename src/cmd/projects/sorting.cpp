/*
 * Places unassigned threads into projects by working through one shrinking list of heads: rules
 * first, then bulk mail set aside, then the model for what is left. Results are written to the
 * database as they come, with no transaction around the run, so an error late in it leaves earlier
 * placements in force. Pairs that landed in a real project collect in `placed`, which gives the
 * returned count and the threads to relabel on Gmail. The handlers at the end wrap this run and
 * the inbox categorizing, and build the AI environment afresh for each call.
 */
#include "cmd/projects/sorting.h"

#include "ai/categorize.h"
#include "ai/process_env.h"
#include "cmd/dispatch.h"
#include "cmd/mail/gmail_api.h"
#include "cmd/mail/token.h"
#include "cmd/projects/projects.h"
#include "db/lookups.h"
#include "db/projects.h"
#include "platform/app_handle.h"
#include "rules/rules.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"

#include <fmt/format.h>

namespace brindlet::cmd::projects {
namespace {

// Stands in when the caller names no limit; a given one may be larger, as no upper bound is
// applied here.
constexpr std::int64_t kDefaultLimit = 50;

// A rule may still name a project that is gone, so an id counts only when it is in the list loaded
// for this run.
bool has_project(const std::vector<records::Project>& projects, std::int64_t id) {
    return std::any_of(projects.begin(), projects.end(),
                       [&](const records::Project& p) { return p.id == id; });
}

// Automatic mail stays out of every project without asking the model.
bool is_bulk(const records::MessageView& head) {
    return head.category == "info" || head.category == "newsletter";
}

// The FeatureEnv is a temporary, so `run` must be done with it when it returns. The lambda's
// return type becomes this function's, which is why the handlers spell out Result<std::string>.
template <class Run> auto with_env(const Call& call, const accounts::StoreCtx& ctx, Run run) {
    const ai::AiEnv env = ai::process_env(call.runtime(), call.state());
    return run(ai::FeatureEnv{env, ctx, secrets::process_secrets()});
}

} // namespace

bool preassign_by_rules(db::Db& db, const std::vector<records::Rule>& rules,
                        const std::vector<records::Project>& projects, ai::Placements& placed,
                        const records::MessageView& head) {
    const auto project = rules::project_for_message(db, rules, head);
    // Tested in this order so that nothing is written for an unknown project, and the pair joins
    // `placed` only after its write succeeded.
    if (!project || !has_project(projects, *project) ||
        !db::assign_thread_project(db, head.thread_id, *project, false))
        return true;
    placed.emplace_back(head.thread_id, *project);
    return false;
}

Result<std::uint64_t> assign_projects(const ai::FeatureEnv& env, const gmail::GmailApi& api,
                                      std::optional<std::int64_t> limit,
                                      const AssignProgress& progress) {
    db::DbHandle db = accounts::current_db(env.ctx);
    BRINDLET_TRY_ASSIGN(auto projects, db::projects_with_counts(*db));
    if (projects.empty())
        return 0;
    // A negative LIMIT would read every head.
    BRINDLET_TRY_ASSIGN(
        auto heads,
        db::unassigned_thread_heads(*db, std::max<std::int64_t>(limit.value_or(kDefaultLimit), 0)));
    BRINDLET_TRY_ASSIGN(const auto rules, rules::load_mail_rules(*db));
    ai::Placements placed;
    // Rules go before the bulk test: a newsletter that a rule claims gets its project and has left
    // the list before is_bulk sees it.
    std::erase_if(heads, [&](const records::MessageView& head) {
        return !preassign_by_rules(*db, rules, projects, placed, head);
    });
    std::erase_if(heads, [&](const records::MessageView& head) {
        if (!is_bulk(head))
            return false;
        // Project 0 stands for none, so the thread does not join `placed`. A failed write is
        // ignored and the head still skips the model in this run.
        static_cast<void>(db::assign_thread_project(*db, head.thread_id, 0, false));
        return true;
    });
    // A missing AI configuration is not an error: the list is emptied, progress reports 0 of 0 and
    // the rules' placements still count.
    auto config = accounts::ai_config(env.ctx, env.secrets, "projects");
    if (!config)
        heads.clear();
    // Counts what is left for the model: of 50 heads with 12 placed by rules and 8 bulk, the first
    // report is 0 of 30.
    const std::size_t total = heads.size();
    progress(0, total);
    const auto examples = db::manual_project_examples(*db, 40).value_or({});
    std::size_t done = 0;
    std::optional<Error> first_error;
    Status stored;
    if (config)
        ai::project_batch_stream(
            env.ai, *config, projects, examples, heads, [&](const ai::BatchResult& batch) {
                if (!stored)
                    return; // the run has ended; later batches are dropped
                // A failed batch counts as done too, so progress moves on although its threads
                // stay unplaced.
                done += batch.threads;
                if (!batch.placements) {
                    if (!first_error)
                        first_error = batch.placements.failure();
                } else {
                    for (const auto& [thread, project] : *batch.placements) {
                        stored = db::assign_thread_project(*db, thread, project, false);
                        if (!stored)
                            return;
                        // An id below 1 is stored like the others, but it is no placement and must
                        // not be counted or relabelled.
                        if (project >= 1)
                            placed.emplace_back(thread, project);
                    }
                }
                progress(done, total);
            });
    if (!stored)
        return std::move(stored).take_error();
    if (placed.empty() && first_error)
        return std::move(*first_error);
    // Without a token the placements stand in the database and just the Gmail labels are left as
    // they were.
    if (!placed.empty() && accounts::current_account_kind(env.ctx) != AccountKind::imap)
        if (auto token = mail::gmail_access_token(env.ctx))
            relabel_assigned_threads(env.ctx.state, db, api, std::move(*token), placed);
    return placed.size();
}

void register_sorting_commands() {
    register_handler("categorize_inbox", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto scoped, accounts::scope_for(accounts::unscoped(call.state()),
                                                             call.opt_str("account")));
        return with_env(call, scoped, [](const ai::FeatureEnv& env) -> Result<std::string> {
            BRINDLET_TRY_ASSIGN(auto count, ai::ai_categorize(env));
            return std::to_string(count);
        });
    });
    register_handler("assign_projects", [](const Call& call) -> Result<std::string> {
        const accounts::StoreCtx ctx = accounts::unscoped(call.state());
        return with_env(call, ctx, [&](const ai::FeatureEnv& env) -> Result<std::string> {
            const auto emit = [&call](std::size_t done, std::size_t total) {
                if (call.has_app() && call.app().windows)
                    static_cast<void>(call.app().windows->emit(
                        "assign-progress", fmt::format("[{},{}]", done, total)));
            };
            BRINDLET_TRY_ASSIGN(auto count, assign_projects(env, mail::gmail_api(call),
                                                            call.opt_i64("limit"), emit));
            return std::to_string(count);
        });
    });
}

} // namespace brindlet::cmd::projects
