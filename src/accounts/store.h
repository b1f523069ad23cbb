// The accounts file "accounts.json": load, save and new ids.
#pragma once

#include "records/accounts.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlet::accounts {

inline constexpr const char* kMainId = "main";
inline constexpr const char* kMainDbFile = "vorlen.sqlite3";

// Never fails: a missing or broken file gives the default store; a broken one is moved aside
// to "accounts.json.bad-<epoch ms>". Writes nothing else.
Store load_store(const std::filesystem::path& data_dir);

struct LoadedStore {
    Store store;
    bool intact = false; // the file was there and read as a whole
};
// load_store, telling whether the list is the file's own (clean-ups that trust it need that).
LoadedStore read_store(const std::filesystem::path& data_dir);

// Writes the whole store through "accounts.json.tmp"; the error is the OS text.
Status save_store(const Store& store, const std::filesystem::path& data_dir);

// The first free "a<n>" id, also skipping ids whose database file is still on disk.
std::string next_account_id(const Store& store, const std::filesystem::path& data_dir);

// "raziza-<id>.sqlite3"
std::string account_db_file(std::string_view id);

} // namespace brindlet::accounts
