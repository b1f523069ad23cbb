// An in-process IMAP server on 127.0.0.1, plain or implicit TLS (GnuTLS, the test CA's server
// certificate), for what a real server will not do on demand: refusals, missing capabilities,
// broken connections and odd answers. Each connection runs on its own thread.
//
// A command is answered by the newest script whose prefix starts the text after the tag
// (ASCII case ignored), else by the default below. Steps run in order; "{tag}" in a sent text
// becomes the command's tag and "{previous_tag}" that of the command before it (for answers
// out of order), and each send is one write, so one TCP segment on loopback.
//
// Defaults: CAPABILITY lists FakeImapOptions::capabilities; LOGIN, AUTHENTICATE (after a "+ "
// and one response line), NOOP and every unknown command answer OK; STARTTLS answers OK and
// starts TLS; SELECT/EXAMINE answer an empty mailbox with UIDVALIDITY 1 and UIDNEXT 1; LIST
// answers INBOX; IDLE answers "+ idling", waits for DONE, answers OK; LOGOUT says BYE and
// closes. Client literals ({n}) are taken whole, after a "+" unless the client sent {n+}.
//
// The log ("C: …" / "S: …" lines) keeps no credentials: LOGIN's arguments, AUTHENTICATE's
// initial response and every client line read inside an AUTHENTICATE step are "<redacted>".
#pragma once

#include "util/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brindlet::test_mail {

struct Step {
    enum class Kind { send, await_line, close, start_tls, hold };
    Kind kind = Kind::send;
    std::string text;

    static Step send(std::string text) { return {Kind::send, std::move(text)}; }
    // Reads one client line (an IDLE's DONE, a SASL response).
    static Step await_line() { return {Kind::await_line, {}}; }
    // Closes the connection at once; later steps do not run.
    static Step close() { return {Kind::close, {}}; }
    // A TLS handshake as the server; a failure closes the connection.
    static Step start_tls() { return {Kind::start_tls, {}}; }
    // Waits until FakeImap::release() (or stop()).
    static Step hold() { return {Kind::hold, {}}; }
};

struct FakeImapOptions {
    bool tls = false; // implicit TLS from the first byte
    // Sent on connect; empty sends nothing at all.
    std::string greeting = "* OK fake IMAP ready\r\n";
    std::string capabilities =
        "IMAP4rev1 STARTTLS IDLE MOVE UIDPLUS SPECIAL-USE AUTH=PLAIN AUTH=XOAUTH2";
};

class FakeImap {
public:
    static Result<std::unique_ptr<FakeImap>> start(FakeImapOptions options = {});
    ~FakeImap();
    FakeImap(const FakeImap&) = delete;
    FakeImap& operator=(const FakeImap&) = delete;

    int port() const;

    // The next `times` commands starting with `prefix` (e.g. "UID MOVE", "IDLE", "LIST") run
    // `steps`; times < 0: every one.
    void on(std::string prefix, std::vector<Step> steps, int times = -1);
    // The same with one send, e.g. on("UID EXPUNGE", "{tag} BAD unknown command\r\n").
    void on(std::string prefix, std::string reply, int times = -1);
    // Lets every connection waiting in a hold step go on.
    void release();

    std::vector<std::string> log() const;
    std::string log_text() const; // the lines joined with "\n"
    int connections() const;
    // Blocks until a log line contains `text` or the patience runs out.
    bool wait_for_log(const std::string& text,
                      std::chrono::milliseconds patience = std::chrono::seconds(10)) const;

    // Closes the listener and every connection; idempotent.
    void stop();

    // The canned scripts behind the cases the client tests need (use with on()).
    static std::vector<Step> idle_then_close();           // "+ idling", then a close
    static std::vector<Step> idle_keepalive_and_change(); // "* OK Still here" + EXISTS, one write
    static std::vector<Step> starttls_with_plaintext();   // plaintext after "OK Begin TLS"
    static std::string select_without_uid_codes(int exists); // no UIDNEXT, no UIDVALIDITY
    // A LIST answer as odd servers give it: a lower-case attribute, \Noselect and \Marked as
    // the single flag, a name sent as a literal, quoted escapes, an atom name, a NIL delimiter
    // and unsolicited lines between the entries.
    static std::string odd_list();

    struct Impl; // the server's state, known only to fake_imap.cpp

private:
    explicit FakeImap(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace brindlet::test_mail
