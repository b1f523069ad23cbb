/*
 * Keeps a map of named secrets in one file, sealed as a whole by the protector. An operation on
 * the map takes the lock, asks for the path, reads through read_and_migrate, edits the returned
 * map and hands the same object to write_file, whose choices rest on the state that read recorded.
 * A removed key leaves a marker entry behind, so internal "__" entries live beside the secrets.
 * The private readers and the writer take no lock themselves and rely on the caller holding it.
 */
#include "secrets/secret_store.h"

#include "log/log.h"
#include "secrets/posix_file.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/durable_file.h"
#include "util/text.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace brindlet::secrets {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "DPAPI1:";
constexpr std::string_view kMarker = "__migrated__";
constexpr std::size_t kReadLimit = 64u << 20;

using SecretMap = std::map<std::string, std::string, std::less<>>;

// What the last read found; it decides what a later write may do with the file.
enum class FileState {
    missing,         // no slot, no file, or a blank one
    readable,        // parsed; plain form or sealed
    unreadable,      // not a regular file: left for the write to fail on
    key_unavailable, // sealed, and no key can be had now
    corrupt,         // a regular file that does not read: moved aside by the next write
};

// Sits in the same folder as the target, so the final rename stays within one file system:
// "secrets.json" gives "secrets.json.tmp".
fs::path tmp_path(const fs::path& path) {
    fs::path tmp = path;
    tmp.replace_extension(".json.tmp");
    return tmp;
}

// All or nothing: {"a":"x","b":1} is refused whole, because keeping only "a" would let the next
// write lose "b" silently.
std::optional<SecretMap> parse_map(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    SecretMap map;
    for (auto& [key, v] : value.items()) {
        if (!v.is_string())
            return std::nullopt;
        map.emplace(key, v.get<std::string>());
    }
    return map;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::int64_t epoch_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// "imap_password:a" gives "__migrated__imap_password:a"; the leading "__" is what makes
// clear_secrets and drop_unused pass over markers.
std::string marker_for(std::string_view key) {
    return std::string(kMarker).append(key);
}

// Deleting has no caller to tell: the secret stays, and the log says so (never which one).
void log_if_failed(std::string_view what, const Status& written) {
    if (!written)
        applog::log_line("ERROR", fmt::format("secrets {}: {}", what, written.error()));
}

} // namespace

// The outcome of one read, carried on to write_file. Callers change only `map`; `state` and
// `sealed` must stay as read, since they decide whether a write is refused, moves the old file
// aside or may create a key.
struct SecretStore::Loaded {
    SecretMap map;
    FileState state = FileState::missing;
    bool sealed = false; // the file on disk starts with "DPAPI1:"
};

SecretStore::SecretStore(PathSource path, std::shared_ptr<Protector> protector)
    : path_source_(std::move(path)), protector_(std::move(protector)) {}

SecretStore::Loaded SecretStore::read_file(const fs::path* path) const {
    Loaded out;
    if (!path)
        return out;
    UniqueFd fd(open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // ENOENT covers a missing folder as well as a missing file. Any other failure to open may
        // hide an existing file, so it must not count as missing, which would let get_secret
        // write.
        out.state = errno == ENOENT ? FileState::missing : FileState::unreadable;
        return out;
    }
    struct stat st {};
    // A folder can be opened read-only too, so the kind is checked, and on the open descriptor, so
    // that it describes the very file that is read.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.state = FileState::unreadable;
        return out;
    }
    auto content = read_all(fd.get(), kReadLimit);
    if (!content) {
        out.state = FileState::corrupt;
        return out;
    }
    std::string_view text = *content;
    // An empty or whitespace-only file holds nothing worth setting aside, so it keeps the default
    // state, missing.
    if (blank(text))
        return out;
    // Set ahead of the steps below, so that each early return reports corrupt unless it has a more
    // exact state to give.
    out.state = FileState::corrupt;
    std::string plain;
    if (text.starts_with(kPrefix)) {
        out.sealed = true;
        // Trimming comes first so that a newline after the Base64 text does not fail the strict
        // decoding.
        auto sealed = base64::decode_strict(text::trim(text.substr(kPrefix.size())));
        if (!sealed)
            return out;
        auto opened = protector_->unprotect(*sealed);
        if (auto* err = std::get_if<UnprotectError>(&opened)) {
            // Only this error means the content may still be good and must be kept; the others
            // leave the state at corrupt.
            if (*err == UnprotectError::key_unavailable)
                out.state = FileState::key_unavailable;
            return out;
        }
        plain = std::get<std::string>(std::move(opened));
        text = plain;
    }
    // `text` views `plain` or `content`, so parsing, which copies the strings, must come before
    // both are wiped. The wiping comes before the result is checked, so a failed parse clears them
    // too.
    auto map = parse_map(text);
    sodium_memzero(plain.data(), plain.size());
    sodium_memzero(content->data(), content->size());
    if (!map)
        return out;
    out.map = std::move(*map);
    out.state = FileState::readable;
    return out;
}

SecretStore::Loaded SecretStore::read_and_migrate(const fs::path* path) const {
    Loaded loaded = read_file(path);
    if (loaded.state != FileState::readable || loaded.sealed || loaded.map.empty())
        return loaded;
    // Re-read before sealing a plain file, in case another process sealed it meanwhile.
    Loaded again = read_file(path);
    // If sealing fails, the map is still returned with `sealed` false: the caller can go on, and
    // the next operation tries the migration again.
    if (again.state == FileState::readable && !again.sealed && write_file(path, again).ok())
        again.sealed = true;
    return again;
}

// The key that sealed the file may sit in a keyring that cannot be asked now.
constexpr const char* kKeyUnavailable = "Nepavyko užšifruoti raktų (Secret Service raktinė "
                                        "nepasiekiama arba užrakinta; išsaugoti raktai nepaliesti)";

Status SecretStore::write_file(const fs::path* path, const Loaded& loaded) const {
    if (!path)
        return fail("Slaptų duomenų failas neinicializuotas");
    // Refused before anything is touched: the map is empty in this state, and writing it would
    // replace secrets that may open again later.
    if (loaded.state == FileState::key_unavailable)
        return fail(kKeyUnavailable);
    std::string text;
    // dump throws when a key or value is not valid UTF-8; that becomes an ordinary failure with
    // the file unchanged.
    try {
        text = nlohmann::json(loaded.map).dump(2);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    // A corrupt file is set aside below, so no older key can open anything any more.
    auto sealed = protector_->protect(
        text, KeyPolicy{.may_create = !loaded.sealed || loaded.state == FileState::corrupt});
    // Wiped before the result is looked at, so the clear text goes on failure as well.
    sodium_memzero(text.data(), text.size());
    if (!sealed)
        return fail(fmt::format("Nepavyko užšifruoti raktų ({})", sealed.error()));
    std::string content = std::string(kPrefix) + base64::encode(*sealed);
    // Done only after sealing has worked, so a failure to seal leaves the corrupt file where it
    // was. The time in the name, as in "secrets.json.bad-1700000000000", keeps earlier copies
    // apart.
    if (loaded.state == FileState::corrupt) {
        fs::path aside = *path;
        aside += fmt::format(".bad-{}", epoch_ms());
        if (std::rename(path->c_str(), aside.c_str()) != 0)
            return fail(fmt::format("Nepavyko išsaugoti raktų: {}", os_error_text(errno)));
        applog::log_line("ERROR", fmt::format("Sugadintas raktų failas perkeltas į {}",
                                              aside.filename().string()));
    }
    // The full content is written under the temporary name first and takes the real name last, so
    // a write that stops halfway does not leave a half-written "secrets.json".
    const fs::path tmp = tmp_path(*path);
    BRINDLET_TRY(durable::write_synced(tmp, content, 0600));
    if (auto renamed = durable::rename_synced(tmp, *path); !renamed)
        return fail(fmt::format("Nepavyko išsaugoti raktų: {}", renamed.error()));
    return {};
}

std::optional<std::string> SecretStore::get_secret(std::string_view key) {
    std::lock_guard guard(lock_);
    const fs::path* path = path_source_();
    Loaded loaded = read_and_migrate(path);
    // The value is looked up before the marker, because set_secrets leaves an old marker in place
    // and a secret stored again after a deletion must be found.
    if (auto it = loaded.map.find(key); it != loaded.map.end()) {
        if (it->second.empty())
            return std::nullopt;
        return it->second;
    }
    const std::string marker = marker_for(key);
    if (loaded.map.contains(marker))
        return std::nullopt;
    // Older versions kept per-key entries that hold nothing here; only the marker is due. A file
    // that could not be read is never written by a read.
    if (loaded.state == FileState::missing || loaded.state == FileState::readable) {
        // The first miss for a key rewrites the file once; later ones stop at the marker above. A
        // failed write is ignored, as the answer is the same without it.
        loaded.map.emplace(marker, "1");
        (void)write_file(path, loaded);
    }
    return std::nullopt;
}

// Takes no lock here: set_secrets locks, and std::mutex cannot be locked twice by one thread.
Status SecretStore::set_secret(std::string_view key, std::string_view value) {
    return set_secrets({{std::string(key), std::string(value)}});
}

// When a key appears twice in `values`, the later value wins. An empty list still rewrites the
// file.
Status SecretStore::set_secrets(const std::vector<std::pair<std::string, std::string>>& values) {
    std::lock_guard guard(lock_);
    const fs::path* path = path_source_();
    Loaded loaded = read_and_migrate(path);
    for (const auto& [key, value] : values)
        loaded.map.insert_or_assign(key, value);
    return write_file(path, loaded);
}

void SecretStore::delete_secret(std::string_view key) {
    std::lock_guard guard(lock_);
    const fs::path* path = path_source_();
    Loaded loaded = read_and_migrate(path);
    if (auto it = loaded.map.find(key); it != loaded.map.end())
        loaded.map.erase(it);
    // Written even when the key was not in the map, so a later get_secret for it returns at the
    // marker.
    loaded.map.insert_or_assign(marker_for(key), "1");
    log_if_failed("delete", write_file(path, loaded));
}

Status SecretStore::clear_secrets() {
    std::lock_guard guard(lock_);
    const fs::path* path = path_source_();
    Loaded loaded = read_and_migrate(path);
    SecretMap kept;
    for (auto& [key, value] : loaded.map) {
        if (key.starts_with("__"))
            kept.insert_or_assign(key, value);
        else
            kept.insert_or_assign(marker_for(key), "1");
    }
    // With a corrupt file the map is empty here, and the write sets that file aside and starts a
    // new one holding no entries.
    loaded.map = std::move(kept);
    Status written = write_file(path, loaded);
    log_if_failed("clear", written);
    return written;
}

void SecretStore::drop_unused(const std::function<bool(std::string_view key)>& unused) {
    std::lock_guard guard(lock_);
    const fs::path* path = path_source_();
    Loaded loaded = read_and_migrate(path);
    // The names are copied out first, because erasing during the loop would invalidate its
    // iterator and the key it refers to.
    std::vector<std::string> dropped;
    for (const auto& [key, value] : loaded.map)
        if (!key.starts_with("__") && unused(key))
            dropped.push_back(key);
    // A file that did not read gives an empty map and ends here, before any write could move it
    // aside.
    if (dropped.empty())
        return;
    for (const std::string& key : dropped) {
        loaded.map.erase(key);
        loaded.map.insert_or_assign(marker_for(key), "1");
    }
    applog::log_line("INFO", fmt::format("Pašalinti nenaudojami raktai: {}", dropped.size()));
    log_if_failed("drop unused", write_file(path, loaded));
}

void SecretStore::repair_key() {
    std::lock_guard guard(lock_);
    // The callback reads the file when the protector asks, under the lock taken above, and answers
    // true only for a sealed file that did not open. A missing or plain file gives false.
    protector_->repair([this] {
        const Loaded loaded = read_file(path_source_());
        return loaded.sealed && loaded.state != FileState::readable;
    });
}

SecretStore& process_secrets() {
    // Built on the first call, once even with several threads. The lambda asks the slot anew for
    // each operation, so the path may be set after the store exists.
    static SecretStore store([] { return state::secrets_path_slot().get(); },
                             make_user_protector());
    return store;
}

// account_id_of undoes this mapping, so the two must change together. An account "work" gives
// "google_refresh_token:work", but Gmail's "main" has no suffix.
std::string secret_key_for(const Account& account) {
    if (account.kind == AccountKind::gmail)
        return account.id == "main" ? "google_refresh_token" : "google_refresh_token:" + account.id;
    if (account.imap && account.imap->oauth == "microsoft")
        return "ms_refresh_token:" + account.id;
    return "imap_password:" + account.id;
}

std::optional<std::string> account_id_of(std::string_view key) {
    if (key == "google_refresh_token")
        return std::string("main");
    // The size check rejects a bare prefix such as "imap_password:", which would give an empty id.
    for (std::string_view prefix : {"google_refresh_token:", "ms_refresh_token:", "imap_password:"})
        if (key.starts_with(prefix) && key.size() > prefix.size())
            return std::string(key.substr(prefix.size()));
    return std::nullopt;
}

} // namespace brindlet::secrets
