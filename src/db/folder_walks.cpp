/*
 * Writes the SQL for three derived tables, their triggers and two partial indexes, and runs it
 * where parts are missing. The small builders return statements for a row name: new or old inside
 * a trigger, m in the query that first fills a table. The triggers on messages and thread_project
 * then keep the tables in step without any call from C++. create_folder_walks counts the names in
 * sqlite_master and drops and refills a table as a whole when its set is incomplete, so a
 * half-made set is not patched.
 */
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
    // This is label_is_listed written in SQL, and the two must accept the same labels: a label
    // accepted there but left out here would be looked up in msg_label and found empty.
    std::vector<std::string> system;
    for (auto label : kSystemLabels)
        system.push_back(fmt::format("'{}'", label));
    // The prefix has 9 characters, so the test becomes substr(piece, 1, 9) != 'CATEGORY_'. The
    // starting row of the recursion has a NULL piece, which makes the whole condition NULL and
    // drops that row too.
    return fmt::format("piece != '' AND piece NOT IN ({}) AND substr(piece, 1, {}) != '{}'",
                       fmt::join(system, ", "), kCategoryPrefix.size(), kCategoryPrefix);
}

// The pieces of a label list as rows (r, piece, rest) of a recursive s, from the rows that
// start selects (r, labels || ',').
std::string pieces_cte(std::string_view start) {
    // For labels 'A,B' the rest starts as 'A,B,' and the rows are (NULL, 'A,B,'), ('A', 'B,') and
    // ('B', ''), where it stops. The added comma is needed: without one, instr gives 0 for the
    // last element, rest never gets shorter and the recursion does not end.
    return fmt::format("WITH RECURSIVE s(r, piece, rest) AS ({} UNION ALL SELECT r, substr(rest, "
                       "1, instr(rest, ',') - 1), substr(rest, instr(rest, ',') + 1) FROM s "
                       "WHERE rest != '')",
                       start);
}

// The listed elements of the row's label list, each once, as a subquery with column piece.
std::string listed_pieces_sql(std::string_view row) {
    // DISTINCT matters for a list that names a label twice: the trigger uses a plain INSERT, and a
    // second equal row would break the primary key and fail the write to messages.
    return fmt::format("(SELECT DISTINCT piece FROM ({} SELECT piece FROM s) WHERE {})",
                       pieces_cte(fmt::format("SELECT NULL, NULL, {}.labels || ','", row)),
                       listed_piece_test());
}

// A trashed message keeps its rows, with the TRASH test stored in trashed, so readers have to look
// at that column themselves.
std::string add_labels_sql(std::string_view row) {
    return fmt::format("INSERT INTO msg_label SELECT piece, {0}.internal_date, {0}.rowid, "
                       "{0}.thread_id, {1} FROM {2};",
                       row, holds_label_sql("TRASH", fmt::format("{}.labels", row)),
                       listed_pieces_sql(row));
}

// Works out the labels again from the row it is given, so it needs the old row: with the new one,
// the entry of a label just taken off would stay behind. Label, date and rowid together are the
// full primary key.
std::string remove_labels_sql(std::string_view row) {
    return fmt::format("DELETE FROM msg_label WHERE label IN {1} AND internal_date = "
                       "{0}.internal_date AND msg_rowid = {0}.rowid;",
                       row, listed_pieces_sql(row));
}

// msg_project: each message of a thread filed under a project, by date; listed is the
// project folder's own test (outside trash, spam and drafts). A thread is under one project at
// most, and a message's entry goes with its thread's row of thread_project.
std::string listed_in_project_sql(std::string_view row) {
    // The result is stored as the listed column and does not filter: a message in trash, spam or
    // drafts still has its row in msg_project.
    return fmt::format("({} AND {} AND {})",
                       lacks_label_sql("TRASH", fmt::format("{}.labels", row)),
                       lacks_label_sql("SPAM", fmt::format("{}.labels", row)),
                       lacks_label_sql("DRAFT", fmt::format("{}.labels", row)));
}

// Inserts nothing while the thread has no row in thread_project or its project_id is not positive.
// A message that comes before its thread is filed is picked up later by add_thread_project_sql.
std::string add_message_projects_sql(std::string_view row) {
    return fmt::format("INSERT INTO msg_project SELECT p.project_id, {0}.internal_date, {0}.rowid, "
                       "{0}.thread_id, {1} FROM thread_project p WHERE p.thread_id = "
                       "{0}.thread_id AND p.project_id > 0;",
                       row, listed_in_project_sql(row));
}

// The project comes from the thread's present row in thread_project. Without such a row the
// subquery is NULL and nothing is deleted, which fits, since removing that row already took the
// thread's entries along.
std::string remove_message_projects_sql(std::string_view row) {
    return fmt::format("DELETE FROM msg_project WHERE project_id = (SELECT project_id FROM "
                       "thread_project WHERE thread_id = {0}.thread_id) AND internal_date = "
                       "{0}.internal_date AND msg_rowid = {0}.rowid;",
                       row);
}

// Filing a thread adds all the messages it has at that moment in one statement; those that join
// later come through add_message_projects_sql.
std::string add_thread_project_sql(std::string_view row) {
    return fmt::format("INSERT INTO msg_project SELECT {0}.project_id, m.internal_date, m.rowid, "
                       "m.thread_id, {1} FROM messages m WHERE m.thread_id = {0}.thread_id AND "
                       "{0}.project_id > 0;",
                       row, listed_in_project_sql("m"));
}

// msg_project has no index on thread_id, so the dates and rowids are taken from messages to match
// the full primary key.
std::string remove_thread_project_sql(std::string_view row) {
    return fmt::format("DELETE FROM msg_project WHERE project_id = {0}.project_id AND "
                       "(internal_date, msg_rowid) IN (SELECT internal_date, rowid FROM messages "
                       "WHERE thread_id = {0}.thread_id);",
                       row);
}

constexpr std::string_view kProjectNames =
    "('msg_project', 'msg_project_ai', 'msg_project_ad', 'msg_project_au', 'msg_project_tp_ai', "
    "'msg_project_tp_ad', 'msg_project_tp_au')";
// One table and six triggers. The number has to follow the list above: if it were larger than the
// list, the set would never count as complete and the table would be rebuilt on each call.
constexpr std::int64_t kProjectParts = 7;

// Made from thread_project and the messages of its threads.
std::string project_table_sql() {
    // The triggers sit on messages and thread_project, so dropping msg_project does not remove
    // them and each is dropped by name. The update triggers delete by the old row before they
    // insert by the new one; in the other order, a change of labels alone would collide with the
    // entry still there. IS NOT also notices a change to or from NULL, and updates of other
    // columns skip the work.
    return fmt::format(
        "DROP TABLE IF EXISTS msg_project; DROP TRIGGER IF EXISTS msg_project_ai; DROP TRIGGER IF "
        "EXISTS msg_project_ad; DROP TRIGGER IF EXISTS msg_project_au; DROP TRIGGER IF EXISTS "
        "msg_project_tp_ai; DROP TRIGGER IF EXISTS msg_project_tp_ad; DROP TRIGGER IF EXISTS "
        "msg_project_tp_au;"
        "CREATE TABLE msg_project (project_id INTEGER NOT NULL, internal_date INTEGER NOT NULL, "
        "msg_rowid INTEGER NOT NULL, thread_id TEXT NOT NULL, listed INTEGER NOT NULL, PRIMARY "
        "KEY (project_id, internal_date, msg_rowid)) WITHOUT ROWID;"
        "CREATE TRIGGER msg_project_ai AFTER INSERT ON messages BEGIN {0} END;"
        "CREATE TRIGGER msg_project_ad AFTER DELETE ON messages BEGIN {1} END;"
        "CREATE TRIGGER msg_project_au AFTER UPDATE ON messages WHEN old.rowid IS NOT new.rowid OR "
        "old.labels IS NOT new.labels OR old.internal_date IS NOT new.internal_date OR "
        "old.thread_id IS NOT new.thread_id BEGIN {1} {0} END;"
        "CREATE TRIGGER msg_project_tp_ai AFTER INSERT ON thread_project BEGIN {2} END;"
        "CREATE TRIGGER msg_project_tp_ad AFTER DELETE ON thread_project BEGIN {3} END;"
        "CREATE TRIGGER msg_project_tp_au AFTER UPDATE ON thread_project WHEN old.thread_id IS "
        "NOT new.thread_id OR old.project_id IS NOT new.project_id BEGIN {3} {2} END;"
        "INSERT INTO msg_project SELECT p.project_id, m.internal_date, m.rowid, m.thread_id, {4} "
        "FROM thread_project p JOIN messages m ON m.thread_id = p.thread_id WHERE p.project_id > "
        "0;",
        add_message_projects_sql("new"), remove_message_projects_sql("old"),
        add_thread_project_sql("new"), remove_thread_project_sql("old"),
        listed_in_project_sql("m"));
}

// msg_unread: each unread inbox message outside the snoozed, keyed by a date no message of its
// thread is newer than. Raised for the whole thread when a newer message joins it, never
// lowered, so a walk by that date newest first can stop where no thread left can be newer.
std::string unread_inbox_row_sql(std::string_view row) {
    // Has to select the same messages as unread_inbox_meta_condition, here with the row's name
    // before each column. A snooze_until of NULL or 0 both mean not snoozed.
    return fmt::format("{0}.is_unread = 1 AND {1} AND ({0}.snooze_until IS NULL OR "
                       "{0}.snooze_until = 0)",
                       row, holds_label_sql("INBOX", fmt::format("{}.labels", row)));
}

std::string add_unread_sql(std::string_view row) {
    // The UPDATE runs even when the new message is not unread itself: if a thread is keyed 200 and
    // a read message dated 300 joins, its unread entries move to 300 and no row is added. The
    // triggers run after the write to messages, so the max in the INSERT already counts the new
    // row.
    return fmt::format("UPDATE msg_unread SET thread_newest = {0}.internal_date WHERE thread_id = "
                       "{0}.thread_id AND thread_newest < {0}.internal_date;"
                       "INSERT INTO msg_unread SELECT (SELECT max(internal_date) FROM messages "
                       "WHERE thread_id = {0}.thread_id), {0}.rowid, {0}.thread_id WHERE {1};",
                       row, unread_inbox_row_sql(row));
}

std::string remove_unread_sql(std::string_view row) {
    // Goes by thread and rowid, not by the primary key, because thread_newest may have been raised
    // past the date of the old row. idx_msg_unread_thread serves this lookup.
    return fmt::format(
        "DELETE FROM msg_unread WHERE thread_id = {0}.thread_id AND msg_rowid = {0}.rowid;", row);
}

constexpr std::string_view kUnreadNames =
    "('msg_unread', 'idx_msg_unread_thread', 'msg_unread_ai', 'msg_unread_ad', 'msg_unread_au')";
// One table, its index and three triggers.
constexpr std::int64_t kUnreadParts = 5;

std::string unread_table_sql() {
    // The index needs no DROP of its own, since SQLite removes it with its table. The first fill
    // takes the newest date over all messages of a thread, read ones included, as the insert
    // trigger does.
    return fmt::format(
        "DROP TABLE IF EXISTS msg_unread; DROP TRIGGER IF EXISTS msg_unread_ai; DROP TRIGGER IF "
        "EXISTS msg_unread_ad; DROP TRIGGER IF EXISTS msg_unread_au;"
        "CREATE TABLE msg_unread (thread_newest INTEGER NOT NULL, msg_rowid INTEGER NOT NULL, "
        "thread_id TEXT NOT NULL, PRIMARY KEY (thread_newest, msg_rowid)) WITHOUT ROWID;"
        "CREATE INDEX idx_msg_unread_thread ON msg_unread(thread_id);"
        "CREATE TRIGGER msg_unread_ai AFTER INSERT ON messages BEGIN {0} END;"
        "CREATE TRIGGER msg_unread_ad AFTER DELETE ON messages BEGIN {1} END;"
        "CREATE TRIGGER msg_unread_au AFTER UPDATE ON messages WHEN old.rowid IS NOT new.rowid OR "
        "old.thread_id IS NOT new.thread_id OR old.internal_date IS NOT new.internal_date OR "
        "old.is_unread IS NOT new.is_unread OR old.labels IS NOT new.labels OR old.snooze_until "
        "IS NOT new.snooze_until BEGIN {1} {0} END;"
        "INSERT INTO msg_unread SELECT t.newest, m.rowid, m.thread_id FROM messages m JOIN "
        "(SELECT thread_id, max(internal_date) AS newest FROM messages GROUP BY thread_id) t ON "
        "t.thread_id = m.thread_id WHERE {2};",
        add_unread_sql("new"), remove_unread_sql("old"), unread_inbox_row_sql("m"));
}

constexpr std::string_view kLabelNames =
    "('msg_label', 'msg_label_ai', 'msg_label_ad', 'msg_label_au')";
constexpr std::int64_t kLabelParts = 4;
constexpr std::string_view kIndexNames = "('idx_meta_starred', 'idx_meta_unread')";
constexpr std::int64_t kIndexParts = 2;

// Made from the messages: every message's listed labels in one pass over all label lists.
std::string label_table_sql() {
    // One recursion starts from every message at once, and r carries the rowid that joins each
    // piece back to its message. Nothing removes repeated labels in this pass, so OR IGNORE drops
    // the second of two equal rows. As in the other tables, the update trigger deletes before it
    // inserts.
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
    // Unlike the tables, an index that exists is left alone, so this can run each time
    // create_folder_walks gets past its first check.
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
    // So 'Label_7' is listed, while 'INBOX' and 'CATEGORY_SOCIAL' are not. A label with a comma is
    // split by pieces_cte and never appears as one piece. The comparison is case-sensitive, as in
    // the SQL.
    return !label.empty() && label.find(',') == std::string_view::npos &&
           std::find(kSystemLabels.begin(), kSystemLabels.end(), label) == kSystemLabels.end() &&
           !label.starts_with(kCategoryPrefix);
}

// How many of the names in the list the file holds.
Result<std::int64_t> parts_present(Connection& conn, std::string_view names) {
    BRINDLET_TRY_ASSIGN(
        auto parts,
        query_int64(conn,
                    fmt::format("SELECT count(*) FROM sqlite_master WHERE name IN {}", names)));
    return parts.value_or(0);
}

bool project_is_listed(std::string_view id) {
    // 18 digits stay below the largest 64-bit integer, which has 19, so the cast cannot overflow.
    // A leading zero is refused because '007' would read as 7, and '0' because only ids above 0
    // are stored.
    return !id.empty() && id.size() <= 18 && id.front() != '0' &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<bool> folder_walks_present(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto indexes, parts_present(conn, kIndexNames));
    BRINDLET_TRY_ASSIGN(auto labels, parts_present(conn, kLabelNames));
    BRINDLET_TRY_ASSIGN(auto projects, parts_present(conn, kProjectNames));
    BRINDLET_TRY_ASSIGN(auto unread, parts_present(conn, kUnreadNames));
    // Only names are counted, not definitions, so new SQL under an old name does not make a set
    // incomplete.
    return indexes == kIndexParts && labels == kLabelParts && projects == kProjectParts &&
           unread == kUnreadParts;
}

Status create_folder_walks(Connection& conn) {
    // Checked before the transaction begins, so a file that has everything is not written to.
    BRINDLET_TRY_ASSIGN(auto present, folder_walks_present(conn));
    if (present)
        return {};
    BRINDLET_TRY_ASSIGN(auto transaction, Transaction::begin(conn));
    BRINDLET_TRY(exec_batch(conn, meta_indexes_sql()));
    // Each table is checked by itself, so one incomplete set does not cause the others to be
    // filled again. An error in any step returns before the commit.
    BRINDLET_TRY_ASSIGN(auto labels, parts_present(conn, kLabelNames));
    if (labels != kLabelParts)
        BRINDLET_TRY(exec_batch(conn, label_table_sql()));
    BRINDLET_TRY_ASSIGN(auto projects, parts_present(conn, kProjectNames));
    if (projects != kProjectParts)
        BRINDLET_TRY(exec_batch(conn, project_table_sql()));
    BRINDLET_TRY_ASSIGN(auto unread, parts_present(conn, kUnreadNames));
    if (unread != kUnreadParts)
        BRINDLET_TRY(exec_batch(conn, unread_table_sql()));
    return transaction.commit();
}

} // namespace brindlet::db
