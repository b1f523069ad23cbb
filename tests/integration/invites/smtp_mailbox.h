// The SMTP mailbox the invitation tests answer from.
#pragma once

#include "accounts/store.h"
#include "mail/accounts.h"
#include "records/accounts.h"

namespace brindlet::testing {

inline Account smtp_mailbox() {
    Account a;
    a.id = "s1";
    a.kind = AccountKind::imap;
    a.email = test_mail::alice().name;
    a.name = "Alisa";
    a.db_file = accounts::account_db_file("s1");
    // A host that files sent mail itself, so no IMAP server is needed.
    a.imap = ImapConfig{"outlook.office365.com", 993, "smtp.office365.com", 465,
                        test_mail::alice().name, ""};
    return a;
}

} // namespace brindlet::testing
