#include "db/folder_walks.h"

#include "db/labels.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace brindlet::db {

namespace {

constexpr std::array<std::string_view, 9> kSystemLabels{
    "INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "UNREAD", "STARRED", "IMPORTANT", "CHAT"};
constexpr std::string_view kCategoryPrefix = "CATEGORY_";

// Whether the element named piece is listed, in SQL.
std::string listed_piece_test() {
    std::vector<std::string> system;
    for (auto label : kSystemLabels)
        system.push_back(fmt::format("'{}'", label));
    return fmt::format("piece != '' AND piece NOT IN ({}) AND substr(piece, 1, {}) != '{}'",
                       fmt::join(system, ", "), kCategoryPrefix.size(), kCategoryPrefix);
}

// The pieces of a label list as rows (r, piece, rest) of a recursive s, from the rows that
// start selects (r, labels || ',').
std::string pieces_cte(std::string_view start) {
    return fmt::format("WITH RECURSIVE s(r, piece, rest) AS ({} UNION ALL SELECT r, substr(rest, "
                       "1, instr(rest, ',') - 1), substr(rest, instr(rest, ',') + 1) FROM s "
                       "WHERE rest != '')",
                       start);
}

// The listed elements of the row's label list, each once, as a subquery with column piece.
std::string listed_pieces_sql(std::string_view row) {
    return fmt::format("(SELECT DISTINCT piece FROM ({} SELECT piece FROM s) WHERE {})",
                       pieces_cte(fmt::format("SELECT NULL, NULL, {}.labels || ','", row)),
                       listed_piece_test());
}

std::string add_labels_sql(std::string_view row) {
    return fmt::format("INSERT INTO msg_label SELECT piece, {0}.internal_date, {0}.rowid, "
                       "{0}.thread_id, {1} FROM {2};",
                       row, holds_label_sql("TRASH", fmt::format("{}.labels", row)),
                       listed_pieces_sql(row));
}

std::string remove_labels_sql(std::string_view row) {
    return fmt::format("DELETE FROM msg_label WHERE label IN {1} AND internal_date = "
                       "{0}.internal_date AND msg_rowid = {0}.rowid;",
                       row, listed_pieces_sql(row));
}

constexpr std::string_view kLabelNames =
    "('msg_label', 'msg_label_ai', 'msg_label_ad', 'msg_label_au')";
constexpr std::int64_t kLabelParts = 4;
constexpr std::string_view kIndexNames = "('idx_meta_starred', 'idx_meta_unread')";
constexpr std::int64_t kIndexParts = 2;

// Made from the messages: every message's listed labels in one pass over all label lists.
std::string label_table_sql() {
    return fmt::format(
        "DROP TABLE IF EXISTS msg_label; DROP TRIGGER IF EXISTS msg_label_ai; DROP TRIGGER IF "
        "EXISTS msg_label_ad; DROP TRIGGER IF EXISTS msg_label_au;"
        "CREATE TABLE msg_label (label TEXT NOT NULL, internal_date INTEGER NOT NULL, msg_rowid "
        "INTEGER NOT NULL, thread_id TEXT NOT NULL, trashed INTEGER NOT NULL, PRIMARY KEY "
        "(label, internal_date, msg_rowid)) WITHOUT ROWID;"
        "CREATE TRIGGER msg_label_ai AFTER INSERT ON messages BEGIN {0} END;"
        "CREATE TRIGGER msg_label_ad AFTER DELETE ON messages BEGIN {1} END;"
        "CREATE TRIGGER msg_label_au AFTER UPDATE ON messages WHEN old.rowid IS NOT new.rowid OR "
        "old.labels IS NOT new.labels OR old.internal_date IS NOT new.internal_date OR "
        "old.thread_id IS NOT new.thread_id BEGIN {1} {0} END;"
        "{2} INSERT OR IGNORE INTO msg_label SELECT piece, m.internal_date, m.rowid, m.thread_id, "
        "{3} FROM s JOIN messages m ON m.rowid = s.r WHERE {4};",
        add_labels_sql("new"), remove_labels_sql("old"),
        pieces_cte("SELECT rowid, NULL, labels || ',' FROM messages"),
        holds_label_sql("TRASH", "m.labels"), listed_piece_test());
}

// msg_meta's: msg_meta itself is made (or made again, without them) just before.
std::string meta_indexes_sql() {
    return fmt::format(
        "CREATE INDEX IF NOT EXISTS idx_meta_starred ON msg_meta(internal_date "
        "DESC, thread_id, labels) WHERE {};"
        "CREATE INDEX IF NOT EXISTS idx_meta_unread ON msg_meta(thread_id) WHERE {};",
        starred_meta_condition(), unread_inbox_meta_condition());
}

} // namespace

std::string starred_meta_condition() {
    return holds_label_sql("STARRED");
}

std::string unread_inbox_meta_condition() {
    return fmt::format("is_unread = 1 AND {} AND (snooze_until IS NULL OR snooze_until = 0)",
                       holds_label_sql("INBOX"));
}

bool label_is_listed(std::string_view label) {
    return !label.empty() && label.find(',') == std::string_view::npos &&
           std::find(kSystemLabels.begin(), kSystemLabels.end(), label) == kSystemLabels.end() &&
           !label.starts_with(kCategoryPrefix);
}

Result<bool> folder_walks_present(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto parts, query_int64(conn, fmt::format("SELECT count(*) FROM "
                                                                  "sqlite_master WHERE name IN "
                                                                  "{} OR name IN {}",
                                                                  kIndexNames, kLabelNames)));
    return parts.value_or(0) == kIndexParts + kLabelParts;
}

Status create_folder_walks(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto indexes,
                        query_int64(conn, fmt::format("SELECT count(*) FROM sqlite_master WHERE "
                                                      "name IN {}",
                                                      kIndexNames)));
    BRINDLET_TRY_ASSIGN(
        auto label_parts,
        query_int64(
            conn, fmt::format("SELECT count(*) FROM sqlite_master WHERE name IN {}", kLabelNames)));
    if (indexes.value_or(0) == kIndexParts && label_parts.value_or(0) == kLabelParts)
        return {};
    BRINDLET_TRY_ASSIGN(auto transaction, Transaction::begin(conn));
    BRINDLET_TRY(exec_batch(conn, meta_indexes_sql()));
    if (label_parts.value_or(0) != kLabelParts)
        BRINDLET_TRY(exec_batch(conn, label_table_sql()));
    return transaction.commit();
}

} // namespace brindlet::db
