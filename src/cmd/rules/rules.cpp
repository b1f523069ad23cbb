/*
 * Reads, saves and runs the mail rules of a mailbox. A run picks inbox heads by date, advances the
 * `rules_seen` mark, trashes blocked senders' threads and then tries category, folder and labels
 * on each head that remains. Every step matches against the head as it was first read, so a
 * category set in this run is not seen by the label rules after it. A failed database write in
 * these steps ends the run, while Gmail is optional: without a token, categories and folders are
 * still applied and labels are skipped.
 */
#include "cmd/rules/rules.h"

#include "cmd/dispatch.h"
#include "cmd/mail/actions.h"
#include "cmd/mail/blocked.h"
#include "cmd/mail/gmail_api.h"
#include "cmd/mail/token.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "db/projects.h"
#include "db/settings.h"
#include "folders/labels.h"
#include "gmail/ops.h"
#include "records/codec.h"
#include "rules/rules.h"
#include "state/app_state.h"
#include "util/address.h"
#include "util/text.h"

#include <algorithm>
#include <optional>
#include <string>

namespace brindlet::cmd::rules {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// Equals 5,184,000,000 ms, which does not fit in 32 bits, so the sum has to stay in the 64-bit
// type.
constexpr std::int64_t kAllSpanMs = 60 * kDayMs;
constexpr std::int64_t kNewHeads = 300;
constexpr std::int64_t kAllHeads = 2000;

using records::MessageView;
using records::Rule;

// The first matching rule of the action; only it counts, whatever its target.
const Rule* first_match(const std::vector<Rule>& rules, std::string_view action,
                        const MessageView& head) {
    // The answer points into `rules` and holds only while that list is unchanged; null means no
    // match.
    for (const auto& rule : rules)
        if (rule.action == action && ::brindlet::rules::rule_matches(rule, head))
            return &rule;
    return nullptr;
}

// Whether the head's thread took the rule's category.
Result<bool> apply_category(db::Db& db, const std::vector<Rule>& rules, const MessageView& head) {
    const Rule* rule = first_match(rules, "category", head);
    // The choice is not widened to later rules: if the first match names an unknown category and
    // the second a valid one, the head keeps what it has. A head already in the category is not
    // written again and does not count as changed.
    if (!rule || head.category == rule->target || !::brindlet::rules::is_category(rule->target))
        return false;
    BRINDLET_TRY(db::update_thread_category(db, head.thread_id, rule->target));
    return true;
}

// A failed read counts as not found, so a folder rule changes nothing while its target can't be
// confirmed.
bool project_exists(db::Db& db, std::int64_t id) {
    auto projects = db::projects_with_counts(db);
    return projects && std::any_of(projects->begin(), projects->end(),
                                   [id](const auto& p) { return p.id == id; });
}

// Whether the thread now belongs to the rule's project; a manual choice is kept.
Result<bool> apply_folder(db::Db& db, const gmail::GmailApi& api,
                          const std::optional<std::string>& token, const std::vector<Rule>& rules,
                          const MessageView& head) {
    const Rule* rule = first_match(rules, "folder", head);
    if (!rule)
        return false;
    // A folder rule keeps the project id as text; a target that does not parse as a number makes
    // the rule do nothing.
    const auto target = text::strict_i64(rule->target);
    if (!target)
        return false;
    // Read before the write, because the label move below needs the project the thread is leaving;
    // 0 stands for none.
    const std::int64_t current = db::thread_project_id(db, head.thread_id).value_or(0);
    if (current == *target || !project_exists(db, *target))
        return false;
    BRINDLET_TRY(db::assign_thread_project(db, head.thread_id, *target, false));
    // The write can succeed and yet leave a manual choice in place, so the thread is read back.
    // Without this check the Gmail label would move to a project the database did not accept.
    if (db::thread_project_id(db, head.thread_id).value_or(0) != *target)
        return false;
    if (token)
        (void)folders::move_thread_label(db, api, *token, head.thread_id, current, *target);
    return true;
}

// Whether Gmail took the label rules' targets the head lacks, in rule order.
Result<bool> apply_labels(db::Db& db, const gmail::GmailApi& api, const std::string& token,
                          const std::vector<Rule>& rules, const MessageView& head) {
    const auto held = db::split_labels(head.labels);
    std::vector<std::string> add;
    for (const auto& rule : rules) {
        if (rule.action != "label" || !::brindlet::rules::rule_matches(rule, head))
            continue;
        // Skips labels the head holds and those an earlier rule already added: with A held and
        // targets A, B, B, just one B is sent.
        if (std::find(held.begin(), held.end(), rule.target) == held.end() &&
            std::find(add.begin(), add.end(), rule.target) == add.end())
            add.push_back(rule.target);
    }
    // Gmail goes first and the local labels follow once it has agreed, so a refusal leaves both
    // sides as they were. It is no error; the head simply doesn't count as labelled.
    if (add.empty() || !gmail::modify_thread(api, token, head.thread_id, add, {}))
        return false;
    BRINDLET_TRY(db::modify_thread_labels(db, head.thread_id, add, {}));
    return true;
}

// Trashes the heads of blocked senders and takes them out of the list; answers how many went.
Result<std::int64_t> sweep_blocked(const accounts::StoreCtx& scoped, const gmail::GmailApi& api,
                                   std::vector<MessageView>& heads) {
    const auto blocked = load_blocked_senders(scoped.state);
    std::vector<std::string> threads;
    for (const auto& head : heads) {
        // The comparison is exact, so it relies on sender_address giving addresses in the same
        // form as the blocked list.
        const std::string address = text::sender_address(head.from_addr);
        if (std::find(blocked.begin(), blocked.end(), address) != blocked.end())
            threads.push_back(head.thread_id);
    }
    if (threads.empty())
        return 0;
    BRINDLET_TRY_ASSIGN(auto failed, mail::apply_threads_action(scoped, api, threads, "trash"));
    // Threads that could not be trashed leave the list as well, so no rule acts on a blocked
    // sender's mail. With 5 threads and 2 failures the answer is 3.
    std::erase_if(heads, [&](const auto& head) {
        return std::find(threads.begin(), threads.end(), head.thread_id) != threads.end();
    });
    return static_cast<std::int64_t>(threads.size() - failed.size());
}

} // namespace

Result<std::vector<Rule>> rules_get(const accounts::StoreCtx& ctx) {
    return ::brindlet::rules::load_mail_rules(*accounts::current_db(ctx));
}

// Answers the normalized list that was written, not the one passed in, so a client should replace
// its own copy with it.
Result<std::vector<Rule>> rules_save(const accounts::StoreCtx& ctx, std::vector<Rule> list) {
    auto& mailbox = ctx.state.mailbox;
    auto stored = ::brindlet::rules::normalize_saved_rules(
        std::move(list), [&mailbox] { return state::mailbox_now_ms(mailbox); });
    BRINDLET_TRY(
        db::db_set_setting(*accounts::current_db(ctx), "mail_rules", records::write(stored)));
    return stored;
}

Result<std::int64_t> apply_rules(const accounts::StoreCtx& scoped, const gmail::GmailApi& api,
                                 bool all) {
    db::DbHandle db = accounts::current_db(scoped);
    BRINDLET_TRY_ASSIGN(const auto rules, ::brindlet::rules::load_mail_rules(*db));
    const std::int64_t now = state::mailbox_now_ms(scoped.state.mailbox);
    // A setting that does not parse as a number falls back to one day ago, so a mailbox without a
    // mark starts with recent mail.
    const std::int64_t seen =
        text::strict_i64(db::db_get_setting(*db, "rules_seen").value_or("")).value_or(now - kDayMs);
    BRINDLET_TRY_ASSIGN(auto heads, db::inbox_heads_since(*db, all ? now - kAllSpanMs : seen,
                                                          all ? kAllHeads : kNewHeads));
    // max_element on an empty list would give the end iterator, which must not be dereferenced.
    if (!heads.empty()) {
        const std::int64_t newest =
            std::max_element(heads.begin(), heads.end(), [](const auto& a, const auto& b) {
                return a.internal_date < b.internal_date;
            })->internal_date;
        // The mark only moves forward: at 100, dates 90 and 120 take it to 120, while an `all` run
        // that finds nothing newer leaves it.
        if (newest > seen)
            BRINDLET_TRY(db::db_set_setting(*db, "rules_seen", std::to_string(newest)));
    }
    // Done before the test for empty rules, since blocked senders are swept even in a mailbox that
    // has none.
    BRINDLET_TRY_ASSIGN(const std::int64_t trashed, sweep_blocked(scoped, api, heads));
    if (rules.empty() || heads.empty())
        return trashed;
    std::optional<std::string> token;
    // One token serves the whole run. It stays empty for IMAP accounts and when Gmail gives none,
    // and apply_labels is then not called.
    if (accounts::current_account_kind(scoped) != AccountKind::imap) {
        if (auto got = mail::gmail_access_token(scoped))
            token = std::move(got).value();
    }
    std::int64_t changed = 0;
    for (const auto& head : heads) {
        BRINDLET_TRY_ASSIGN(const bool category, apply_category(*db, rules, head));
        BRINDLET_TRY_ASSIGN(const bool folder, apply_folder(*db, api, token, rules, head));
        bool labelled = false;
        if (token) {
            BRINDLET_TRY_ASSIGN(labelled, apply_labels(*db, api, *token, rules, head));
        }
        // A head counts once however many steps changed it: a new category and a new label on one
        // thread add 1.
        changed += (category || folder || labelled) ? 1 : 0;
    }
    return changed + trashed;
}

void register_rules_commands() {
    using accounts::unscoped;
    register_handler("rules_get", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto list, rules_get(unscoped(call.state())));
        return records::write(list);
    });
    register_handler("rules_save", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto list,
                            rules_save(unscoped(call.state()), call.records<Rule>("list")));
        return records::write(list);
    });
    register_handler("rules_apply", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto scoped,
                            accounts::scope_for(unscoped(call.state()), call.opt_str("account")));
        BRINDLET_TRY_ASSIGN(auto count, apply_rules(scoped, mail::gmail_api(call),
                                                    call.opt_bool("all").value_or(false)));
        return std::to_string(count);
    });
}

} // namespace brindlet::cmd::rules
