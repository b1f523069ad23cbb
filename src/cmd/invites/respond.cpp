/*
 * Carries an answer through the calendar event, then a mail to the organizer, then the
 * invitation's row. calendar_half reports whether Google told the organizer, and respond_invite
 * uses that to decide whether reply_mail runs. The loaded row is the shared state: calendar_half
 * writes its error, event id and imported flag, respond_invite adds the status, and one upsert at
 * the end stores them together. Keep that order, since a mail failure must return before the
 * upsert.
 */
#include "cmd/invites/respond.h"

#include "accounts/settings.h"
#include "auth/google_tokens.h"
#include "calendar/account.h"
#include "calendar/reply.h"
#include "cmd/invites/load.h"
#include "cmd/invites/view.h"
#include "db/invites.h"
#include "db/messages.h"
#include "gmail/mime.h"
#include "gmail/ops.h"
#include "imap_acc/credentials.h"
#include "imap_acc/smtp.h"
#include "log/log.h"
#include "util/base64.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::invites {
namespace {

using calendar::ParsedInvite;
using nlohmann::json;
using records::InviteRow;

// Returns whether Google itself told the organizer.
bool calendar_half(const CalendarEnv& env, InviteRow& row, const ParsedInvite& invite,
                   const std::string& response, const std::vector<std::string>& mine,
                   std::int64_t minutes) {
    // A calendar failure ends here: the shortened text goes into the row and false sends the
    // caller on to the mail step, so the answer can still reach the organizer.
    const auto failed = [&](const Error& error) {
        row.error = cut_error(error.text);
        return false;
    };
    // Drops the error of an earlier attempt, so the row keeps only what this one ran into.
    row.error.clear();
    auto token = require_calendar_account(env);
    if (!token)
        return failed(token.failure());
    auto found = env.api.find_event_by_uid(*token, invite.uid);
    if (!found)
        return failed(found.failure());
    if (!*found) {
        // Declining an event the calendar does not hold imports nothing; false leaves the telling
        // to the mail.
        if (response == "declined")
            return false;
        auto id = env.api.import_invite_event(*token, invite, mine,
                                              calendar::event_reminders_json(minutes));
        if (!id)
            return failed(id.failure());
        row.gcal_id = *id;
        row.imported = true;
        // The import gives back only an id, while the response call below needs the event's JSON,
        // so the event is looked up again. If it is still not found, the row already records the
        // import and the answer goes by mail.
        found = env.api.find_event_by_uid(*token, invite.uid);
        if (!found)
            return failed(found.failure());
        if (!*found)
            return false;
    }
    const json& event = **found;
    // Both conditions are needed. With imported true and gcal_id "a", finding event "b" means the
    // calendar now holds another copy: the row takes over "b" and imported becomes false.
    const bool own_copy = row.imported && row.gcal_id == text_id(event);
    if (!own_copy) {
        row.gcal_id = text_id(event);
        row.imported = false;
    }
    auto sent = env.api.set_event_response(*token, event, response, mine, !own_copy);
    if (!sent)
        return failed(sent.failure());
    // An answer on the app's own imported copy counts as not told, whatever the call returned, so
    // the organizer still gets a mail.
    return *sent && !own_copy;
}

// The division drops the milliseconds: 1999 gives 1 second.
std::chrono::sys_seconds now_seconds(const CalendarEnv& env) {
    return std::chrono::sys_seconds(std::chrono::seconds(env.now_ms() / 1000));
}

// Nothing when the organizer is not one plain address: a reply never goes to a list.
std::optional<std::string> reply_text(const CalendarEnv& env, const ParsedInvite& invite,
                                      calendar::ReplyInput input,
                                      const std::vector<std::string>& mine) {
    input.address = calendar::reply_attendee(invite, mine, input.address);
    auto text = calendar::invite_reply_mime(invite, input, now_seconds(env), env.random);
    if (!text)
        applog::log_line("WARN",
                         "Atsakymas į kvietimą nesiųstas: organizatorius ne vienas adresas");
    return text;
}

// Sends by SMTP for an IMAP account and through the Gmail API otherwise. When reply_text gives
// nothing, this still returns success, so the command goes on to store the answer.
Status reply_mail(const CalendarEnv& env, Runtime& runtime, const imap_acc::SmtpEnv& smtp,
                  const std::string& message_id, const ParsedInvite& invite,
                  const std::string& response, const std::vector<std::string>& mine) {
    const std::string account_email = accounts::get_setting(env.ctx, "account_email");
    const std::string name = accounts::current_user_name(env.ctx);
    db::DbHandle db = accounts::current_db(env.ctx);
    // Looked up before the branch, so a message gone from the store stops both kinds of account,
    // although only the Gmail send uses its thread id.
    BRINDLET_TRY_ASSIGN(auto message, db::get_message(*db, message_id));
    if (!message)
        return fail("Laiškas nerastas", ErrorKind::not_found);
    calendar::ReplyInput input{"", name, response, "", {}};
    if (accounts::current_account_kind(env.ctx) == AccountKind::imap) {
        BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(env.ctx));
        input.language = accounts::get_setting(env.ctx, "ui_lang");
        input.lead_lines = imap_acc::outgoing_header_lines(creds);
        input.address = creds.email;
        auto text = reply_text(env, invite, input, mine);
        if (!text)
            return {};
        auto sent = imap_acc::send_imap_message(runtime, creds, invite.organizer_email, "",
                                                std::move(*text), db, {}, smtp);
        if (!sent.ok())
            return fail(sent.text);
        return {};
    }
    BRINDLET_TRY_ASSIGN(std::string token, auth::gmail_access_token(env.ctx, env.secrets));
    if (!name.empty())
        input.lead_lines.push_back("From: " + gmail::format_address(name, account_email));
    input.language = accounts::get_setting(env.ctx, "ui_lang");
    input.address = account_email;
    auto text = reply_text(env, invite, input, mine);
    if (!text)
        return {};
    // The thread id keeps the reply in the invitation's own Gmail conversation.
    BRINDLET_TRY(gmail::send_raw_message(env.gmail, token, base64::encode_url(*text),
                                         std::string_view(message->thread_id)));
    return {};
}

} // namespace

Result<records::InviteView> respond_invite(const CalendarEnv& env, Runtime& runtime,
                                           const std::string& message_id,
                                           const std::string& response,
                                           const imap_acc::SmtpEnv& smtp) {
    if (!is_event_answer(response))
        return fail("Neteisingas atsakymas");
    BRINDLET_TRY_ASSIGN(LoadedInvite loaded, load_invite(env, message_id, false));
    if (!loaded.invite)
        return fail("Nepavyko perskaityti kvietimo");
    const ParsedInvite& invite = *loaded.invite;
    const std::vector<std::string> mine = calendar::my_addresses(env.ctx);
    const auto prefs = calendar::calendar_prefs(env.state());
    // A reference on purpose: changes made through row land in loaded, which view_of reads after
    // the upsert.
    InviteRow& row = loaded.row;
    const bool notified = calendar_half(env, row, invite, response, mine, prefs.reminder_minutes);
    const std::string& organizer = invite.organizer_email;
    const bool own = std::find(mine.begin(), mine.end(), organizer) != mine.end();
    if (!notified && !organizer.empty() && !own)
        BRINDLET_TRY(reply_mail(env, runtime, smtp, message_id, invite, response, mine));
    // Set after the mail step, so a failed send leaves the stored status as it was.
    row.status = response;
    BRINDLET_TRY(db::upsert_invite(*accounts::current_db(env.ctx), row));
    return view_of(env, loaded);
}

} // namespace brindlet::cmd::invites
