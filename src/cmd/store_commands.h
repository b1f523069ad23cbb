// The settings, preferences and storage commands.
#pragma once

#include "accounts/scope.h"
#include "records/settings.h"
#include "secrets/secret_store.h"
#include "util/result.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace brindlet::cmd {

// Registers save_settings, get_settings, set_ui_lang, save_prefs, get_prefs, clear_cache and
// ai_usage, and the SettingsInput reader.
void register_store_commands(secrets::SecretStore& secrets = secrets::process_secrets());

records::SettingsView get_settings(const accounts::StoreCtx& ctx, secrets::SecretStore& secrets);
Status save_settings(const accounts::StoreCtx& ctx, secrets::SecretStore& secrets,
                     const records::SettingsInput& input);

// Stores the interface language the core's own texts follow: one of the fifteen interface
// languages as it is, anything else as "en".
Status set_ui_lang(const accounts::StoreCtx& ctx, std::string_view lang);

Status save_prefs(const accounts::StoreCtx& ctx, const nlohmann::json& prefs);
// {} when nothing readable is stored.
nlohmann::json get_prefs(const accounts::StoreCtx& ctx);

Status clear_cache(const accounts::StoreCtx& ctx);
// JSON text of the usage report of the last `days` days, read after a flush.
Result<std::string> ai_usage(const accounts::StoreCtx& ctx, std::int64_t days, std::int64_t now_ms);

} // namespace brindlet::cmd
