// Dovecot and the SMTP sink together, as the program's tests and mail_servers_main use them.
#pragma once

#include "mail/dovecot.h"
#include "mail/smtp_server.h"

#include <memory>
#include <string>

namespace brindlet::test_mail {

struct MailServers {
    std::unique_ptr<Dovecot> dovecot;
    std::unique_ptr<SmtpServer> smtp;

    static Result<MailServers> start(DovecotOptions dovecot_options = {},
                                     SmtpOptions smtp_options = {});
    // The value for BRINDLET_TEST_CONNECT_TO: 993 and 143 to Dovecot's implicit-TLS and
    // STARTTLS ports, 465 and 587 to the sink's implicit-TLS and STARTTLS listeners.
    std::string connect_to() const;
};

} // namespace brindlet::test_mail
