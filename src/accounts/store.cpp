/*
 * Keeps the list of mail accounts in one JSON file inside the data directory. Loading passes
 * through two stages: the file is read and parsed, then the result is repaired so that a main
 * account exists and the active id names a listed account. Saving goes to a temporary file first
 * and then renames it over the real one. New ids are chosen against both the list and the database
 * files on disk, since the database file name is derived from the id.
 */
#include "accounts/store.h"

#include "log/log.h"
#include "util/durable_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

namespace brindlet::accounts {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "accounts.json";

Account default_main() {
    Account main;
    main.id = kMainId;
    main.kind = AccountKind::gmail;
    main.db_file = kMainDbFile;
    return main;
}

std::int64_t epoch_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A file that exists but does not read is kept for the user instead of being overwritten.
void move_aside(const fs::path& file, const std::string& why) {
    fs::path aside = file;
    aside += fmt::format(".bad-{}", epoch_ms());
    if (std::rename(file.c_str(), aside.c_str()) == 0)
        applog::log_line("ERROR", fmt::format("accounts.json neįskaitomas ({}), perkeltas į {}",
                                              why, aside.filename().string()));
    else
        applog::log_line("ERROR", fmt::format("accounts.json neįskaitomas ({})", why));
}

// The early returns leave intact at false; only a file that parsed sets it to true.
LoadedStore read_or_empty(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        move_aside(file, "skaitymo klaida");
        return {};
    }
    auto store = read_store_json(text.str());
    if (!store) {
        move_aside(file, store.error());
        return {};
    }
    return {std::move(store).value(), true};
}

bool has_id(const Store& store, std::string_view id) {
    return std::any_of(store.accounts.begin(), store.accounts.end(),
                       [&](const Account& a) { return a.id == id; });
}

} // namespace

LoadedStore read_store(const fs::path& data_dir) {
    LoadedStore loaded = read_or_empty(data_dir / kFileName);
    // The main account must be added before the active id is checked, because the fallback is
    // kMainId. These repairs leave intact unchanged.
    Store& store = loaded.store;
    if (!has_id(store, kMainId))
        store.accounts.insert(store.accounts.begin(), default_main());
    if (!has_id(store, store.active))
        store.active = kMainId;
    return loaded;
}

Store load_store(const fs::path& data_dir) {
    return read_store(data_dir).store;
}

Status save_store(const Store& store, const fs::path& data_dir) {
    const fs::path file = data_dir / kFileName;
    fs::path tmp = file;
    tmp.replace_extension(".json.tmp");
    // If this write fails, the function returns before the rename and the existing accounts file
    // stays as it was.
    BRINDLET_TRY(durable::write_synced(tmp, write_store_json(store), 0600));
    return durable::rename_synced(tmp, file);
}

std::string next_account_id(const Store& store, const fs::path& data_dir) {
    // Counting starts at the list size: with main and a1 stored, a2 is tried first.
    for (std::size_t n = store.accounts.size();; ++n) {
        std::string id = fmt::format("a{}", n);
        std::error_code ec;
        // An orphaned database of a removed account must not be adopted by a new one.
        if (!has_id(store, id) && !fs::exists(data_dir / account_db_file(id), ec))
            return id;
    }
}

std::string account_db_file(std::string_view id) {
    return fmt::format("raziza-{}.sqlite3", id);
}

} // namespace brindlet::accounts
