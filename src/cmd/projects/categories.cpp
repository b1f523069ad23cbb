/*
 * Files a thread under a hand-picked category and, if asked, makes that category the rule for its
 * sender. The name is checked before either write, so an unknown one changes nothing.
 */
#include "cmd/projects/projects.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "db/senders.h"
#include "rules/rules.h"

namespace brindlet::cmd::projects {

Status store_thread_category(const accounts::StoreCtx& ctx, const std::string& thread_id,
                             const std::string& category, bool remember) {
    if (!rules::is_category(category))
        return fail("Nežinoma kategorija");
    db::DbHandle db = accounts::current_db(ctx);
    BRINDLET_TRY(db::update_thread_category(*db, thread_id, category));
    if (!remember)
        return {};
    // Without a received message there is nobody to remember.
    auto sender = db::thread_sender(*db, thread_id);
    if (!sender)
        return {};
    // Written last, so a rule is not stored when the thread's own update fails.
    return db::set_sender_rule(*db, *sender, "category", category);
}

} // namespace brindlet::cmd::projects
