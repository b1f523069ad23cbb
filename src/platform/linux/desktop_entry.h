// The program's desktop entries: the one that makes it a handler of its URL schemes,
// and the autostart entry.
#pragma once

#include "platform/services.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::platform::linux_desktop {

inline constexpr std::string_view kDesktopFile = "brindlet.desktop";

// The Exec value for one program and its arguments (each quoted; `"` `` ` `` `$` `\`
// escaped inside the quotes, "%" doubled), before the key-file escaping.
std::string exec_line(const std::filesystem::path& program, const std::vector<std::string>& args);

// The text of the scheme handler entry: Exec="<exe>" %u, MimeType mailto and brindlet.
std::string handler_entry(const std::filesystem::path& program, std::string_view icon);

// The path of the running executable.
Result<std::filesystem::path> current_executable();

// Writes $XDG_DATA_HOME/applications/brindlet.desktop (temp + rename) and refreshes the
// folder's mimeinfo.cache with update-desktop-database.
Status register_scheme_handler(const std::filesystem::path& program,
                               const std::filesystem::path& data_home, std::string_view icon);

// xdg-mime default brindlet.desktop x-scheme-handler/mailto; the error is the spawn
// error or what the tool wrote to stderr.
Status make_default_mail_handler();

// $XDG_CONFIG_HOME/autostart/brindlet.desktop, launching the program with its arguments.
class XdgAutostart final : public Autostart {
public:
    XdgAutostart(std::filesystem::path program, std::vector<std::string> args);
    Result<bool> is_enabled() override;
    Status enable() override;
    Status disable() override;

private:
    Result<std::filesystem::path> entry_path() const;
    std::filesystem::path program_;
    std::vector<std::string> args_;
};

// Writes text to path through a sibling temporary file and a rename.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

} // namespace brindlet::platform::linux_desktop
