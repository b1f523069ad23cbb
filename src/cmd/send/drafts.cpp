#include "cmd/send/drafts.h"

#include "cmd/attachments/files.h"
#include "db/drafts.h"
#include "db/messages.h"
#include "gmail/mapping.h"
#include "gmail/ops.h"
#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "log/log.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/test_env.h"

#include <fmt/format.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <sodium.h>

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

// The saved version into the store, in place of the version it replaces; failures only leave
// the store behind until the next sync.
void mirror_draft(const ComposeCtx& ctx, std::string_view token, const std::string& draft,
                  const std::string& message_id) {
    auto full = ctx.api.gmail_get_json(
        token, ctx.api.url("/messages/" + gmail::path_segment(message_id) + "?format=full"));
    if (!full)
        return;
    Result<records::MessageView> view = gmail::message_view(ctx.api, token, std::move(*full));
    if (!view)
        return;
    db::DbHandle db = accounts::current_db(ctx.store);
    (void)db::store_draft_version(*db, draft, *view);
}

// Marks each saved draft's MIME, so that a create the page never heard back from can be
// found on the server.
constexpr std::string_view kDraftMark = "X-Brindlet-Draft";

std::string random_text(std::size_t size) {
    std::string bytes(size, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return base64::encode_url(bytes);
}

// Every mark of this run starts with the run's own prefix: the settle of this run leaves alone
// the saves still under way in it, which a later step of the same save finishes.
const std::string& run_prefix() {
    static const std::string prefix = random_text(6) + ".";
    return prefix;
}

std::string new_draft_mark() {
    return run_prefix() + random_text(16);
}

// The draft id and the message id of a save's reply ("" where missing).
std::pair<std::string, std::string> saved_ids(const json& reply) {
    const std::string message = reply.is_object() && reply.contains("message")
                                    ? text_member(reply["message"], "id")
                                    : std::string();
    return {text_member(reply, "id"), message};
}

// A note's bookkeeping that may fail without failing the save: the next start settles the note.
void log_note_failure(const Status& status) {
    if (!status)
        applog::log_line("WARN", fmt::format("Juodraštis: {}", status.error()));
}

// POST /drafts, noted first and answered only once the note is gone. A failed note sends
// nothing; a note that cannot be dropped takes the new draft back and fails the save.
Result<std::string> create_draft(const ComposeCtx& ctx, std::string_view token, const json& body,
                                 const std::string& mark) {
    db::DbHandle db = accounts::current_db(ctx.store);
    BRINDLET_TRY(db::note_draft_create(*db, mark));
    test_env::kill_point("draft_noted");
    Result<json> reply = ctx.api.gmail_send_json("POST", token, ctx.api.url("/drafts"), body);
    if (!reply) {
        // A refusal made nothing; after no answer the next start looks for the mark.
        if (reply.failure().status != 0)
            log_note_failure(db::forget_draft_create(*db, mark));
        return std::move(reply).take_error();
    }
    test_env::kill_point("draft_created");
    const auto [draft, message] = saved_ids(*reply);
    // Without the id the mark still finds the orphan.
    log_note_failure(db::record_draft_create(*db, mark, draft));
    test_env::kill_point("draft_recorded");
    if (!message.empty())
        mirror_draft(ctx, token, draft, message);
    if (Status forgot = db::forget_draft_create(*db, mark); !forgot) {
        if (!draft.empty() && gmail::delete_gmail_draft(ctx.api, token, draft))
            log_note_failure(db::forget_draft_create(*db, mark));
        return std::move(forgot).take_error();
    }
    return draft;
}

// visit(draft id, its message object) for each listed draft with an id, in list order, from
// at most 10 pages of 500, until visit answers true or fails.
Status
each_listed_draft(const ComposeCtx& ctx, std::string_view token,
                  const std::function<Result<bool>(const std::string&, const json&)>& visit) {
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
                const std::string id = text_member(draft, "id");
                if (message == draft.end() || id.empty())
                    continue;
                BRINDLET_TRY_ASSIGN(bool done, visit(id, *message));
                if (done)
                    return {};
            }
        auto next = reply.find("nextPageToken");
        if (next == reply.end() || !next->is_string())
            break;
        page = next->get<std::string>();
    }
    return {};
}

// The draft whose message carries the mark. Only messages the store does not know are read:
// the orphan's was never mirrored.
Result<std::optional<std::string>> marked_draft(const ComposeCtx& ctx, std::string_view token,
                                                const std::string& mark) {
    db::DbHandle db = accounts::current_db(ctx.store);
    std::optional<std::string> found;
    BRINDLET_TRY(each_listed_draft(
        ctx, token, [&](const std::string& id, const json& message) -> Result<bool> {
            const std::string message_id = text_member(message, "id");
            if (message_id.empty())
                return false;
            BRINDLET_TRY_ASSIGN(auto stored, db::get_message(*db, message_id));
            if (stored)
                return false;
            BRINDLET_TRY_ASSIGN(
                json read, ctx.api.gmail_get_json(
                               token, ctx.api.url("/messages/" + gmail::path_segment(message_id) +
                                                  "?format=metadata&metadataHeaders=" +
                                                  std::string(kDraftMark))));
            const json payload =
                read.is_object() ? read.value("payload", json::object()) : json::object();
            if (gmail::gmail_header_value(payload.value("headers", json::array()), kDraftMark) !=
                mark)
                return false;
            found = id;
            return true;
        }));
    return found;
}

// Deletes the draft of a first save that never reached the page: the page still holds the
// text and saves it as a new draft, so keeping this one would make two.
Status settle_draft_create(const ComposeCtx& ctx, std::string_view token,
                           const db::DraftCreate& create) {
    std::optional<std::string> draft = create.draft_id;
    if (create.draft_id.empty()) {
        BRINDLET_TRY_ASSIGN(draft, marked_draft(ctx, token, create.token));
    }
    if (draft)
        BRINDLET_TRY(gmail::delete_gmail_draft(ctx.api, token, *draft));
    return db::forget_draft_create(*accounts::current_db(ctx.store), create.token);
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

// The ids of the drafts whose message is in the thread.
Result<std::vector<std::string>> listed_thread_drafts(const ComposeCtx& ctx, std::string_view token,
                                                      const std::string& thread_id) {
    std::vector<std::string> ids;
    BRINDLET_TRY(each_listed_draft(ctx, token,
                                   [&](const std::string& id, const json& message) -> Result<bool> {
                                       if (text_member(message, "threadId") == thread_id)
                                           ids.push_back(id);
                                       return false;
                                   }));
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
    const std::string mark = new_draft_mark();
    BRINDLET_TRY_ASSIGN(
        std::string raw,
        build_outgoing_message(ctx, input, {fmt::format("{}: {}", kDraftMark, mark)}));
    json inner = {{"raw", base64::encode_url(raw)}};
    if (input.thread_id)
        inner["threadId"] = *input.thread_id;
    const json body = {{"message", inner}};
    if (!input.draft_id)
        return create_draft(ctx, token, body, mark);
    Result<json> reply = ctx.api.gmail_send_json(
        "PUT", token, ctx.api.url("/drafts/" + gmail::path_segment(*input.draft_id)), body);
    // Gone elsewhere: a new draft.
    if (!reply && reply.failure().kind == ErrorKind::not_found)
        return create_draft(ctx, token, body, mark);
    if (!reply)
        return std::move(reply).take_error();
    const auto [draft, message] = saved_ids(*reply);
    if (!message.empty())
        mirror_draft(ctx, token, draft, message);
    return draft;
}

void settle_draft_creates(const ComposeCtx& ctx) {
    if (is_imap(ctx))
        return;
    auto creates = db::draft_creates(*accounts::current_db(ctx.store));
    if (!creates || creates->empty())
        return;
    auto token = attachments::gmail_token(ctx.store);
    for (const db::DraftCreate& create : *creates) {
        if (create.token.starts_with(run_prefix()))
            continue;
        Status settled = token ? settle_draft_create(ctx, *token, create) : Status(token.failure());
        if (!settled)
            applog::log_line("WARN", fmt::format("Juodraštis: {}", settled.error()));
    }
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
