// Sending the mail of IMAP-kind accounts over SMTP (libcurl, one easy handle per send) and
// filing the sent copy in the account's Sent folder over IMAP.
#pragma once

#include "db/db.h"
#include "imap_acc/credentials.h"
#include "imap_acc/session.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet {
class Runtime;
}

namespace brindlet::imap_acc {

struct SmtpTimeouts {
    std::chrono::seconds connect{60};
    std::chrono::seconds response{60}; // for each reply; there is no overall limit
};

struct SmtpEnv {
    // Its token provider and trust file serve the SMTP login too; its session files the copy.
    ImapEnv imap;
    SmtpTimeouts timeouts;
};

// default_imap_env() and the standard time-outs.
SmtpEnv default_smtp_env();

// What one send came to, for the caller's retry decision. A failure before the exchange
// (addresses, the Microsoft token, the transport set-up) has CURLE_OK, 0 and 0. Filing the
// Sent copy never changes it.
struct SmtpOutcome {
    std::string text;         // the user-facing error; empty on success
    CURLcode curl = CURLE_OK; // the transfer's code
    long reply = 0;           // the last SMTP reply code
    std::int64_t written = 0; // message bytes uploaded
    // Every message byte went to the transfer, so the end of data may have reached the server.
    bool whole = false;
    bool ok() const { return text.empty(); }
};

struct SmtpHooks {
    // Once, when the server has answered DATA and the first message byte is about to go out;
    // false stops the send there, before the server can have taken anything.
    std::function<bool()> on_body;
    // Once, after the server accepted DATA and before the Sent copy is filed: the copy to file,
    // empty when the SMTP host files sent mail itself.
    std::function<void(std::string_view copy)> on_accepted;
};

// Submits the message to the account's SMTP server (envelope: the account's address, then
// every address of `to` and of `others`, the Cc and Bcc lists joined), without its header
// Bcc field; then, unless the SMTP host files sent mail itself, APPENDs the message as given
// (Bcc kept) to the Sent folder, creating and recording "Sent" when there is none. Blocks;
// never on a runtime worker. A failed filing writes one log line and leaves the outcome a
// success; it may have saved the folder state.
SmtpOutcome smtp_send_and_file(const ImapCredentials& creds, std::string_view to,
                               std::string_view others, std::string_view message, db::Db& db,
                               const SmtpEnv& env = default_smtp_env(),
                               const SmtpHooks& hooks = {});

// smtp_send_and_file on the runtime's blocking pool, waited for.
SmtpOutcome send_imap_message(Runtime& runtime, ImapCredentials creds, std::string to,
                              std::string others, std::string message, db::DbHandle db,
                              SmtpHooks hooks = {}, SmtpEnv env = default_smtp_env());

// APPENDs an accepted message to the Sent folder unless a message of its Message-ID is there
// already (a copy filed by a run that died before it could record that). Blocks.
Status file_sent_copy(const ImapCredentials& creds, std::string_view message, db::Db& db,
                      const ImapEnv& env = default_imap_env());

// The connection test of the account probe: connects, secures and logs in as a send would,
// then closes. Errors: the transport's, or "SMTP: {}" with the client's text.
Status smtp_probe(const ImapCredentials& creds, const SmtpEnv& env = default_smtp_env());

// The account probe: the IMAP login and SELECT INBOX, then for password accounts only the
// SMTP connection test (Microsoft accounts are not tested over SMTP).
Status imap_smtp_probe(const ImapCredentials& creds, const SmtpEnv& env = default_smtp_env());
// imap_smtp_probe of a copy on the blocking pool, waited for.
Status probe_imap_account(Runtime& runtime, const ImapCredentials& creds);

// The three header lines a caller puts first in the message, without line ends:
// "From: …", "Date: …" (local time, English names) and "Message-ID: <ms.hex@domain>".
std::vector<std::string> outgoing_header_lines(const ImapCredentials& creds);
std::vector<std::string> outgoing_header_lines(const ImapCredentials& creds,
                                               std::chrono::system_clock::time_point now,
                                               std::uint64_t random);

// The text between the first "<" and the last ">" when a ">" follows the "<", else the whole
// item; trimmed.
std::string envelope_address(std::string_view item);

// The message with every header-block Bcc field and its continuation lines left out; every
// other byte, the body entirely, as given.
std::string strip_bcc_header(std::string_view message);

// "smtps://host:465" for ports 465 and 0, else "smtp://host:port" (STARTTLS required by the
// caller); the host trimmed. Error: "SMTP: {}" with the URL parser's text.
struct SmtpTarget {
    std::string url;
    int port = 0;
    bool implicit_tls = false;
};
Result<SmtpTarget> smtp_target(std::string_view host, std::uint16_t port);

// The Microsoft explanation for a tenant with SMTP sending switched off, else
// "SMTP klaida: {}", with the client's text in the placeholder.
std::string smtp_error_text(const ImapCredentials& creds, std::string_view client_text);

// True when the SMTP host files sent mail itself ("gmail", "office365" or "outlook" in it).
bool smtp_host_files_sent(std::string_view smtp_host);

} // namespace brindlet::imap_acc
