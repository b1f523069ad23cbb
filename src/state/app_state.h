// The managed application state every command reaches, and the process-wide
// slots start-up fills for the secrets file and the spell checker.
#pragma once

#include "db/db.h"
#include "records/accounts.h"
#include "state/ai_state.h"
#include "state/calendar_state.h"
#include "state/compose_state.h"
#include "state/mailbox_state.h"
#include "util/once_slot.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace brindlet::state {

// A Google access token and the moment it runs out (epoch milliseconds).
struct CachedToken {
    std::string access_token;
    std::int64_t expires_at_ms = 0;
};

// Built once by the setup hook and kept until the program ends. Each lock guards the one
// field above it; never hold two at once.
struct AppState {
    db::DbHandle main_db; // never replaced

    db::DbHandle active_db; // the active account's database
    std::shared_mutex active_db_lock;

    std::map<std::string, db::DbHandle> account_dbs; // account id -> opened database
    std::mutex account_dbs_lock;

    Store store; // the accounts file's content
    std::shared_mutex store_lock;

    std::filesystem::path data_dir; // never changes

    // Account id -> token. Held across the refresh request so one refresh runs per account.
    std::map<std::string, CachedToken> token_cache;
    std::mutex token_cache_lock;

    MailboxState mailbox;
    ComposeState compose;
    AiState ai;
    CalendarState calendar;
};

// active_db starts as a second reference to main_db; account_dbs and token_cache empty.
std::shared_ptr<AppState> make_app_state(db::DbHandle main_db, Store store,
                                         std::filesystem::path data_dir);

// The data folder joined with "secrets.json"; empty before start-up sets it.
OnceSlot<std::filesystem::path>& secrets_path_slot();
// The data folder joined with "dict" (not created); empty before start-up sets it.
OnceSlot<std::filesystem::path>& dictionary_dir_slot();

} // namespace brindlet::state
