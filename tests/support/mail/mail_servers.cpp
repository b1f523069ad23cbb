/*
 * Starts Dovecot and then the SMTP sink; if the sink fails, the early return destroys the Dovecot
 * already started. connect_to() reads ports from both, so it needs the two pointers start() fills.
 */
#include "mail/mail_servers.h"

#include <fmt/format.h>

namespace brindlet::test_mail {

Result<MailServers> MailServers::start(DovecotOptions dovecot_options, SmtpOptions smtp_options) {
    MailServers servers;
    BRINDLET_TRY_ASSIGN(servers.dovecot, Dovecot::start(std::move(dovecot_options)));
    BRINDLET_TRY_ASSIGN(servers.smtp, SmtpServer::start(std::move(smtp_options)));
    return servers;
}

std::string MailServers::connect_to() const {
    return fmt::format("993=127.0.0.1:{},143=127.0.0.1:{},465=127.0.0.1:{},587=127.0.0.1:{}",
                       dovecot->imaps_port(), dovecot->imap_port(), smtp->implicit_tls_port(),
                       smtp->starttls_port());
}

} // namespace brindlet::test_mail
