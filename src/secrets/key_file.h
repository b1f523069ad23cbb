// The key file used when no Secret Service is available: 32 raw bytes, 0600, outside the data
// folder.
#pragma once

#include "secrets/key_source.h"

#include <filesystem>

namespace brindlet::secrets {

// $XDG_CONFIG_HOME/xq.brindlet.app/secrets.key (falling back to ~/.config).
std::filesystem::path default_key_file_path();

class KeyFileSource : public KeySource {
public:
    explicit KeyFileSource(std::filesystem::path path) : path_(std::move(path)) {}
    Result<std::optional<SecretKey>> find() override;
    // Through "secrets.key.tmp", synced and renamed into place, so a crash leaves no short key.
    Status create(const SecretKey& key) override;
    // A file of the wrong length (a crash of an older version while it was made) is removed, or
    // moved to "secrets.key.bad-<epoch ms>" when a sealed file may need it.
    void repair(const std::function<bool()>& may_hold_secrets) override;

private:
    std::filesystem::path path_;
};

} // namespace brindlet::secrets
