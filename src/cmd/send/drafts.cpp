#include "cmd/send/drafts.h"

#include "cmd/attachments/files.h"
#include "db/messages.h"
#include "gmail/ops.h"
#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "state/app_state.h"
#include "util/base64.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::send {
namespace {

using nlohmann::json;

bool is_imap(const ComposeCtx& ctx) {
    return accounts::current_account_kind(ctx.store) == AccountKind::imap;
}

std::string text_member(const json& object, std::string_view key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The saved version into the store; the previous version of this run's saves leaves it.
void mirror_draft(const ComposeCtx& ctx, std::string_view token, const std::string& draft,
                  const std::string& message_id) {
    auto full = ctx.api.gmail_get_json(
        token, ctx.api.url("/messages/" + gmail::path_segment(message_id) + "?format=full"));
    if (!full)
        return;
    Result<records::MessageView> view = gmail::message_view(ctx.api, token, std::move(*full));
    if (!view)
        return;
    records::MessageView row = std::move(view).value();
    db::DbHandle db = accounts::current_db(ctx.store);
    std::optional<std::string> previous;
    {
        state::ComposeState& compose = ctx.store.state.compose;
        std::lock_guard lock(compose.draft_message_ids_lock);
        auto [it, inserted] = compose.draft_message_ids.try_emplace(draft, message_id);
        if (!inserted)
            previous = std::exchange(it->second, message_id);
    }
    if (previous && *previous != message_id)
        (void)db::delete_message(*db, *previous);
    (void)db::upsert_message(*db, row);
}

// Ids of the rows that are live drafts, oldest first.
std::vector<std::string> live_drafts(const std::vector<records::MessageView>& rows) {
    std::vector<std::string> ids;
    for (const records::MessageView& row : rows)
        if (gmail::is_draft_not_trashed(row.labels))
            ids.push_back(row.id);
    return ids;
}

Status trash_message(const ComposeCtx& ctx, std::string_view token, const std::string& id) {
    auto reply = ctx.api.gmail_send_json(
        "POST", token, ctx.api.url("/messages/" + gmail::path_segment(id) + "/trash"));
    if (!reply)
        return std::move(reply).take_error();
    return {};
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

// The ids of the drafts whose message is in the thread, from at most 10 pages of 500.
Result<std::vector<std::string>> listed_thread_drafts(const ComposeCtx& ctx, std::string_view token,
                                                      const std::string& thread_id) {
    std::vector<std::string> ids;
    std::optional<std::string> page;
    for (int n = 0; n < 10; ++n) {
        gmail::Query query;
        query.add("maxResults", "500");
        if (page)
            query.add("pageToken", *page);
        BRINDLET_TRY_ASSIGN(json reply,
                            ctx.api.gmail_get_json(token, ctx.api.url("/drafts" + query.text())));
        if (auto drafts = reply.find("drafts"); drafts != reply.end() && drafts->is_array())
            for (const json& draft : *drafts) {
                auto message = draft.is_object() ? draft.find("message") : draft.end();
                std::string id = text_member(draft, "id");
                if (message != draft.end() && !id.empty() &&
                    text_member(*message, "threadId") == thread_id)
                    ids.push_back(id);
            }
        auto next = reply.find("nextPageToken");
        if (next == reply.end() || !next->is_string())
            break;
        page = next->get<std::string>();
    }
    return ids;
}

Result<std::vector<std::string>> gmail_thread_pass(const ComposeCtx& ctx, std::string_view token,
                                                   const std::string& thread_id) {
    std::vector<std::string> parts;
    BRINDLET_TRY_ASSIGN(auto listed, listed_thread_drafts(ctx, token, thread_id));
    for (const std::string& draft : listed)
        BRINDLET_TRY(gmail::delete_gmail_draft(ctx.api, token, draft));
    parts.push_back(fmt::format("juodraščių Gmail'e: {}", listed.size()));
    auto thread = gmail::get_thread_full(ctx.api, token, thread_id);
    if (!thread)
        return parts;
    std::vector<std::string> missed = live_drafts(*thread);
    for (const std::string& id : missed) {
        BRINDLET_TRY_ASSIGN(auto draft, gmail::list_drafts(ctx.api, token, id));
        if (draft)
            BRINDLET_TRY(gmail::delete_gmail_draft(ctx.api, token, *draft));
        else
            BRINDLET_TRY(trash_message(ctx, token, id));
    }
    if (!missed.empty())
        parts.push_back(fmt::format("papildomai pašalinta: {}", missed.size()));
    if (auto again = gmail::get_thread_full(ctx.api, token, thread_id))
        if (std::size_t left = live_drafts(*again).size(); left > 0)
            return fail(fmt::format("Gmail vis dar rodo {} juodraštį(-us) šioje gijoje ({})", left,
                                    joined(parts)));
    return parts;
}

} // namespace

Result<std::string> store_draft(const ComposeCtx& ctx, records::SendInput input) {
    input.signature_html = std::string();
    if (is_imap(ctx))
        return std::string();
    BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx.store));
    BRINDLET_TRY_ASSIGN(std::string message, build_outgoing_message(ctx, input, {}));
    json inner = {{"raw", base64::encode_url(message)}};
    if (input.thread_id)
        inner["threadId"] = *input.thread_id;
    const json body = {{"message", inner}};
    const std::string create = ctx.api.url("/drafts");
    Result<json> reply =
        input.draft_id ? ctx.api.gmail_send_json(
                             "PUT", token,
                             ctx.api.url("/drafts/" + gmail::path_segment(*input.draft_id)), body)
                       : ctx.api.gmail_send_json("POST", token, create, body);
    if (!reply && input.draft_id && reply.failure().kind == ErrorKind::not_found)
        reply = ctx.api.gmail_send_json("POST", token, create, body);
    if (!reply)
        return std::move(reply).take_error();
    const std::string draft = text_member(*reply, "id");
    const std::string message_id = reply->is_object() && reply->contains("message")
                                       ? text_member((*reply)["message"], "id")
                                       : std::string();
    if (!message_id.empty())
        mirror_draft(ctx, token, draft, message_id);
    return draft;
}

Status delete_draft(const ComposeCtx& ctx, const std::string& draft_id) {
    if (is_imap(ctx) || draft_id.empty())
        return {};
    BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx.store));
    return gmail::delete_gmail_draft(ctx.api, token, draft_id);
}

Status discard_draft(const ComposeCtx& ctx, const std::string& message_id) {
    db::DbHandle db = accounts::current_db(ctx.store);
    if (is_imap(ctx)) {
        BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx.store));
        BRINDLET_TRY(
            imap_acc::delete_imap_message(ctx.api.runtime(), message_id, std::move(creds), db));
        return db::delete_message(*db, message_id);
    }
    BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx.store));
    BRINDLET_TRY_ASSIGN(auto draft, gmail::list_drafts(ctx.api, token, message_id));
    if (draft) {
        BRINDLET_TRY(gmail::delete_gmail_draft(ctx.api, token, *draft));
    } else {
        // Past the first 500 drafts the list cannot find it; a live draft still goes.
        BRINDLET_TRY_ASSIGN(auto row, db::get_message(*db, message_id));
        if (row && gmail::is_draft_not_trashed(row->labels))
            BRINDLET_TRY(trash_message(ctx, token, message_id));
    }
    return db::delete_message(*db, message_id);
}

Result<std::string> discard_thread_drafts(const ComposeCtx& ctx, const std::string& thread_id) {
    db::DbHandle db = accounts::current_db(ctx.store);
    BRINDLET_TRY_ASSIGN(auto rows, db::thread_messages(*db, thread_id));
    const std::vector<std::string> local = live_drafts(rows);
    std::vector<std::string> parts;
    if (is_imap(ctx)) {
        BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx.store));
        for (const std::string& id : local)
            BRINDLET_TRY(imap_acc::delete_imap_message(ctx.api.runtime(), id, creds, db));
    } else {
        BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx.store));
        BRINDLET_TRY_ASSIGN(parts, gmail_thread_pass(ctx, token, thread_id));
    }
    for (const std::string& id : local)
        BRINDLET_TRY(db::delete_message(*db, id));
    parts.push_back(fmt::format("vietinių: {}", local.size()));
    return joined(parts);
}

Result<std::optional<std::string>> draft_id(const ComposeCtx& ctx, const std::string& message_id) {
    if (is_imap(ctx))
        return std::optional<std::string>();
    BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx.store));
    return gmail::list_drafts(ctx.api, token, message_id);
}

} // namespace brindlet::cmd::send
