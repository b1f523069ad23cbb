/*
 * Builds the search path for the command-line tools from an environment lookup passed in by the
 * caller, so the same rules serve the process environment and any other. PATH folders go in before
 * the per-user ones and therefore win when a tool is in both. The process-wide result is computed
 * on first use and kept, so later changes to the environment do not show in it.
 */
#include "shell/cli_path.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace brindlet::shell {
namespace {

std::optional<std::string> unicode_env(const EnvLookup& env, std::string_view name) {
    auto value = env(name);
    if (!value || !utf8::is_valid(*value))
        return std::nullopt;
    return value;
}

std::optional<std::string> process_env(std::string_view name) {
    // The view need not end in a null character, which getenv requires, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

std::filesystem::path home_dir(const EnvLookup& env) {
    if (auto home = unicode_env(env, "HOME"))
        return *home;
    if (auto profile = unicode_env(env, "USERPROFILE"))
        return *profile;
    return {};
}

std::string compute_ai_cli_search_path(const EnvLookup& env) {
    std::vector<std::filesystem::path> folders;
    if (auto path = env("PATH")) {
        std::string_view rest = *path;
        // Empty parts are kept at this stage: "/usr/bin::/bin" gives three folders, and the empty
        // one is dropped below.
        while (true) {
            auto colon = rest.find(':');
            folders.emplace_back(std::string(rest.substr(0, colon)));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    // With no home these become relative, such as ".local/bin", and the absolute-path check
    // removes them.
    const std::filesystem::path home = home_dir(env);
    folders.push_back(home / ".local" / "bin");
    folders.push_back(home / ".claude" / "local");
    folders.push_back(home / ".codex" / "bin");
    folders.push_back(home / ".npm-global" / "bin");
    if (auto appdata = unicode_env(env, "APPDATA"))
        folders.push_back(std::filesystem::path(*appdata) / "npm");

    std::vector<std::filesystem::path> kept;
    for (auto& folder : folders) {
        if (folder.empty() || !folder.is_absolute())
            continue;
        // The first occurrence stays, so PATH order is preserved.
        if (std::find(kept.begin(), kept.end(), folder) == kept.end())
            kept.push_back(std::move(folder));
    }
    std::string joined;
    for (const auto& folder : kept) {
        const std::string text = folder.string();
        // Parts of PATH were split at ":", so only a home or APPDATA folder can cause this.
        if (text.find(':') != std::string::npos)
            return {};
        if (!joined.empty())
            joined += ':';
        joined += text;
    }
    return utf8::replace_invalid(joined);
}

const std::string& ai_cli_search_path() {
    static const std::string path = compute_ai_cli_search_path(process_env);
    return path;
}

} // namespace brindlet::shell
