/*
 * Serves the project commands: each change goes to the local store first and then, on Gmail, to
 * the thread labels. IMAP mailboxes stop after the local step. Slow labelling of many threads is
 * handed to background tasks that hold their own database handle and token. The handlers at the
 * end translate call arguments and results to and from JSON and leave the work to the functions
 * above them.
 */
#include "cmd/projects/projects.h"

#include "cmd/dispatch.h"
#include "cmd/mail/gmail_api.h"
#include "cmd/mail/token.h"
#include "cmd/projects/sorting.h"
#include "db/labels.h"
#include "db/projects.h"
#include "folders/background.h"
#include "folders/labels.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "util/bounded_gather.h"

#include <algorithm>

namespace brindlet::cmd::projects {

namespace {

constexpr std::size_t kRelabelAtOnce = 5;

// A stored thread, and a listed project or 0 (none).
Status known_thread_and_project(db::Db& db, const std::string& thread_id, std::int64_t project_id) {
    // A thread without stored messages counts as unknown.
    BRINDLET_TRY_ASSIGN(auto messages, db::thread_message_ids(db, thread_id));
    if (messages.empty())
        return fail(mail::kThreadUnknown, ErrorKind::not_found);
    // 0 takes a thread out of its project, so it passes without a look at the list.
    if (project_id == 0)
        return {};
    BRINDLET_TRY_ASSIGN(auto projects, db::project_labels(db));
    if (std::none_of(projects.begin(), projects.end(),
                     [&](const auto& project) { return project.id == project_id; }))
        return fail(kProjectUnknown, ErrorKind::not_found);
    return {};
}

// Decides whether the label steps are skipped, as only Gmail has them.
bool is_imap(const accounts::StoreCtx& ctx) {
    return accounts::current_account_kind(ctx) == AccountKind::imap;
}

} // namespace

Result<std::vector<records::Project>> list_projects(const accounts::StoreCtx& ctx) {
    return db::projects_with_counts(*accounts::current_db(ctx));
}

Result<std::vector<records::Project>> save_projects(const accounts::StoreCtx& ctx,
                                                    const gmail::GmailApi& api,
                                                    const std::vector<records::Project>& projects,
                                                    bool reassign) {
    db::DbHandle db = accounts::current_db(ctx);
    // Must be read before the replacement, which overwrites the list that the label step receives
    // as the old state.
    BRINDLET_TRY_ASSIGN(auto old, db::project_labels(*db));
    BRINDLET_TRY(db::replace_projects(*db, projects, reassign));
    if (!is_imap(ctx)) {
        BRINDLET_TRY_ASSIGN(auto token, mail::gmail_access_token(ctx));
        BRINDLET_TRY_ASSIGN(auto linked, folders::sync_project_labels(api, token, *db, old));
        // With no newly linked project there is nothing to label and no task is started. The task
        // gets its own copy of the handle, so the database stays usable after this call returns.
        if (!linked.empty())
            folders::start_label_project_threads(ctx.state.mailbox, db, api, token,
                                                 std::move(linked));
    }
    // Read back from the store, so the caller gets the saved list with its counts and not its own
    // input.
    return db::projects_with_counts(*db);
}

std::optional<std::int64_t> thread_project(const accounts::StoreCtx& ctx,
                                           const std::string& thread_id) {
    return db::thread_project_row(*accounts::current_db(ctx), thread_id);
}

Status set_thread_project(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                          const std::string& thread_id, std::int64_t project_id) {
    db::DbHandle db = accounts::current_db(ctx);
    // Checked before the first write, so an unknown thread or project leaves both the store and
    // the labels as they were.
    BRINDLET_TRY(known_thread_and_project(*db, thread_id, project_id));
    // Taken before the assignment overwrites it, since the label move needs both ends: from
    // project 3 to 7 it receives 3 and 7, and when the project is cleared, 3 and 0. A thread
    // without a row counts as 0.
    const std::int64_t old = db::thread_project_id(*db, thread_id).value_or(0);
    BRINDLET_TRY(db::assign_thread_project(*db, thread_id, project_id, true));
    // The assignment is complete here for IMAP; going on would fail at the token, which is refused
    // for such mailboxes.
    if (is_imap(ctx))
        return {};
    BRINDLET_TRY_ASSIGN(auto token, mail::gmail_access_token(ctx));
    return folders::move_thread_label(*db, api, token, thread_id, old, project_id);
}

void relabel_assigned_threads(state::AppState& state, db::DbHandle db, const gmail::GmailApi& api,
                              std::string token,
                              std::vector<std::pair<std::string, std::int64_t>> pairs) {
    // The task may outlive this call, so it owns the handle, the token, the pairs and a copy of
    // the api. The inner function can borrow them by reference because the task waits for the
    // gather.
    folders::post_background(
        state.mailbox, api.runtime(),
        [db = std::move(db), api, token = std::move(token), pairs = std::move(pairs)] {
            (void)bounded_gather(api.runtime(), pairs, kRelabelAtOnce, [&](const auto& pair) {
                // The old project is given as 0, so a label is added and none is named for
                // removal.
                return folders::move_thread_label(*db, api, token, pair.first, 0, pair.second);
            });
        });
}

// Most handlers work on the current mailbox through an unscoped context; set_thread_category can
// be pointed at another account.
void register_project_commands() {
    using accounts::unscoped;
    register_sorting_commands();
    register_handler("list_projects", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto list, list_projects(unscoped(call.state())));
        return records::write(list);
    });
    register_handler("save_projects", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto list, save_projects(unscoped(call.state()), mail::gmail_api(call),
                                                     call.records<records::Project>("projects"),
                                                     call.boolean("reassign")));
        return records::write(list);
    });
    register_handler("thread_project", [](const Call& call) -> Result<std::string> {
        auto project = thread_project(unscoped(call.state()), call.str("threadId"));
        // Keeps two answers apart: "0" for a thread set to no project, JSON null for one without a
        // row.
        return project ? std::to_string(*project) : json_null();
    });
    register_handler("set_thread_project", [](const Call& call) {
        return null_or(set_thread_project(unscoped(call.state()), mail::gmail_api(call),
                                          call.str("threadId"), call.i64("projectId")));
    });
    register_handler("set_thread_category", [](const Call& call) -> Result<std::string> {
        // Resolves the optional account first, so a failure there ends the command before anything
        // is written.
        BRINDLET_TRY_ASSIGN(auto scoped,
                            accounts::scope_for(unscoped(call.state()), call.opt_str("account")));
        return null_or(store_thread_category(scoped, call.str("threadId"), call.str("category"),
                                             call.boolean("remember")));
    });
}

} // namespace brindlet::cmd::projects
