/*
 * Fetches one page of a folder's mail from the server and stores what is missing, answering with
 * the number of new messages. The account kind picks the path: Gmail is searched with a query and
 * a label, IMAP is asked by folder role on a blocking worker.
 */
#include "cmd/mail/fill.h"

#include "cmd/mail/gmail_api.h"
#include "gmail/ops.h"
#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "sync/full.h"
#include "sync/pipeline.h"
#include "util/bounded_gather.h"
#include "util/text.h"

#include <array>
#include <fmt/format.h>
#include <utility>

namespace brindlet::cmd::mail {

namespace {

constexpr std::uint32_t kPage = 50;

// Translates a folder name to the role the IMAP code works with. Two names may share a role:
// "unread" fills from the inbox. A name outside the table gives nullopt, which fill_imap answers
// with 0.
std::optional<std::string_view> imap_role(std::string_view folder) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> roles = {{
        {"all", "archive"},
        {"inbox", "inbox"},
        {"unread", "inbox"},
        {"sent", "sent"},
        {"drafts", "drafts"},
        {"trash", "trash"},
    }};
    for (const auto& [name, role] : roles)
        if (name == folder)
            return role;
    return std::nullopt;
}

Result<std::int64_t> fill_gmail(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                std::string_view folder, std::optional<std::int64_t> before) {
    db::DbHandle db = accounts::current_db(ctx);
    // The token is taken before the folder is looked up, so a missing token is reported even for a
    // folder that has no search.
    BRINDLET_TRY_ASSIGN(auto token, gmail_token(ctx));
    auto search = sync::folder_search(folder);
    if (!search)
        return 0;
    std::string query = search->query;
    // Gmail's before: takes whole seconds, so the milliseconds are cut off: 1700000000999 becomes
    // before:1700000000.
    if (before)
        query = fmt::format("{} before:{}", query, *before / 1000);
    // With an empty folder query the format above leaves a leading space, which is trimmed here.
    // If nothing remains, q stays nullopt and the listing is narrowed by the label alone.
    query = std::string(text::trim(query));
    std::optional<std::string_view> q;
    if (!query.empty())
        q = query;
    BRINDLET_TRY_ASSIGN(auto ids, gmail::list_message_ids(api, token, q, search->label, kPage));
    BRINDLET_TRY_ASSIGN(auto stored, sync::store_missing_messages(api, token, ids, *db, false));
    return static_cast<std::int64_t>(stored.rows.size());
}

Result<std::int64_t> fill_imap(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                               std::string_view folder) {
    BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx));
    auto role = imap_role(folder);
    if (!role)
        return 0;
    db::DbHandle db = accounts::current_db(ctx);
    // The lambda captures by reference, so creds, role and db must outlive the call; run_blocking
    // hands back the count, which means the work has ended by then.
    BRINDLET_TRY_ASSIGN(auto count, run_blocking(api.runtime(), [&] {
                            return imap_acc::imap_fill_folder(creds, std::string(*role), *db,
                                                              kPage);
                        }));
    return static_cast<std::int64_t>(count);
}

} // namespace

Result<std::int64_t> fill_folder(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                 std::string_view folder, std::optional<std::int64_t> before) {
    if (accounts::current_account_kind(ctx) == AccountKind::gmail)
        return fill_gmail(ctx, api, folder, before);
    return fill_imap(ctx, api, folder);
}

} // namespace brindlet::cmd::mail
