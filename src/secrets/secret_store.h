// The secret map kept in "secrets.json": "DPAPI1:" + Base64 of the sealed pretty JSON object.
#pragma once

#include "records/accounts.h"
#include "secrets/protector.h"
#include "util/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::secrets {

// Every operation reads the file afresh under the store's lock; nothing is cached between them.
class SecretStore {
public:
    // The path of "secrets.json", or null while the slot is still empty (reads give nothing,
    // writes fail).
    using PathSource = std::function<const std::filesystem::path*()>;
    SecretStore(PathSource path, std::shared_ptr<Protector> protector);

    std::optional<std::string> get_secret(std::string_view key);
    Status set_secret(std::string_view key, std::string_view value);
    // All of them in one rewrite of the file: a failure stores none.
    Status set_secrets(const std::vector<std::pair<std::string, std::string>>& values);
    void delete_secret(std::string_view key);
    // Keeps the internal "__" keys and leaves a marker for every other one. A failed write is
    // logged and returned; the file then keeps its old content.
    Status clear_secrets();
    // Removes, in one rewrite, every non-internal key `unused` names, leaving its marker; a file
    // that does not read is left alone.
    void drop_unused(const std::function<bool(std::string_view key)>& unused);
    // At start-up: lets the key sources clear away a damaged key (see KeySource::repair).
    void repair_key();

private:
    struct Loaded;
    Loaded read_file(const std::filesystem::path* path) const;
    Loaded read_and_migrate(const std::filesystem::path* path) const;
    Status write_file(const std::filesystem::path* path, const Loaded& loaded) const;

    mutable std::mutex lock_; // secrets_lock
    PathSource path_source_;
    std::shared_ptr<Protector> protector_;
};

// The process-wide store over secrets_path_slot, with the user's key.
SecretStore& process_secrets();

// The key of an account's stored credential.
std::string secret_key_for(const Account& account);
// The account id a credential key belongs to ("main" for "google_refresh_token"); nothing for
// any other key.
std::optional<std::string> account_id_of(std::string_view key);

} // namespace brindlet::secrets
