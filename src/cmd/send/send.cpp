/*
 * Sends one composed message through the Gmail API or over SMTP and sorts a failure into
 * retryable, ambiguous or lasting. send_message picks the route by account kind; both routes
 * collect the credentials and the built message first, report through the hooks and leave the
 * follow-up row for last. A draft that could not be deleted or a row that could not be stored does
 * not turn a sent message into a failure, since a caller that tried again would send the mail
 * twice.
 */
#include "cmd/send/send.h"

#include "accounts/settings.h"
#include "cmd/attachments/files.h"
#include "db/scheduled.h"
#include "gmail/ops.h"
#include "log/log.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/bounded_gather.h"
#include "util/test_env.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::send {
namespace {

using records::SendInput;

// smtp_kind compares outcome texts with this constant, so an SMTP failure carrying the same words
// is lasting, as it is when send_message refuses a blank To.
constexpr const char* kNoRecipient = "Nenurodytas gavėjas";

SendStatus failed(std::string text, SendKind kind) {
    return SendStatus{SendError{std::move(text), kind}};
}

// For the steps ahead of the send request: failure_kind never answers ambiguous, which fits
// because no message has gone out yet.
SendStatus failed_before_request(const Error& error) {
    return failed(error.text, failure_kind(error));
}

SendStatus send_gmail(const ComposeCtx& ctx, const SendInput& input, const SendHooks& hooks) {
    auto message = build_outgoing_message(ctx, input, {});
    if (!message)
        return failed_before_request(message.failure());
    const std::string raw = base64::encode_url(*message);
    auto token = attachments::gmail_token(ctx.store);
    if (!token)
        return failed_before_request(token.failure());
    // Marked once, when the request body starts to go out: a death while connecting is retried.
    std::optional<Status> marked;
    std::function<bool()> before_body;
    if (hooks.on_wire)
        before_body = [&] {
            // If the request asks again, the stored status answers, so on_wire runs at most once
            // per send.
            if (!marked)
                marked = hooks.on_wire();
            return marked->ok();
        };
    std::optional<std::string_view> thread;
    if (input.thread_id)
        thread = *input.thread_id;
    test_env::kill_point("connecting");
    auto sent = gmail::send_raw_message(ctx.api, *token, raw, thread, before_body);
    // Checked before the request's own result, so that a refusal by on_wire is reported with its
    // text and as retryable, whatever kind the request's failure has.
    if (marked && !marked->ok())
        return failed(marked->error(), SendKind::retryable);
    if (!sent)
        return failed(sent.error(), gmail_send_kind(sent.failure()));
    if (hooks.on_accepted)
        hooks.on_accepted({});
    // Only after acceptance: with the draft deleted earlier, a failed send would leave the user
    // without the text.
    if (input.draft_id)
        (void)gmail::delete_gmail_draft(ctx.api, *token, *input.draft_id);
    if (!sent->empty())
        schedule_followup(ctx, input, *sent);
    return {};
}

SendStatus send_imap(const ComposeCtx& ctx, const SendInput& input, const SendHooks& hooks) {
    auto creds = imap_acc::current_imap_credentials(ctx.store);
    if (!creds)
        return failed_before_request(creds.failure());
    auto message = build_outgoing_message(ctx, input, imap_acc::outgoing_header_lines(*creds));
    if (!message)
        return failed_before_request(message.failure());
    std::optional<std::string> refused;
    imap_acc::SmtpHooks smtp_hooks;
    if (hooks.on_wire)
        smtp_hooks.on_body = [&] {
            Status marked = hooks.on_wire();
            if (!marked)
                refused = marked.error();
            // A refusal sticks: nothing clears it, so a later call answers false even if on_wire
            // then succeeds.
            return !refused;
        };
    smtp_hooks.on_accepted = hooks.on_accepted;
    imap_acc::SmtpOutcome outcome = imap_acc::send_imap_message(
        ctx.api.runtime(), std::move(*creds), input.to, input.cc + "," + input.bcc,
        std::move(*message), accounts::current_db(ctx.store), std::move(smtp_hooks), ctx.smtp);
    if (refused)
        return failed(*refused, SendKind::retryable);
    if (!outcome.ok())
        return failed(outcome.text, smtp_kind(outcome));
    // Only a message sent into a known thread gets a reminder here; send_gmail takes the id from
    // the server's answer instead.
    if (input.thread_id)
        schedule_followup(ctx, input, *input.thread_id);
    return {};
}

} // namespace

SendKind failure_kind(const Error& error) {
    switch (error.kind) {
    case ErrorKind::network:
    case ErrorKind::timeout:
    case ErrorKind::signed_out:
        return SendKind::retryable;
    default:
        return SendKind::lasting;
    }
}

SendKind gmail_send_kind(const Error& error) {
    switch (error.kind) {
    case ErrorKind::network:
    case ErrorKind::timeout:
    case ErrorKind::rate_limit:
        return SendKind::retryable;
    case ErrorKind::unconfirmed:
        return SendKind::ambiguous;
    case ErrorKind::status:
    case ErrorKind::auth:
    case ErrorKind::not_found:
        // The HTTP status decides, not the kind: 503 is retryable, 404 is lasting.
        return error.status >= 500 ? SendKind::retryable : SendKind::lasting;
    case ErrorKind::signed_out:
    case ErrorKind::disk_full:
    case ErrorKind::other:
        break;
    }
    // Of the three kinds that get here, signed_out comes back retryable, disk_full and other
    // lasting.
    return failure_kind(error);
}

SendKind smtp_kind(const imap_acc::SmtpOutcome& outcome) {
    // The order matters: a 550 is also above 400 and must be caught here as lasting, while a 451
    // falls through to the next test.
    if (outcome.reply >= 500 || outcome.curl == CURLE_LOGIN_DENIED || outcome.text == kNoRecipient)
        return SendKind::lasting;
    if (outcome.reply >= 400)
        return SendKind::retryable;
    // Without the whole body the end of data never went, so the server took nothing.
    if (!outcome.whole)
        return SendKind::retryable;
    // The whole body went and no refusal came back, so the message may be delivered; sending it
    // again could make two.
    return SendKind::ambiguous;
}

std::string send_label(const SendInput& input) {
    return fmt::format("{} → {}", input.subject.empty() ? "(be temos)" : input.subject, input.to);
}

void schedule_followup(const ComposeCtx& ctx, const SendInput& input,
                       const std::string& thread_id) {
    if (!input.followup_days || *input.followup_days == 0)
        return;
    const std::int64_t now =
        std::max<std::int64_t>(0, state::mailbox_now_ms(ctx.store.state.mailbox));
    nlohmann::ordered_json payload = {{"sent_at", now}, {"thread_id", thread_id}};
    // The cast comes before the multiplication to keep it in 64 bits: 30 days are 2'592'000'000
    // ms, more than a 32-bit int holds.
    const std::int64_t run_at = now + static_cast<std::int64_t>(*input.followup_days) * 86'400'000;
    auto inserted = db::insert_scheduled(*accounts::current_db(ctx.store), "followup", run_at,
                                         payload.dump(), send_label(input));
    if (!inserted)
        applog::log_line("ERROR", fmt::format("Priminimas: {}", inserted.error()));
}

SendStatus send_message(const ComposeCtx& ctx, const SendInput& input, const SendHooks& hooks) {
    if (text::trim(input.to).empty())
        return failed(kNoRecipient, SendKind::lasting);
    if (accounts::current_account_kind(ctx.store) == AccountKind::imap)
        return send_imap(ctx, input, hooks);
    return send_gmail(ctx, input, hooks);
}

Status file_sent_copy(const ComposeCtx& ctx, std::string_view sent_copy) {
    BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx.store));
    db::DbHandle db = accounts::current_db(ctx.store);
    // The lambda borrows creds, sent_copy and db from this frame, which holds because the call
    // waits for its result.
    return run_blocking(ctx.api.runtime(), [&] {
        return imap_acc::file_sent_copy(creds, sent_copy, *db, ctx.smtp.imap);
    });
}

} // namespace brindlet::cmd::send
