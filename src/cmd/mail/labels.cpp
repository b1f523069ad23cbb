/*
 * Runs the label commands against Gmail and carries their effects into the local store. Listing
 * asks Gmail first, creates labels for projects that have none, adopts folder labels when the list
 * is known to be complete, and then saves the list under one settings key. That saved copy is the
 * answer when the token or the listing fails. Commands that change stored mail call Gmail first
 * and touch the database after it has accepted.
 */
#include "cmd/mail/labels.h"

#include "cmd/dispatch.h"
#include "cmd/mail/gmail_api.h"
#include "cmd/mail/token.h"
#include "db/labels.h"
#include "db/projects.h"
#include "db/settings.h"
#include "folders/background.h"
#include "folders/labels.h"
#include "gmail/ops.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "util/text.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::mail {

namespace {

constexpr std::string_view kCacheKey = "labels_cache";

bool is_imap(const accounts::StoreCtx& ctx) {
    return accounts::current_account_kind(ctx) == AccountKind::imap;
}

// Creates the folder labels projects lack. Answers whether the list in hand is still complete,
// which a part-way or unconfirmed sync leaves unknown until the next listing.
bool sync_folder_labels(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                        const std::string& token, std::vector<records::Label>& labels) {
    db::DbHandle db = accounts::current_db(ctx);
    auto projects = db::project_labels(*db);
    // A failed read of the projects counts as no projects; the check below then returns true and
    // the listing goes on with the labels it already has.
    const auto rows = projects ? std::move(projects).value() : std::vector<db::ProjectLabel>{};
    // With a label on every project there is nothing to create, and the list in hand is still
    // current.
    if (std::none_of(rows.begin(), rows.end(), [](const auto& p) { return p.gmail_label.empty(); }))
        return true;
    auto linked = folders::sync_project_labels(api, token, *db, rows);
    if (!linked)
        return false;
    // Mail of the newly linked projects is labelled in the background. It starts before the second
    // listing, so a failure of that listing does not hold it back.
    if (!linked->empty())
        folders::start_label_project_threads(ctx.state.mailbox, db, api, token,
                                             std::move(linked).value());
    // The first list predates the labels just created, so it is fetched again. On failure the
    // caller keeps the old list and is told not to adopt from it.
    auto again = gmail::list_labels(api, token);
    if (!again)
        return false;
    labels = std::move(again).value();
    return true;
}

} // namespace

// Tries the current form first and falls back to pairs: ["L1","Work"] becomes a label with those
// two texts and no third value.
std::vector<records::Label> cached_labels(db::Db& db) {
    const std::string text = db::db_get_setting(db, kCacheKey).value_or("");
    if (auto labels = records::read_text<std::vector<records::Label>>(text))
        return std::move(labels).value();
    auto pairs = records::read_text<std::vector<std::vector<std::string>>>(text);
    // One entry of the wrong length rejects the whole list, which also keeps pair[0] and pair[1]
    // below within bounds.
    if (!pairs || std::any_of(pairs->begin(), pairs->end(),
                              [](const auto& pair) { return pair.size() != 2; }))
        return {};
    std::vector<records::Label> out;
    for (const auto& pair : *pairs)
        out.push_back({pair[0], pair[1], std::nullopt});
    return out;
}

Result<std::vector<records::Label>> list_mailbox_labels(const accounts::StoreCtx& ctx,
                                                        const gmail::GmailApi& api) {
    // Returns before the database is opened, so an IMAP mailbox neither reads nor writes the copy.
    if (is_imap(ctx))
        return std::vector<records::Label>{};
    db::DbHandle db = accounts::current_db(ctx);
    auto token = gmail_access_token(ctx);
    if (!token)
        return cached_labels(*db);
    auto listed = gmail::list_labels(api, *token);
    if (!listed)
        return cached_labels(*db);
    auto labels = std::move(listed).value();
    // Adoption compares the store with the list, so it is skipped when the sync could not confirm
    // that the list is complete. Its own failure is ignored and the listing is still answered.
    if (sync_folder_labels(ctx, api, *token, labels))
        (void)folders::adopt_folder_labels(*db, labels);
    // The list is saved even when the folder sync fell short, since it still came from Gmail. A
    // failed write is the one error this path returns.
    BRINDLET_TRY(db::db_set_setting(*db, kCacheKey, records::write(labels)));
    return labels;
}

Result<std::string> label_name_prompt_check(std::string_view name) {
    const auto trimmed = text::trim(name);
    if (trimmed.empty())
        return fail("Įrašyk žymos pavadinimą");
    return std::string(trimmed);
}

Result<records::Label> create_label(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                    std::string_view name) {
    // Checked before the token, so an IMAP user gets this message and not a token error.
    if (is_imap(ctx))
        return fail("Žymos veikia tik su Gmail dėžute");
    BRINDLET_TRY_ASSIGN(auto token, gmail_access_token(ctx));
    // The name is checked after the token; a blank name in a mailbox without a token therefore
    // reports the token error.
    BRINDLET_TRY_ASSIGN(auto checked, label_name_prompt_check(name));
    return gmail::gmail_create_label(api, token, checked);
}

Status rename_label(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                    const std::string& id, std::string_view name) {
    BRINDLET_TRY_ASSIGN(auto token, gmail_access_token(ctx));
    BRINDLET_TRY_ASSIGN(auto checked, label_name_prompt_check(name));
    return gmail::patch_gmail_label(api, token, id, checked);
}

Status delete_label(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                    const std::string& id) {
    BRINDLET_TRY_ASSIGN(auto token, gmail_access_token(ctx));
    // Returning here on failure keeps the label on the stored mail for as long as Gmail still has
    // it.
    BRINDLET_TRY(gmail::delete_gmail_label(api, token, id));
    return db::remove_label_everywhere(*accounts::current_db(ctx), id);
}

Status label_color(const accounts::StoreCtx& ctx, const gmail::GmailApi& api, const std::string& id,
                   const std::string& color) {
    BRINDLET_TRY_ASSIGN(auto token, gmail_access_token(ctx));
    // The text colour is fixed to white, and the caller chooses the background alone.
    const nlohmann::json body = {{"color", {{"backgroundColor", color}, {"textColor", "#ffffff"}}}};
    // The id becomes part of the URL path, so path_segment prepares it first. The response body is
    // not used.
    BRINDLET_TRY(
        api.gmail_send_json("PATCH", token, api.url("/labels/" + gmail::path_segment(id)), body));
    return {};
}

Status thread_labels(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                     const std::string& thread_id, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove) {
    if (add.empty() && remove.empty())
        return {};
    BRINDLET_TRY_ASSIGN(auto token, gmail_access_token(ctx));
    // The store is changed with the same two lists, after Gmail has accepted them, so a refused
    // request leaves the stored labels as they were.
    BRINDLET_TRY(gmail::modify_thread(api, token, thread_id, add, remove));
    return db::modify_thread_labels(*accounts::current_db(ctx), thread_id, add, remove);
}

// Commands without data to return answer through null_or, while the listing and the created label
// are encoded as records.
void register_label_commands() {
    using accounts::unscoped;
    register_handler("labels", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto labels,
                            list_mailbox_labels(unscoped(call.state()), gmail_api(call)));
        return records::write(labels);
    });
    register_handler("create_label", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(
            auto label, create_label(unscoped(call.state()), gmail_api(call), call.str("name")));
        return records::write(label);
    });
    register_handler("rename_label", [](const Call& call) {
        return null_or(rename_label(unscoped(call.state()), gmail_api(call), call.str("id"),
                                    call.str("name")));
    });
    register_handler("delete_label", [](const Call& call) {
        return null_or(delete_label(unscoped(call.state()), gmail_api(call), call.str("id")));
    });
    register_handler("label_color", [](const Call& call) {
        return null_or(label_color(unscoped(call.state()), gmail_api(call), call.str("id"),
                                   call.str("color")));
    });
    register_handler("thread_labels", [](const Call& call) {
        return null_or(thread_labels(unscoped(call.state()), gmail_api(call), call.str("threadId"),
                                     call.strings("add"), call.strings("remove")));
    });
}

} // namespace brindlet::cmd::mail
