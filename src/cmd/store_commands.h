// The settings, preferences and storage commands.
#pragma once

#include "accounts/scope.h"
#include "records/results.h"
#include "records/settings.h"
#include "secrets/secret_store.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet {
class Runtime;
}

namespace brindlet::cmd {

// Registers save_settings, get_settings, set_ui_lang, save_prefs, get_prefs, clear_cache and
// ai_usage, and the SettingsInput reader.
void register_store_commands(secrets::SecretStore& secrets = secrets::process_secrets());

records::SettingsView get_settings(const accounts::StoreCtx& ctx, secrets::SecretStore& secrets);
// The typed secrets in one rewrite of the secrets file, then every row in one transaction
// (accounts::set_settings). A failure of the secrets writes nothing; one of the rows leaves the
// new secrets beside the old settings.
Status save_settings(const accounts::StoreCtx& ctx, secrets::SecretStore& secrets,
                     const records::SettingsInput& input);

// Stores the interface language the core's own texts follow: one of the fifteen interface
// languages as it is, anything else as "en".
Status set_ui_lang(const accounts::StoreCtx& ctx, std::string_view lang);

Status save_prefs(const accounts::StoreCtx& ctx, const nlohmann::json& prefs);
// {} when nothing readable is stored; a failed read is "DB klaida: {}", since the page saves
// back the whole object it was given.
Result<nlohmann::json> get_prefs(const accounts::StoreCtx& ctx);

// One mailbox of the storage overview, as the account list gives it.
struct StorageEntry {
    std::string db_file;
    std::string email;
    std::string name;
    std::int64_t messages = 0;
};

// The bytes of each mailbox's database with its -wal and -shm files, in the entries' order. A
// missing or unreadable file counts 0, and so does a db_file that is not a bare file name.
std::vector<records::AccountStorage>
account_storage_sizes(const std::filesystem::path& data_dir,
                      const std::vector<StorageEntry>& entries);

// The program's, the data folder's and each mailbox's size with its message count. The
// databases are opened and counted on the calling thread, the files measured on the runtime's
// blocking pool; `program` is the running executable (none: 0). Every unreadable part counts 0;
// fails only when the measuring does not complete.
Result<records::StorageInfo> storage_info(state::AppState& state, Runtime& runtime,
                                          std::optional<std::filesystem::path> program);

// The size of a file, or of a folder's entries recursively; a symbolic link counts 0 and is
// not followed, and so does anything that cannot be examined.
std::uint64_t measure_path(const std::filesystem::path& path);

Status clear_cache(const accounts::StoreCtx& ctx);
// JSON text of the usage report of the last `days` days, read after a flush.
Result<std::string> ai_usage(const accounts::StoreCtx& ctx, std::int64_t days, std::int64_t now_ms);

} // namespace brindlet::cmd
