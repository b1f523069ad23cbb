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
    Status create(const SecretKey& key) override;

private:
    std::filesystem::path path_;
};

} // namespace brindlet::secrets
