/*
 * Registers the desktop commands in five groups, whose handlers carry the Call's named arguments
 * to the shell, to the platform services in the AppHandle or to the small helpers at the end. The
 * autostart, paths and opener services may be absent, so their handlers test the pointer first.
 * Queries then answer with a plain default, while actions answer with an error the user can see.
 */
#include "cmd/system.h"

#include "cmd/dispatch.h"
#include "platform/app_handle.h"
#include "platform/linux/desktop_entry.h"
#include "records/codec.h"
#include "shell/paste.h"
#include "shell/reminders.h"
#include "shell/toasts.h"
#include "shell/windows.h"
#include "util/cpu_arch.h"
#include "util/utf8.h"

#include <filesystem>
#include <fmt/format.h>
#include <sys/stat.h>

namespace brindlet::cmd {
namespace {

// Works byte by byte on A to Z and leaves other bytes alone, so multi-byte UTF-8 text passes
// through unchanged and the locale plays no part.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void register_autostart() {
    register_handler("get_autostart", [](const Call& call) -> Result<std::string> {
        auto* autostart = call.app().autostart.get();
        auto enabled = autostart ? autostart->is_enabled() : Result<bool>(fail("no autostart"));
        // A missing service and a failed query both read as false, so the caller gets a boolean in
        // either case and never an error.
        return json_bool(enabled && *enabled);
    });
    register_handler("set_autostart", [](const Call& call) -> Result<std::string> {
        auto* autostart = call.app().autostart.get();
        // Unlike the query above, a change that cannot be made has to be reported, or the switch
        // would seem to have worked.
        if (!autostart)
            return fail("Nepavyko pakeisti: autostart is not available");
        Status changed = call.boolean("enabled") ? autostart->enable() : autostart->disable();
        if (!changed)
            return fail(fmt::format("Nepavyko pakeisti: {}", changed.error()));
        return json_null();
    });
}

void register_files() {
    register_handler("save_pasted_file", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto path,
                            shell::save_pasted_file(call.str("name"), call.str("dataB64")));
        return json_string(path);
    });
    register_handler("file_sizes", [](const Call& call) -> Result<std::string> {
        return json_text(nlohmann::json(file_sizes(call.strings("paths"))));
    });
    register_handler("system_info",
                     [](const Call&) -> Result<std::string> { return json_string(system_info()); });
    register_handler("data_dir", [](const Call& call) -> Result<std::string> {
        auto* paths = call.app().paths.get();
        // The empty error text is never shown: the line below turns a missing service or a failed
        // lookup into an empty string.
        auto dir = paths ? paths->app_data_dir() : Result<std::filesystem::path>(fail(""));
        // Linux file names are plain bytes and need not be UTF-8, whereas JSON text must be, so
        // invalid bytes are replaced before the path is encoded.
        return json_string(dir ? utf8::replace_invalid(dir->string()) : std::string());
    });
    register_handler("open_link", [](const Call& call) -> Result<std::string> {
        const std::string& url = call.str("url");
        if (!link_allowed(url))
            return fail("Nepalaikoma nuoroda");
        if (!call.app().opener)
            return fail("no opener");
        return null_or(call.app().opener->open_url(url));
    });
}

void register_notifications() {
    register_handler("notify_text", [](const Call& call) -> Result<std::string> {
        return null_or(shell::show_toast(call.app(), call.str("title"), call.str("body")));
    });
    register_handler("test_notification", [](const Call& call) -> Result<std::string> {
        return null_or(shell::test_notification(call.app(), call.state()));
    });
    register_handler("open_notification_settings", [](const Call&) -> Result<std::string> {
        return null_or(shell::open_notification_settings());
    });
    register_handler("set_tray_unread", [](const Call& call) -> Result<std::string> {
        return null_or(
            shell::set_tray_unread(call.app(), call.count("count"), call.opt_str("label")));
    });
}

void register_reminders() {
    register_handler("reminders_list", [](const Call&) -> Result<std::string> {
        return records::write(shell::reminders().list());
    });
    register_handler("reminder_snooze", [](const Call& call) -> Result<std::string> {
        // No outcome of the snooze is passed on; the reply is null whatever the id was. Dismissing
        // and opening the calendar below answer the same way.
        shell::reminders().snooze(call.app(), call.str("id"), call.i64("minutes"));
        return json_null();
    });
    register_handler("reminder_dismiss", [](const Call& call) -> Result<std::string> {
        shell::reminders().dismiss(call.app(), call.str("id"));
        return json_null();
    });
    register_handler("reminder_open_calendar", [](const Call& call) -> Result<std::string> {
        shell::open_calendar_from_reminder(call.app(), call.i64("start"));
        return json_null();
    });
}

void register_windows_and_handler() {
    register_handler("open_window", [](const Call& call) -> Result<std::string> {
        return null_or(
            shell::open_window(call.app(), call.str("kind"), call.str("id"), call.str("title")));
    });
    register_handler("set_mailto_default", [](const Call&) -> Result<std::string> {
        return null_or(platform::linux_desktop::make_default_mail_handler());
    });
    // Whether we are the default mail program is not asked on this desktop either.
    register_handler("mailto_default",
                     [](const Call&) -> Result<std::string> { return json_null(); });
}

} // namespace

std::string system_info() {
    return fmt::format("linux ({})", util::kCpuArch);
}

// The result has the length and order of `paths`, with a repeated path measured again, so callers
// can pair the two by index. An unreadable file and an empty one both give 0. stat follows
// symbolic links, so a link reports its target's size, and a folder reports its own entry rather
// than its contents.
std::vector<std::uint64_t> file_sizes(const std::vector<std::string>& paths) {
    std::vector<std::uint64_t> sizes;
    for (const auto& path : paths) {
        struct stat st {};
        sizes.push_back(::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size)
                                                       : 0);
    }
    return sizes;
}

bool link_allowed(std::string_view url) {
    const std::string lower = lower_ascii(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
           lower.rfind("mailto:", 0) == 0;
}

void register_system_commands() {
    register_autostart();
    register_files();
    register_notifications();
    register_reminders();
    register_windows_and_handler();
}

} // namespace brindlet::cmd
