// A private Dovecot (IMAP only) on free loopback ports in a 0700 temporary folder, run as
// `dovecot -F -c <conf>`. It serves the test CA's server certificate (the wrong-name one to
// SNI kWrongNameHost), logs in test_users() through a passwd-file and, when an introspection
// URL is given, XOAUTH2/OAUTHBEARER through an oauth2 passdb. Any user name works for doveadm
// (static userdb). Mailboxes: INBOX, Sent (\Sent), Trash (\Trash), "Archyvas", "Išsiųsti".
// No auth failure delay, no anvil penalty, IDLE notifications every second.
//
// As root it runs its mail processes as the system's "dovecot" user, which then owns the
// temporary folder; otherwise everything runs as the current user.
#pragma once

#include "mail/accounts.h"
#include "mail/process.h"
#include "util/result.h"

#include <memory>
#include <string>
#include <vector>

namespace brindlet::test_mail {

struct DovecotOptions {
    std::vector<MailUser> users = test_users();
    // "http://127.0.0.1:P/introspect" (fake::introspection_url(cloud)); empty: no oauth2 passdb.
    std::string introspection_url;
};

class Dovecot {
public:
    // Started and accepting connections on both ports, or why not (with the log's last lines).
    static Result<std::unique_ptr<Dovecot>> start(DovecotOptions options = {});
    ~Dovecot();
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    int imaps_port() const { return imaps_port_; } // implicit TLS
    int imap_port() const { return imap_port_; }   // plain, STARTTLS offered
    const std::string& ca_file() const { return test_certs().ca; }
    const std::string& config_file() const { return config_; }
    const std::vector<MailUser>& users() const { return options_.users; }
    const std::filesystem::path& folder() const { return dir_->path(); }
    pid_t pid() const { return process_.pid(); }

    // `doveadm -c <conf> args...` with `input` on stdin: its stdout, or its stderr as the error.
    Result<std::string> doveadm(const std::vector<std::string>& args,
                                const std::string& input = {}) const;
    // Appends one message (raw RFC 5322 bytes) to a mailbox.
    Status save(const std::string& user, const std::string& mailbox,
                const std::string& message) const;
    // `doveadm flags add|remove|replace <flags> mailbox <mailbox> <query>`, e.g.
    // flags(user, "add", "\\Seen", "INBOX", "uid 3").
    Status flags(const std::string& user, const std::string& action, const std::string& flags,
                 const std::string& mailbox, const std::string& query) const;
    Status expunge(const std::string& user, const std::string& mailbox,
                   const std::string& query) const;
    Status set_uid_validity(const std::string& user, const std::string& mailbox,
                            unsigned validity) const;

    // Copies every fixture .eml (tests/support/fixtures/eml/imap, by name order, unread) into
    // the mailbox's Maildir/cur; Dovecot gives them UIDs in that order at its next look.
    // Answers the file names copied. ASCII mailbox names only (see maildir()).
    Result<std::vector<std::string>> seed_fixtures(const std::string& user,
                                                   const std::string& mailbox = "INBOX") const;
    // The Maildir folder of a user's mailbox ("INBOX" is the Maildir root). ASCII names only:
    // Dovecot keeps other names in modified UTF-7 on disk; use save() for those.
    std::filesystem::path maildir(const std::string& user, const std::string& mailbox) const;
    // Gives a user's home, with files written into its Maildir by hand, to the server's mail
    // user (nothing to do unless run as root).
    Status hand_over(const std::string& user) const;

    // SIGTERM, then waits for the master to end. Idempotent.
    void stop();
    bool running();

private:
    Dovecot(std::unique_ptr<TestFolder> dir, DovecotOptions options);
    Status launch();

    std::unique_ptr<TestFolder> dir_;
    DovecotOptions options_;
    std::string config_;
    int imaps_port_ = 0;
    int imap_port_ = 0;
    ChildProcess process_;
};

// The fixture folder seed_fixtures copies from.
std::filesystem::path imap_fixtures();

} // namespace brindlet::test_mail
