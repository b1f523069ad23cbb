/*
 * Holds the certificate paths and accounts as function-local statics, each built on first use, so
 * other static initialisers can call these functions whatever the order of initialisation.
 */
#include "mail/accounts.h"

namespace brindlet::test_mail {

const TestCerts& test_certs() {
    static const TestCerts certs{
        BRINDLET_TEST_CERTS "/ca.pem",     BRINDLET_TEST_CERTS "/server.pem",
        BRINDLET_TEST_CERTS "/server.key", BRINDLET_TEST_CERTS "/wrong.pem",
        BRINDLET_TEST_CERTS "/wrong.key",
    };
    return certs;
}

const MailUser& alice() {
    static const MailUser user{"alice@brindlet.test", "alice-Vx7-secret"};
    return user;
}

const MailUser& zygis() {
    // The two escapes are the UTF-8 bytes of "ž"; the "-" after them ends the second one, as it is
    // no hex digit.
    static const MailUser user{"zygis@brindlet.test", "p\"a\\ss-\xC5\xBE-Zr9-secret"};
    return user;
}

const std::vector<MailUser>& test_users() {
    static const std::vector<MailUser> users{alice(), zygis()};
    return users;
}

const OauthToken& ms_token() {
    static const OauthToken token{"ms-access-Kq4-token", "ms.user@outlook.test"};
    return token;
}

} // namespace brindlet::test_mail
