// The test CA and the accounts every mail test server knows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::test_mail {

struct TestCerts {
    std::string ca;          // the trust file clients are given
    std::string server_cert; // localhost, 127.0.0.1, *.brindlet.test and the Microsoft hosts
    std::string server_key;
    std::string wrong_cert; // names only wrong-name.invalid; same CA
    std::string wrong_key;
};

// Made once per build by make-test-ca.
const TestCerts& test_certs();

// A client that sends this name in SNI gets the wrong-name certificate from Dovecot and from
// the SMTP server; every other name gets the right one.
inline constexpr std::string_view kWrongNameHost = "wrong.brindlet.test";

struct MailUser {
    std::string name;
    std::string password;
};

// A plain ASCII password.
const MailUser& alice();
// A password with '"', '\' and "ž" (UTF-8), for the quoting and literal paths.
const MailUser& zygis();
const std::vector<MailUser>& test_users();

struct OauthToken {
    std::string token;
    std::string user;
};

// Accepted by Dovecot (through the introspection share) and by the SMTP server.
const OauthToken& ms_token();
// The SMTP server answers it with "535 5.7.139 Authentication unsuccessful,
// SmtpClientAuthentication is disabled for the Tenant."
inline constexpr std::string_view kSmtpAuthDisabledToken = "smtp-auth-disabled-token";

} // namespace brindlet::test_mail
