// An AppState with "main" and two IMAP mailboxes of the unified view, and a message builder.
#pragma once

#include "accounts/scope.h"
#include "db/messages.h"
#include "db/settings.h"
#include "unit/accounts/store_fixture.h"

#include <string>

namespace brindlet::testing {

inline records::MessageView mail(std::string id, std::string thread, std::int64_t at,
                                 std::string labels = "INBOX") {
    records::MessageView m;
    m.id = std::move(id);
    m.thread_id = std::move(thread);
    m.internal_date = at;
    m.from_addr = "Ona <ona@uab.lt>";
    // Reads m.id because the parameter has been moved from by now; the same holds for m.labels
    // below.
    m.subject = "Tema " + m.id;
    m.labels = std::move(labels);
    m.is_unread = m.labels.find("UNREAD") != std::string::npos;
    return m;
}

class MailboxFixture : public StoreFixture {
protected:
    // The order matters: a1 stands before a2 in the account list, which decides ties in the
    // unified view.
    MailboxFixture() {
        add_account(imap_account("a1", "a1@x.lt"));
        add_account(imap_account("a2", "a2@x.lt"));
    }

    // Copies the account under the shared lock and lets go before opening its database. Callers
    // must not hold store_lock themselves.
    db::Db& db_of(const std::string& id) {
        Account account;
        {
            std::shared_lock lock(state->store_lock);
            for (const auto& a : state->store.accounts)
                if (a.id == id)
                    account = a;
        }
        auto db = accounts::account_db(*state, account);
        EXPECT_TRUE(db) << id;
        return **db;
    }

    void store(const std::string& account, const records::MessageView& m) {
        // A failed ASSERT in a helper leaves only the helper; the calling test runs on, already
        // marked as failed.
        ASSERT_TRUE(db::upsert_message(db_of(account), m));
    }

    void set_main_email(const std::string& email) {
        // The address is a setting in the main database, not a field of the account entry.
        ASSERT_TRUE(db::db_set_setting(*state->main_db, "account_email", email));
    }

    accounts::StoreCtx ctx() { return accounts::unscoped(*state); }
};

} // namespace brindlet::testing
