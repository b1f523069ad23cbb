/*
 * Keeps the preferences as one JSON text in the main database, whichever account the context
 * names.
 */
#include "accounts/settings.h"
#include "cmd/store_commands.h"
#include "db/settings.h"
#include "state/app_state.h"

namespace brindlet::cmd {

Status save_prefs(const accounts::StoreCtx& ctx, const nlohmann::json& prefs) {
    // Invalid UTF-8 is replaced; the default handler would throw.
    const std::string text = prefs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return db::db_set_setting(*ctx.state.main_db, "prefs", text);
}

Result<nlohmann::json> get_prefs(const accounts::StoreCtx& ctx) {
    BRINDLET_TRY_ASSIGN(const std::optional<std::string> stored,
                        db::read_setting(*ctx.state.main_db, "prefs"));
    if (!stored)
        return nlohmann::json::object();
    // With exceptions off, broken JSON comes back discarded and reads as empty preferences, unlike
    // a failed read.
    auto value = nlohmann::json::parse(*stored, nullptr, false);
    if (value.is_discarded())
        return nlohmann::json::object();
    return value;
}

} // namespace brindlet::cmd
