/*
 * Finds out how a message lets its reader unsubscribe and carries that out, by a one-click web
 * request or by mail. find_unsubscribe_headers looks in a cache in the mailbox state, then at the
 * stored row, and only then fetches the headers from Gmail or IMAP. run_unsubscribe looks the
 * method up itself, so the caller passes only a message id and a way, which is checked against
 * what the message offers. The mail leaves through a callable given by the command handler, which
 * binds the runtime to send_unsubscribe_mail.
 */
#include "cmd/sender/unsubscribe.h"

#include "cmd/dispatch.h"
#include "cmd/mail/gmail_api.h"
#include "cmd/mail/token.h"
#include "cmd/send/compose.h"
#include "cmd/send/send.h"
#include "db/labels.h"
#include "db/messages.h"
#include "gmail/mapping.h"
#include "gmail/request.h"
#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "log/log.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "unsub/one_click.h"
#include "unsub/url_check.h"
#include "util/bounded_gather.h"
#include "util/http.h"

#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>

namespace brindlet::cmd {

namespace {

// The values of List-Unsubscribe and List-Unsubscribe-Post, in one shape for both account kinds,
// so that a single parser serves Gmail and IMAP.
struct HeaderPair {
    std::string list;
    std::string post;
};

// The row says the message cannot be list mail: the user's own, or classed as not bulk.
bool never_list_mail(const records::MessageView& row) {
    // Any other bulk value, an empty one included, does not rule the message out; the server's
    // headers then decide.
    return db::labels_hold(row.labels, "SENT") || db::labels_hold(row.labels, "DRAFT") ||
           row.bulk == "none" || row.bulk == "auto";
}

Result<HeaderPair> gmail_headers(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                 const std::string& message_id) {
    BRINDLET_TRY_ASSIGN(auto token, mail::gmail_access_token(ctx));
    // The metadata format with two named headers spares fetching the message body.
    const std::string url = api.url("/messages/" + gmail::path_segment(message_id)) +
                            "?format=metadata&metadataHeaders=List-Unsubscribe"
                            "&metadataHeaders=List-Unsubscribe-Post";
    BRINDLET_TRY_ASSIGN(auto reply, api.gmail_get_json(token, url));
    // Stays an empty array when payload or headers is absent or of another type, so the lookups
    // below always get an array.
    nlohmann::json headers = nlohmann::json::array();
    if (auto payload = reply.find("payload"); payload != reply.end() && payload->is_object())
        if (auto found = payload->find("headers"); found != payload->end() && found->is_array())
            headers = *found;
    return HeaderPair{gmail::gmail_header_value(headers, "List-Unsubscribe"),
                      gmail::gmail_header_value(headers, "List-Unsubscribe-Post")};
}

Result<HeaderPair> imap_headers(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                const std::string& message_id) {
    BRINDLET_TRY_ASSIGN(auto creds, imap_acc::current_imap_credentials(ctx));
    db::DbHandle db = accounts::current_db(ctx);
    // The IMAP read runs on the runtime's blocking side while this call waits, which is why the
    // lambda may borrow creds and db by reference.
    BRINDLET_TRY_ASSIGN(auto raw, run_blocking(api.runtime(), [&] {
                            return imap_acc::imap_fetch_headers(message_id, creds, *db);
                        }));
    return HeaderPair{unsub::header_value(raw, "List-Unsubscribe"),
                      unsub::header_value(raw, "List-Unsubscribe-Post")};
}

// Hands the error back unchanged, so a caller can log and return in one expression.
Error logged(Error error) {
    applog::log_line("ERROR", fmt::format("Prenumeratos atsisakymas: {}", error.text));
    return error;
}

} // namespace

Result<std::optional<records::UnsubMethod>>
find_unsubscribe_headers(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                         const std::string& message_id) {
    const Account account = accounts::current_account(ctx);
    // The account id keeps equal message ids of two accounts apart: account "a1" and message "77"
    // give "a1:77".
    const std::string key = account.id + ":" + message_id;
    auto& mailbox = ctx.state.mailbox;
    {
        // Released before the database and the server are read, so a slow fetch holds up no other
        // lookup. Two calls for one message may therefore both fetch, and the later one overwrites
        // the entry.
        std::lock_guard lock(mailbox.unsubscribe_cache_lock);
        // A stored empty optional is a hit too: it records that the server was asked and the
        // message offers nothing.
        if (auto it = mailbox.unsubscribe_cache.find(key); it != mailbox.unsubscribe_cache.end())
            return it->second;
    }
    BRINDLET_TRY_ASSIGN(auto row, db::get_message(*accounts::current_db(ctx), message_id));
    // Returned without a cache entry, so a later change of the row's labels or bulk class takes
    // effect. A message with no stored row goes on to the server.
    if (row && never_list_mail(*row))
        return std::optional<records::UnsubMethod>{};
    BRINDLET_TRY_ASSIGN(auto headers, account.kind == AccountKind::imap
                                          ? imap_headers(ctx, api, message_id)
                                          : gmail_headers(ctx, api, message_id));
    auto method = unsub::parse_list_unsubscribe(headers.list, headers.post);
    std::optional<records::UnsubMethod> answer;
    // Without a web address or a mailto there is nothing to act on, so the answer stays empty even
    // if a header was present.
    if (method.web || method.mailto)
        answer = std::move(method);
    std::lock_guard lock(mailbox.unsubscribe_cache_lock);
    // Reached only after a successful fetch; a failed one has returned above, leaving no entry,
    // and the next call asks the server again.
    mailbox.unsubscribe_cache[key] = answer;
    return answer;
}

Status send_unsubscribe_mail(const send::ComposeCtx& ctx, const unsub::MailtoUnsubscribe& mail) {
    records::SendInput input;
    input.to = mail.to;
    input.subject = mail.subject;
    input.body = mail.body;
    input.signature_html = std::string(); // no signature, not even the default one
    auto sent = send::send_message(ctx, input);
    // Only the text goes on; the retry class in SendError is dropped, as this path makes one
    // attempt.
    if (!sent.ok())
        return fail(sent.error->text);
    return {};
}

Status run_unsubscribe(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                       const http::Client& client, const UnsubscribeMailer& mailer,
                       const std::string& message_id, std::string_view how) {
    BRINDLET_TRY_ASSIGN(auto method, find_unsubscribe_headers(ctx, api, message_id));
    if (!method)
        return fail("Šiame laiške prenumeratos atsisakyti negalima");
    if (how == "mailto") {
        auto mail = unsub::parse_mailto_unsubscribe(method->mailto.value_or(""));
        if (!mail)
            return fail(unsub::kNotUrl);
        if (auto sent = mailer(ctx, *mail); !sent)
            return logged(std::move(sent).take_error());
        return {};
    }
    // Posting needs the one-click mark as well as a web address, so a message with just an
    // ordinary link is refused. Any `how` other than "mailto" or "post" ends here too.
    if (how != "post" || !method->one_click || !method->web)
        return logged(fail("Šis atsisakymo būdas negalimas"));
    if (auto posted = unsub::one_click_post(client, ctx.state.mailbox.one_click, *method->web);
        !posted)
        return logged(std::move(posted).take_error());
    return {};
}

void register_unsubscribe_commands() {
    using accounts::unscoped;
    register_handler("unsubscribe_info", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto method,
                            find_unsubscribe_headers(unscoped(call.state()), mail::gmail_api(call),
                                                     call.str("messageId")));
        return method ? records::write(*method) : json_null();
    });
    register_handler("unsubscribe", [](const Call& call) {
        Runtime& runtime = call.runtime();
        // The runtime is borrowed by reference, which holds because run_unsubscribe calls the
        // mailer before this handler returns. The mailer uses the ctx it is given, so the mail
        // leaves from the account in which the message was looked up.
        UnsubscribeMailer mailer = [&runtime](const accounts::StoreCtx& ctx,
                                              const unsub::MailtoUnsubscribe& mail) {
            return send_unsubscribe_mail(send::compose_ctx(ctx, runtime), mail);
        };
        return null_or(run_unsubscribe(unscoped(call.state()), mail::gmail_api(call),
                                       http::shared_client(), mailer, call.str("messageId"),
                                       call.str("how")));
    });
}

} // namespace brindlet::cmd
