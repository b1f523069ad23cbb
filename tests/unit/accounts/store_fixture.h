// An AppState over real database files in a temporary folder.
#pragma once

#include "accounts/store.h"
#include "state/app_state.h"
#include "support/test_folder.h"

#include <gtest/gtest.h>

namespace brindlet::testing {

// The id is copied into a.id rather than moved, because account_db_file reads the parameter again
// two lines later. The email is used once, so it can be moved.
inline Account imap_account(std::string id, std::string email = "") {
    Account a;
    a.id = id;
    a.kind = AccountKind::imap;
    a.email = std::move(email);
    a.db_file = accounts::account_db_file(id);
    a.imap = ImapConfig{"imap.x.lt", 993, "smtp.x.lt", 465, "u", ""};
    return a;
}

class StoreFixture : public ::testing::Test {
protected:
    StoreFixture() {
        auto main = db::open_db(dir / "vorlen.sqlite3");
        EXPECT_TRUE(main.ok());
        // The store is loaded from a new folder, so it starts with main at index 0. Accounts a
        // test adds follow from index 1.
        state = state::make_app_state(*main, accounts::load_store(dir.path()), dir.path());
    }

    void add_account(Account account) {
        std::unique_lock guard(state->store_lock);
        state->store.accounts.push_back(std::move(account));
    }

    // Declared before state on purpose: members are destroyed in reverse order, so this reference
    // to the state goes before the folder does.
    TestFolder dir;
    std::shared_ptr<state::AppState> state;
};

} // namespace brindlet::testing
