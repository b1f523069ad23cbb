/*
 * Finds a source folder, compares the version in its package.json with the running one, runs its
 * update script and watches it for newer versions. Two background threads report through
 * emit_all(): the one that waits for the script is detached and owns what it uses, while the
 * watcher borrows a FolderWatch and a Clock and is joined by its SourceWatch handle. The watcher
 * gets its answer from read_update_info(), the same function a direct check can call.
 */
#include "update/update_source.h"

#include "log/log.h"
#include "platform/folder_watch.h"
#include "platform/process.h"
#include "records/codec.h"
#include "shell/scratch.h"
#include "update/version.h"
#include "util/durable_file.h"
#include "util/utf8.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brindlet::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kScript = "Atnaujinti.sh";
constexpr std::string_view kBlank = " \t\n\r\f\v";

bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(kBlank);
    if (start == std::string_view::npos)
        return {};
    return std::string(text.substr(start, text.find_last_not_of(kBlank) - start + 1));
}

void emit_all(platform::AppHandle& app, std::string_view event, const std::string& payload) {
    if (app.windows)
        (void)app.windows->emit(event, payload, std::nullopt);
}

// Waits for the script and reports a failed run with the end of its log.
void update_failed_watch(platform::AppHandle app, platform::Child child, fs::path log) {
    if (child.wait() == 0)
        return;
    // Read only after the script has ended. An unreadable log gives an empty tail, and the failure
    // is still reported.
    const std::string text = durable::read_whole(log).value_or("");
    emit_all(app, "update-failed", records::write(last_lines(text, 12)));
}

} // namespace

std::optional<fs::path> find_update_source(std::string_view source_dir, std::string_view home,
                                           bool guess) {
    if (!source_dir.empty())
        return fs::path(source_dir);
    const fs::path home_dir(home);
    if (!guess || home.empty() || !home_dir.is_absolute())
        return std::nullopt;
    const fs::path build = home_dir / ".quendrel-build";
    if (has_package_json(build))
        return build;
    // Returned without a look at the disk; if the folder does not exist, read_update_info()
    // returns before it sets source_found.
    return home_dir / "Documents" / "vorlen-ai";
}

bool developer_update_build() {
#ifdef BRINDLET_DEVELOPER_UPDATE
    return true;
#else
    return false;
#endif
}

std::optional<fs::path> find_update_source(std::string_view source_dir) {
    const char* home = std::getenv("HOME");
    return find_update_source(source_dir, home ? home : "", developer_update_build());
}

bool has_package_json(const fs::path& folder) {
    return regular_file(folder / "package.json");
}

records::UpdateInfo read_update_info(std::string_view running,
                                     const std::optional<fs::path>& folder) {
    // Filled step by step: an early return leaves the later fields at their defaults, so a folder
    // whose version is not newer answers source_found without available.
    records::UpdateInfo info;
    info.current = std::string(running);
    if (!folder)
        return info;
    info.source_dir = utf8::replace_invalid(folder->string());
    const auto package = durable::read_whole(*folder / "package.json");
    if (!package)
        return info;
    info.source_found = true;
    // With exceptions off, broken JSON becomes a discarded value, which is_object() rejects. json
    // is const, so looking up a missing key would be undefined behaviour; contains() therefore has
    // to come before the lookup.
    const auto json = nlohmann::json::parse(*package, nullptr, false);
    if (!json.is_object() || !json.contains("version") || !json["version"].is_string())
        return info;
    const auto& version = json["version"].get_ref<const std::string&>();
    if (!is_newer_version(version, running))
        return info;
    info.available = version;
    info.notes =
        changelog_since(durable::read_whole(*folder / "CHANGELOG.md").value_or(""), running);
    return info;
}

Result<fs::path> update_log_path() {
    BRINDLET_TRY_ASSIGN(auto root, shell::scratch_root());
    return root / "Brindlet-atnaujinimas.log";
}

std::string last_lines(std::string_view log, std::size_t count) {
    if (log.ends_with('\n'))
        log.remove_suffix(1);
    // The views point into log and are copied only when joined. For "a\nb\nc\n" and a count of 2
    // the list is a, b, c, first is 1 and the result is "b\nc".
    std::vector<std::string_view> lines;
    while (true) {
        const auto end = log.find('\n');
        std::string_view line = log.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        log.remove_prefix(end + 1);
    }
    const std::size_t first = lines.size() > count ? lines.size() - count : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first)
            out.push_back('\n');
        out.append(lines[i]);
    }
    return utf8::replace_invalid(out);
}

Status run_update_script(platform::AppHandle app, const fs::path& folder, const ClientPair& client,
                         const fs::path& log) {
    // Checked before the log is opened, so a missing script leaves the previous run's log as it
    // was.
    const fs::path script = folder / kScript;
    if (!regular_file(script))
        return fail(fmt::format("Nerastas {}", utf8::replace_invalid(script.string())));
    // The error is not looked at; if the folder is still missing, the open below fails and that
    // error is reported.
    std::error_code ec;
    fs::create_directories(log.parent_path(), ec);
    // O_NOFOLLOW: a link planted at the log's name is refused, not written through.
    const int out =
        ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return fail(std::strerror(errno));
    // One open file for both streams: a second open would have its own offset.
    const int err = ::fcntl(out, F_DUPFD_CLOEXEC, 3);
    if (err < 0) {
        // Saved because close() may change errno.
        const int code = errno;
        ::close(out);
        return fail(std::strerror(code));
    }
    std::vector<std::pair<std::string, std::string>> env;
    // The pair is passed on only when both halves are non-blank; an id without a secret sets
    // neither variable.
    const std::string id = trimmed(client.id), secret = trimmed(client.secret);
    if (!id.empty() && !secret.empty())
        env = {{"BRINDLET_GOOGLE_CLIENT_ID", id}, {"BRINDLET_GOOGLE_CLIENT_SECRET", secret}};
    platform::SpawnSpec spec;
    spec.argv = {"/bin/bash", script.string()};
    spec.env = platform::merged_env(env);
    spec.cwd = folder;
    spec.stdio[1] = out;
    spec.stdio[2] = err;
    // This process closes its two descriptors whether or not the spawn worked, so the paths below
    // have none to release.
    auto child = platform::spawn(std::move(spec));
    ::close(out);
    ::close(err);
    if (!child)
        return fail(fmt::format("Nepavyko paleisti atnaujinimo: {}", child.error()));
    // The script has already been started here, so a watcher thread that cannot be created is
    // logged and the call still succeeds; only the failure report is lost.
    try {
        std::thread(update_failed_watch, std::move(app), std::move(*child), log).detach();
    } catch (const std::system_error& e) {
        applog::log_line("ERROR", fmt::format("update_failed_watch: {}", e.what()));
    }
    return {};
}

// The thread holds a reference to *watch, so the watch must outlive it. Living on the heap, the
// watch keeps its address when the SourceWatch is moved.
struct SourceWatch::Running {
    std::unique_ptr<platform::FolderWatch> watch;
    std::thread thread;
};

SourceWatch::SourceWatch() = default;
SourceWatch::SourceWatch(std::unique_ptr<Running> running) : running_(std::move(running)) {}
SourceWatch::SourceWatch(SourceWatch&&) noexcept = default;
// old takes the current watcher, then stops and joins it on leaving. A defaulted assignment would
// destroy a Running whose thread is still joinable, which ends the program through std::terminate.
SourceWatch& SourceWatch::operator=(SourceWatch&& other) noexcept {
    SourceWatch old(std::move(*this));
    running_ = std::move(other.running_);
    return *this;
}

SourceWatch::~SourceWatch() {
    if (!running_)
        return;
    // Stopping comes first: it ends the thread's wait in next(), and a join before it could block
    // for good.
    running_->watch->stop();
    if (running_->thread.joinable())
        running_->thread.join();
}

// clock is captured by reference and must outlive the returned handle.
SourceWatch watch_update_source(platform::AppHandle app, std::string version,
                                std::optional<fs::path> folder, Clock& clock) {
    if (!folder)
        return {};
    auto watch = platform::watch_folder(*folder);
    if (!watch)
        return {};
    auto running = std::make_unique<SourceWatch::Running>();
    running->watch = std::move(*watch);
    platform::FolderWatch& changes = *running->watch;
    try {
        running->thread = std::thread([app = std::move(app), version = std::move(version),
                                       folder = std::move(*folder), &changes, &clock]() mutable {
            std::optional<std::string> announced;
            while (auto name = changes.next()) {
                if (*name != "package.json")
                    continue;
                clock.sleep_for(std::chrono::seconds(2));
                changes.drain();
                auto info = read_update_info(version, folder);
                // Comparing with the last announced version keeps repeated saves quiet: two saves
                // of "1.4.0" announce it once.
                if (!info.available || info.available == announced)
                    continue;
                announced = info.available;
                emit_all(app, "update-available", records::write(info));
            }
        });
    } catch (const std::system_error& e) {
        applog::log_line("ERROR", fmt::format("update_source_watch: {}", e.what()));
        return {};
    }
    return SourceWatch(std::move(running));
}

} // namespace brindlet::update
