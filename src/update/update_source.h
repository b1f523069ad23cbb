// The developer source folder that takes the release server's place on a developer machine:
// its version check, its update script and the watcher that announces a newer version.
#pragma once

#include "platform/app_handle.h"
#include "records/results.h"
#include "util/result.h"
#include "util/runtime.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::update {

// The `source_dir` setting when set, taken as it is. Otherwise, only when `guess` (the
// developer build's switch) is on and `home` is absolute: home/.quendrel-build when it holds
// a regular package.json, else home/Documents/vorlen-ai. Otherwise none.
std::optional<std::filesystem::path> find_update_source(std::string_view source_dir,
                                                        std::string_view home, bool guess);

// The developer build's switch, and find_update_source with HOME and that switch.
bool developer_update_build();
std::optional<std::filesystem::path> find_update_source(std::string_view source_dir);

// The folder's answer to the check: `source_found` when its package.json reads; `available`
// when its text "version" is newer than `running`, with the newer sections of CHANGELOG.md.
records::UpdateInfo read_update_info(std::string_view running,
                                     const std::optional<std::filesystem::path>& folder);

// True when the folder holds a regular file "package.json".
bool has_package_json(const std::filesystem::path& folder);

// "Brindlet-atnaujinimas.log" in the private scratch root.
Result<std::filesystem::path> update_log_path();

struct ClientPair {
    std::string id;
    std::string secret;
};

// Runs "Atnaujinti.sh" with /bin/bash in the folder, its output (both streams) into the
// emptied log, and reports a failed run as "update-failed" with the log's last 12 lines.
// Fails with the system's text when the log cannot be made, "Nepavyko paleisti atnaujinimo:
// {}" when the script cannot start, and "Nerastas <folder>/Atnaujinti.sh" without one.
Status run_update_script(platform::AppHandle app, const std::filesystem::path& folder,
                         const ClientPair& client, const std::filesystem::path& log);

// The last `count` lines of a log (a line-ending "\r" dropped, a final "\n" making no empty
// line), joined with "\n"; invalid UTF-8 becomes U+FFFD.
std::string last_lines(std::string_view log, std::size_t count);

// The watcher thread of the source folder; dropping the handle stops and joins it.
class SourceWatch {
public:
    SourceWatch();
    ~SourceWatch();
    SourceWatch(SourceWatch&&) noexcept;
    SourceWatch& operator=(SourceWatch&&) noexcept;

    struct Running;

private:
    explicit SourceWatch(std::unique_ptr<Running> running);
    std::unique_ptr<Running> running_;
    friend SourceWatch watch_update_source(platform::AppHandle, std::string,
                                           std::optional<std::filesystem::path>, Clock&);
};

// Announces "update-available" (an UpdateInfo) when package.json changes to a version newer
// than `version` and than the last one announced: after a change it waits 2 s on `clock`,
// drops what queued meanwhile and reads once. Without a folder, or one that cannot be
// watched, nothing runs.
SourceWatch watch_update_source(platform::AppHandle app, std::string version,
                                std::optional<std::filesystem::path> folder, Clock& clock);

} // namespace brindlet::update
