// The program's updater: the signed release manifest of the configured endpoint, the package
// streamed into an unnamed private file, its minisign signature checked, then installed.
#pragma once

#include "platform/self_installer.h"
#include "platform/services.h"
#include "util/http.h"

#include <functional>
#include <memory>
#include <string>

namespace brindlet::update {

// The largest package asked for; a manifest announcing more is refused before the download.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;
inline constexpr std::uint64_t kMaxManifestBytes = 1ull << 20;

struct ReleaseConfig {
    std::string endpoint;   // the manifest's URL, ".../latest.json"
    std::string public_key; // Base64 of the minisign public-key file
    std::string running_version;
    std::string platform;       // the manifest's key of this build, "linux-x86_64"
    bool loopback_http = false; // the test override: http to 127.0.0.1 is allowed
};

// The build's settings, with the test switches of a test build applied.
ReleaseConfig build_release_config(std::string running_version);

class ReleaseUpdater final : public platform::Updater {
public:
    // `restart` starts the installed program in place of this one and does not return.
    ReleaseUpdater(ReleaseConfig config, const http::Client& client,
                   std::shared_ptr<platform::SelfInstaller> installer,
                   std::function<void()> restart);

    // Fails "obtaining the updater" on an empty endpoint or a key that does not parse. An
    // update only when the manifest's version is newer than the running one; no package for
    // this platform fails with a text that names "platforms".
    Result<std::optional<platform::Release>> check() override;
    // The size, both signatures and the signed comment's version and platform must match
    // before anything is installed; every signature failure's text says "signature".
    Status download_and_install(const platform::Release& release) override;
    [[noreturn]] void restart() override;

private:
    ReleaseConfig config_;
    const http::Client& client_;
    std::shared_ptr<platform::SelfInstaller> installer_;
    std::function<void()> restart_;
};

} // namespace brindlet::update
