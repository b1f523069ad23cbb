// The SMTP sink (tests/support/mail/smtp_server.py on aiosmtpd, run by /usr/bin/python3) in a
// 0700 temporary folder. Three loopback listeners with the test CA's server certificate (the
// wrong-name one to SNI kWrongNameHost): implicit TLS, STARTTLS required, and plain.
// AUTH PLAIN/LOGIN check the users, XOAUTH2 the tokens; kSmtpAuthDisabledToken answers
// "535 5.7.139 …". Cues: a recipient smtp-451@… or smtp-550@… gets that reply after DATA,
// smtp-hang@… gets no reply to DATA at all, smtp-drop@… has its connection cut after the
// message arrived, before the reply.
#pragma once

#include "mail/accounts.h"
#include "mail/process.h"
#include "util/result.h"

#include <memory>
#include <string>
#include <vector>

namespace brindlet::test_mail {

struct SmtpOptions {
    std::vector<MailUser> users = test_users();
    std::vector<OauthToken> tokens = {ms_token()};
};

// One accepted DATA, recorded before the reply went out (so also for the cues).
struct SmtpMessage {
    std::string listener;  // "implicit_tls", "starttls" or "plain"
    std::string mechanism; // "PLAIN", "LOGIN", "XOAUTH2" or "" (no AUTH)
    std::string login;
    std::string mail_from;
    std::vector<std::string> rcpt_tos;
    std::string data; // the bytes as received, dot-unstuffed
    int reply = 0;    // the reply code sent after DATA; 0 for smtp-hang and smtp-drop
};

// One AUTH attempt; never the password or token.
struct SmtpLogin {
    std::string listener;
    std::string mechanism;
    std::string login;
    bool ok = false;
};

class SmtpServer {
public:
    static Result<std::unique_ptr<SmtpServer>> start(SmtpOptions options = {});
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int implicit_tls_port() const { return implicit_tls_port_; } // stands for 465
    int starttls_port() const { return starttls_port_; }         // stands for 587
    int plain_port() const { return plain_port_; }
    const std::string& ca_file() const { return test_certs().ca; }
    const std::filesystem::path& folder() const { return dir_->path(); }
    pid_t pid() const { return process_.pid(); }

    // What arrived so far, in order.
    std::vector<SmtpMessage> messages() const;
    std::vector<SmtpLogin> logins() const;

    void stop();
    bool running();

private:
    explicit SmtpServer(std::unique_ptr<TestFolder> dir) : dir_(std::move(dir)) {}
    Status launch(const SmtpOptions& options);

    std::unique_ptr<TestFolder> dir_;
    int implicit_tls_port_ = 0;
    int starttls_port_ = 0;
    int plain_port_ = 0;
    ChildProcess process_;
};

} // namespace brindlet::test_mail
