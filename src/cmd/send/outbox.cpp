/*
 * Gives attachments of a waiting send a life of their own on disk: scratch files are copied into
 * <account>/<hex> folders of the outbox, and the input is rewritten to name the copies. Those
 * paths are the only link between a send and its folders, so release and sweep both work back from
 * path to folder through held_folder. Holding succeeds or fails as a whole, while a failed removal
 * is only logged.
 */
#include "cmd/send/outbox.h"

#include "cmd/attachments/files.h"
#include "cmd/attachments/guard.h"
#include "log/log.h"
#include "shell/scratch.h"
#include "state/app_state.h"

#include <chrono>
#include <fmt/format.h>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sodium.h>

namespace brindlet::cmd::send {
namespace {

namespace fs = std::filesystem;

// Two digits per byte keep the length fixed: 0x0a gives "0a", and eight bytes give 16 characters.
std::string random_hex() {
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    std::string out;
    for (unsigned char byte : bytes)
        out += fmt::format("{:02x}", byte);
    return out;
}

// Compares whole path components, so /tmp/ab is not inside /tmp/a; the folder itself counts as
// inside.
bool inside(const fs::path& path, const fs::path& folder) {
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The <account>/<hex> folder of an outbox path, empty for any other path.
fs::path held_folder(const fs::path& outbox, const fs::path& path) {
    fs::path relative = path.lexically_normal().lexically_relative(outbox);
    auto part = relative.begin();
    // For "acc/1f/a.pdf" this yields <outbox>/acc/1f, while "acc/a.pdf" has two parts and is
    // refused. The test is purely lexical, so it also works once the file is gone.
    if (relative.empty() || *part == ".." || std::distance(relative.begin(), relative.end()) != 3)
        return {};
    return outbox / *part / *std::next(part);
}

void remove_logged(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec)
        applog::log_line("ERROR", fmt::format("Siuntimas: {}: {}", folder.string(), ec.message()));
}

} // namespace

Result<records::SendInput> hold_attachments(state::AppState& state, const std::string& account_id,
                                            records::SendInput input) {
    auto scratch = shell::scratch_root();
    std::vector<fs::path> made;
    auto copy_one = [&](std::string& path) -> Status {
        BRINDLET_TRY_ASSIGN(auto file, attachments::attach_path_guard(state, path));
        // The guard has run by now even for files outside the scratch root; those keep the path
        // they came with.
        if (!scratch || !inside(file.path, fs::weakly_canonical(*scratch)))
            return {};
        BRINDLET_TRY_ASSIGN(std::string bytes, attachments::read_guarded(file));
        // One folder per file, so two scratch files of one name never meet.
        const fs::path folder = attachments::outbox_root(state) / account_id / random_hex();
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return fail(ec.message());
        // Noted before the write, so a copy that fails halfway is cleaned up too.
        made.push_back(folder);
        const fs::path copy = folder / file.path.filename();
        BRINDLET_TRY(attachments::write_private_file(copy, bytes));
        path = copy.string();
        return {};
    };
    for (std::string& path : input.attachments) {
        // One bad path undoes the copies made for the paths before it.
        if (Status held = copy_one(path); !held) {
            for (const fs::path& folder : made)
                remove_logged(folder);
            return std::move(held).take_error();
        }
    }
    return input;
}

void release_outbox(state::AppState& state, const records::SendInput& input) {
    const fs::path outbox = attachments::outbox_root(state);
    std::set<fs::path> folders;
    for (const std::string& path : input.attachments)
        if (fs::path folder = held_folder(outbox, path); !folder.empty())
            folders.insert(folder);
    for (const fs::path& folder : folders)
        remove_logged(folder);
}

void sweep_outbox(state::AppState& state, const std::string& account_id,
                  const std::vector<records::ScheduledItem>& rows, std::int64_t now_ms) {
    const fs::path outbox = attachments::outbox_root(state);
    std::error_code ec;
    if (!fs::is_directory(outbox, ec))
        return;
    std::set<std::string> listed;
    {
        // The lock covers only the copying of the ids; the disk work below runs without it.
        std::shared_lock lock(state.store_lock);
        for (const Account& account : state.store.accounts)
            listed.insert(account.id);
    }
    for (const auto& entry : fs::directory_iterator(outbox, ec)) {
        const std::string name = entry.path().filename().string();
        if (!listed.count(name))
            remove_logged(entry.path());
    }
    std::set<fs::path> named;
    for (const records::ScheduledItem& row : rows)
        if (auto input = records::send_input_from_text(row.payload))
            for (const std::string& path : input->attachments)
                if (fs::path folder = held_folder(outbox, path); !folder.empty())
                    named.insert(folder);
    const auto week = std::chrono::hours(24 * 7);
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms));
    // With an error code, a missing account folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(outbox / account_id, ec)) {
        // Entries are built from the same outbox and account parts as held_folder's result, so the
        // paths compare equal.
        if (named.count(entry.path()))
            continue;
        // A folder whose time cannot be read is kept.
        auto written = entry.last_write_time(ec);
        if (ec)
            continue;
        // The file clock may count from another epoch, so the time is converted before the
        // subtraction. Exactly seven days old still stays.
        auto at = std::chrono::file_clock::to_sys(written);
        if (now - at > week)
            remove_logged(entry.path());
    }
}

} // namespace brindlet::cmd::send
