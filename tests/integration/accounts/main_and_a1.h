// The accounts file of the host tests: "main" and the IMAP mailbox a1, which is the active one.
#pragma once

#include "accounts/store.h"

namespace brindlet::testing {

inline Store main_and_active_a1() {
    Store store;
    store.active = "a1";
    Account main;
    main.id = "main";
    main.db_file = accounts::kMainDbFile;
    Account a1;
    a1.id = "a1";
    a1.kind = AccountKind::imap;
    a1.email = "ona@x.lt";
    a1.db_file = accounts::account_db_file("a1");
    a1.imap = ImapConfig{"imap.x.lt", 993, "smtp.x.lt", 465, "ona@x.lt", ""};
    store.accounts = {main, a1};
    return store;
}

} // namespace brindlet::testing
