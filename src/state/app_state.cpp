/*
 * Assembles the application state from what it is given and owns two process-wide slots, each
 * created at its first use.
 */
#include "state/app_state.h"

namespace brindlet::state {

std::shared_ptr<AppState> make_app_state(db::DbHandle main_db, Store store,
                                         std::filesystem::path data_dir) {
    auto state = std::make_shared<AppState>();
    // Copied before the next line moves main_db away; in the other order active_db would get a
    // moved-from handle.
    state->active_db = main_db;
    state->main_db = std::move(main_db);
    state->store = std::move(store);
    state->data_dir = std::move(data_dir);
    return state;
}

OnceSlot<std::filesystem::path>& secrets_path_slot() {
    static OnceSlot<std::filesystem::path> slot;
    return slot;
}

OnceSlot<std::filesystem::path>& dictionary_dir_slot() {
    static OnceSlot<std::filesystem::path> slot;
    return slot;
}

} // namespace brindlet::state
