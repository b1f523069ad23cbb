/*
 * Builds desktop-entry texts for the program, puts them on disk and runs the desktop tools that
 * register it for its URL schemes. Both kinds of entry come from entry_text, which gets the quoted
 * command from exec_line and leaves the key-file escaping to GLib. The text then goes through
 * write_file_atomically, which also creates the target folder. Registration belongs before
 * make_default_mail_handler, which hands xdg-mime just the name of the file. The autostart entry
 * is a separate file of the same name, and its presence and Hidden key are the on/off state.
 */
#include "platform/linux/desktop_entry.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

namespace brindlet::platform::linux_desktop {
namespace {

// Quotes only an argument that holds a character the desktop-entry format reserves: xdg-mime
// takes the first word of Exec as the program, quotes and all, so a quoted plain path makes it
// skip our entry.
bool needs_quotes(std::string_view arg) {
    // An empty argument needs quotes as well, or it would vanish between two spaces.
    return arg.empty() || arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

std::string quoted_arg(std::string_view arg) {
    if (!needs_quotes(arg)) {
        std::string out;
        // Unquoted text still needs its percent signs doubled, because a single one starts a field
        // code: 50% becomes 50%%.
        for (char c : arg)
            out += c == '%' ? std::string("%%") : std::string(1, c);
        return out;
    }
    std::string out = "\"";
    for (char c : arg) {
        // These four characters stay special inside double quotes, so they get a backslash: /a
        // b/$x becomes "/a b/\$x".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return out + "\"";
}

struct KeyFile {
    GKeyFile* file = g_key_file_new();
    ~KeyFile() { g_key_file_free(file); }
    void set(const char* key, std::string_view value) {
        // GLib escapes the value on top of quoted_arg, so one backslash in an argument is two
        // after quoting and four in the file.
        g_key_file_set_string(file, "Desktop Entry", key, std::string(value).c_str());
    }
    std::string text() const {
        gsize length = 0;
        gchar* data = g_key_file_to_data(file, &length, nullptr);
        std::string out(data ? data : "", length);
        g_free(data);
        return out;
    }
};

std::string entry_text(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::string_view icon, bool scheme_handler) {
    KeyFile entry;
    entry.set("Type", "Application");
    entry.set("Name", "Brindlet");
    entry.set("Comment", "Lokali el. pašto programa su Gmail ir AI");
    // The %u is added after quoting, since quoted_arg would double its percent sign and the
    // launcher would no longer put the URL there.
    entry.set("Exec", exec_line(program, args) + (scheme_handler ? " %u" : ""));
    if (!icon.empty())
        entry.set("Icon", icon);
    entry.set("Terminal", "false");
    entry.set("Categories", "Network;Email;");
    if (scheme_handler)
        entry.set("MimeType", "x-scheme-handler/mailto;x-scheme-handler/brindlet;");
    return entry.text();
}

} // namespace

std::string exec_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::string line = quoted_arg(program.string());
    for (const auto& arg : args)
        line += " " + quoted_arg(arg);
    return line;
}

std::string handler_entry(const std::filesystem::path& program, std::string_view icon) {
    return entry_text(program, {}, icon, true);
}

Result<std::filesystem::path> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail(ec.message());
    return path;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return fail(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // The process id keeps two running processes off the same name, as in
    // brindlet.desktop.4242.tmp.
    auto temp = path;
    temp += fmt::format(".{}.tmp", ::getpid());
    // O_TRUNC clears what an earlier process with the same id may have left, and O_NOFOLLOW makes
    // the open fail if the name is a symbolic link.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail(fmt::format("{}: {}", temp.string(), std::strerror(errno)));
    // A short write counts as failure, so a cut-off text does not replace the target. The result
    // of close counts too, because some file systems report a write error that late.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail(fmt::format("{}: {}", path.string(), reason));
    }
    return {};
}

Status register_scheme_handler(const std::filesystem::path& program,
                               const std::filesystem::path& data_home, std::string_view icon) {
    const auto folder = data_home / "applications";
    BRINDLET_TRY(
        write_file_atomically(folder / std::string(kDesktopFile), handler_entry(program, icon)));
    BRINDLET_TRY_ASSIGN(auto ran, run_process({{"update-desktop-database", folder.string()},
                                               {},
                                               std::nullopt,
                                               std::nullopt,
                                               std::chrono::milliseconds(20'000)}));
    if (ran.exit_code != 0)
        return fail(ran.err);
    return {};
}

Status make_default_mail_handler() {
    BRINDLET_TRY_ASSIGN(auto ran, run_process({{"xdg-mime", "default", std::string(kDesktopFile),
                                                "x-scheme-handler/mailto"},
                                               {},
                                               std::nullopt,
                                               std::nullopt,
                                               std::chrono::milliseconds(20'000)}));
    // Text on stderr is a failure even when the exit code is 0. A tool that fails silently gets a
    // message made from its exit code.
    if (ran.exit_code != 0 || !ran.err.empty())
        return fail(ran.err.empty() ? fmt::format("xdg-mime: exit {}", ran.exit_code) : ran.err);
    return {};
}

XdgAutostart::XdgAutostart(std::filesystem::path program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {}

Result<std::filesystem::path> XdgAutostart::entry_path() const {
    BRINDLET_TRY_ASSIGN(auto folders, user_folders());
    return folders.config_home / "autostart" / std::string(kDesktopFile);
}

Result<bool> XdgAutostart::is_enabled() {
    BRINDLET_TRY_ASSIGN(auto path, entry_path());
    KeyFile entry;
    // An entry that cannot be read does not start the program either.
    if (!g_key_file_load_from_file(entry.file, path.c_str(), G_KEY_FILE_NONE, nullptr))
        return false;
    // GLib gives false for a missing or malformed key, so an entry without Hidden counts as
    // enabled.
    gboolean hidden = g_key_file_get_boolean(entry.file, "Desktop Entry", "Hidden", nullptr);
    return !hidden;
}

Status XdgAutostart::enable() {
    BRINDLET_TRY_ASSIGN(auto path, entry_path());
    // The whole file is replaced, so a Hidden key set in the old entry goes with it.
    return write_file_atomically(path, entry_text(program_, args_, "", false));
}

Status XdgAutostart::disable() {
    BRINDLET_TRY_ASSIGN(auto path, entry_path());
    // A missing file is already the wanted state, so disabling twice succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return {};
}

} // namespace brindlet::platform::linux_desktop
