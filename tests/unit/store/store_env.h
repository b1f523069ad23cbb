// A store over real databases plus a secret store sealed with an in-memory key.
#pragma once

#include "accounts/scope.h"
#include "db/settings.h"
#include "secrets/fake_key_source.h"
#include "secrets/secret_store.h"
#include "unit/accounts/store_fixture.h"

namespace brindlet::testing {

class StoreEnv : public StoreFixture {
protected:
    StoreEnv() {
        std::vector<std::unique_ptr<secrets::KeySource>> sources;
        sources.push_back(std::make_unique<secrets::FakeKeySource>(key_switches));
        secrets_path = dir / "secrets.json";
        // The store gets a function that returns the address of secrets_path, not a copy of the
        // path. A test can therefore assign another path and go on with the same store.
        secret_store = std::make_unique<secrets::SecretStore>(
            [this] { return &secrets_path; },
            std::make_shared<secrets::Protector>(std::move(sources)));
    }

    // Not bound to an account, so it follows whichever one is active.
    accounts::StoreCtx ctx() { return accounts::unscoped(*state); }
    // Writes past the routing by key, straight into the main database. A failed ASSERT leaves only
    // this helper; the test itself goes on.
    void set_main(std::string_view name, std::string_view value) {
        ASSERT_TRUE(db::db_set_setting(*state->main_db, name, value).ok());
    }

    // Set before the constructor body runs, which hands it to the key source.
    std::shared_ptr<secrets::FakeKeySource::Switches> key_switches =
        std::make_shared<secrets::FakeKeySource::Switches>();
    std::filesystem::path secrets_path;
    std::unique_ptr<secrets::SecretStore> secret_store;
};

} // namespace brindlet::testing
