// Dovecot for the tests that log in to it through the product's own IMAP client.
#pragma once

#include "fake_cloud/introspect.h"
#include "imap_acc/credentials.h"
#include "mail/dovecot.h"
#include "util/result.h"

#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <string>

namespace brindlet::test_mail {

// Starts Dovecot with its XOAUTH2 logins checked by the cloud's introspection share, and points
// the IMAP client at it: port 993 reaches its TLS port and its test CA is trusted.
inline Result<std::unique_ptr<Dovecot>> start_pointed_dovecot(const fake::FakeCloud& cloud) {
    auto started = Dovecot::start({.introspection_url = fake::introspection_url(cloud)});
    if (!started)
        return started;
    setenv("BRINDLET_TEST_CONNECT_TO",
           fmt::format("993=127.0.0.1:{}", started.value()->imaps_port()).c_str(), 1);
    setenv("SSL_CERT_FILE", started.value()->ca_file().c_str(), 1);
    return started;
}

// Undoes start_pointed_dovecot's pointing.
inline void unpoint_imap_client() {
    unsetenv("BRINDLET_TEST_CONNECT_TO");
    unsetenv("SSL_CERT_FILE");
}

// Every Microsoft token the IMAP client asks for is `token`.
inline void answer_ms_tokens_with(std::string token) {
    imap_acc::ms_token_provider_slot().set(imap_acc::MsTokenProvider{
        [token](const std::string&, const std::string&) -> Result<std::string> { return token; },
        [](const std::string&) {
        }});
}

} // namespace brindlet::test_mail
