/*
 * Reads and writes the settings table by key, either through the database's writer or on a
 * connection the caller already holds, and sorts keys into account and program-wide ones.
 */
#include "db/settings.h"

#include <array>

namespace brindlet::db {

Result<std::optional<std::string>> read_setting(Db& db, std::string_view key) {
    return db.with_writer([&](Connection& conn) {
        // A stored NULL looks the same as a missing row here.
        return query_text(conn, "SELECT value FROM settings WHERE key = ?1", {key});
    });
}

std::optional<std::string> db_get_setting(Db& db, std::string_view key) {
    auto value = read_setting(db, key);
    // The outer Result holds a failure and the inner optional a missing row; both become nullopt.
    if (!value)
        return std::nullopt;
    return *value;
}

Status db_set_setting(Connection& conn, std::string_view key, std::string_view value) {
    return exec(conn,
                "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                {key, value});
}

Status db_delete_setting(Connection& conn, std::string_view key) {
    return exec(conn, "DELETE FROM settings WHERE key = ?1", {key});
}

Status db_set_setting(Db& db, std::string_view key, std::string_view value) {
    return db.with_writer([&](Connection& conn) { return db_set_setting(conn, key, value); });
}

bool is_account_setting(std::string_view key) {
    static constexpr std::array<std::string_view, 6> kAccountKeys = {
        "history_id",   "imap_state",    "sig_default",
        "labels_cache", "account_email", "signature_html"};
    // The match is exact and case-sensitive, so a key not listed counts as program-wide.
    for (auto k : kAccountKeys)
        if (k == key)
            return true;
    return false;
}

} // namespace brindlet::db
