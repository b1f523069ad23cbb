/*
 * Keeps, through SQLite triggers, a table of the threads whose project assignment may be out of
 * date. Changes to messages and thread_project note thread ids there, while changes to a project's
 * label instead delete a marker row in settings, since they can touch any thread. With the marker
 * present, pending_assign_count counts the noted threads; without it the count is unknown. A
 * finished assignment run calls close_assign_log, which empties the table and sets the marker
 * again.
 */
#include "db/assign_log.h"

#include <array>
#include <fmt/format.h>
#include <string>

namespace brindlet::db {

namespace {

constexpr std::string_view kWholeMarker = "assign_pending_whole";

// Must match the names in build_sql: a trigger missing here is neither counted nor dropped, and
// the next rebuild fails because it already exists.
constexpr std::array<std::string_view, 9> kTriggers{
    "ap_msg_ai", "ap_msg_ad", "ap_msg_au", "ap_tp_ai",  "ap_tp_ad",
    "ap_tp_au",  "ap_prj_ai", "ap_prj_ad", "ap_prj_au",
};

// Whether a label list holds a linked label, by the assignment's own test; a label with a comma
// can only make this true more often than the assignment finds a hit.
std::string holds_linked(std::string_view labels) {
    // Commas around both sides make whole labels match: in ',INBOX,Work,' the text ',Work,' is
    // found at 7, but not in ',Workshop,'. A null list gives null, which counts as no match.
    return fmt::format("EXISTS (SELECT 1 FROM projects WHERE gmail_label != '' AND instr(',' || "
                       "{} || ',', ',' || gmail_label || ',') > 0)",
                       labels);
}

// Not OR IGNORE: a trigger's statement takes the conflict policy of the statement that fired it.
std::string note(std::string_view thread) {
    return fmt::format("INSERT INTO {0} (thread_id) SELECT {1} WHERE NOT EXISTS (SELECT 1 FROM {0} "
                       "WHERE thread_id = {1});",
                       kAssignLogTable, thread);
}

std::string unmark() {
    return fmt::format("DELETE FROM settings WHERE key = '{}';", kWholeMarker);
}

std::string trigger(std::string_view name, std::string_view event, std::string_view when,
                    std::string_view body) {
    return fmt::format("CREATE TRIGGER {} AFTER {} WHEN {} BEGIN {} END;", name, event, when, body);
}

std::string build_sql() {
    constexpr std::string_view kAnyLinked = "EXISTS (SELECT 1 FROM projects WHERE gmail_label != "
                                            "'')";
    // IS NOT also compares nulls. Both lists are tested because losing a linked label matters as
    // much as gaining one.
    const std::string relabelled = fmt::format(
        "(OLD.thread_id IS NOT NEW.thread_id OR OLD.labels IS NOT NEW.labels) AND ({} OR {})",
        holds_linked("OLD.labels"), holds_linked("NEW.labels"));
    const std::string refiled =
        fmt::format("(OLD.thread_id IS NOT NEW.thread_id OR OLD.project_id IS NOT NEW.project_id "
                    "OR OLD.manual IS NOT NEW.manual) AND {}",
                    kAnyLinked);
    // The order of the linked labels decides between projects.
    constexpr std::string_view kRelinked =
        "(OLD.gmail_label != '' OR NEW.gmail_label != '') AND (OLD.gmail_label IS NOT "
        "NEW.gmail_label OR OLD.position IS NOT NEW.position OR OLD.id IS NOT NEW.id)";
    // The updates note the old and the new thread, as a row may move between them. The closing
    // unmark runs at once, not in a trigger: changes made before the triggers existed were not
    // noted.
    return fmt::format("CREATE TABLE {} (thread_id TEXT PRIMARY KEY);", kAssignLogTable) +
           trigger("ap_msg_ai", "INSERT ON messages", holds_linked("NEW.labels"),
                   note("NEW.thread_id")) +
           trigger("ap_msg_ad", "DELETE ON messages", holds_linked("OLD.labels"),
                   note("OLD.thread_id")) +
           trigger("ap_msg_au", "UPDATE OF thread_id, labels ON messages", relabelled,
                   note("OLD.thread_id") + note("NEW.thread_id")) +
           trigger("ap_tp_ai", "INSERT ON thread_project", kAnyLinked, note("NEW.thread_id")) +
           trigger("ap_tp_ad", "DELETE ON thread_project", kAnyLinked, note("OLD.thread_id")) +
           trigger("ap_tp_au", "UPDATE ON thread_project", refiled,
                   note("OLD.thread_id") + note("NEW.thread_id")) +
           trigger("ap_prj_ai", "INSERT ON projects", "NEW.gmail_label != ''", unmark()) +
           trigger("ap_prj_ad", "DELETE ON projects", "OLD.gmail_label != ''", unmark()) +
           trigger("ap_prj_au", "UPDATE ON projects", kRelinked, unmark()) + unmark();
}

std::string names_sql() {
    std::string names = fmt::format("'{}'", kAssignLogTable);
    for (auto name : kTriggers)
        names += fmt::format(", '{}'", name);
    return names;
}

Result<bool> marked_whole(Connection& conn) {
    return exists(conn, "SELECT 1 FROM settings WHERE key = ?1 AND value = '1'",
                  {std::string(kWholeMarker)});
}

} // namespace

Status ensure_assign_log(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto parts, query_int64(conn, fmt::format("SELECT count(*) FROM "
                                                                  "sqlite_master WHERE name IN "
                                                                  "({})",
                                                                  names_sql())));
    // Nine triggers and the table make 10. Names alone are compared, so a changed trigger body
    // needs rebuild_assign_log.
    if (parts.value_or(0) == static_cast<std::int64_t>(kTriggers.size() + 1))
        return {};
    BRINDLET_TRY_ASSIGN(auto transaction, Transaction::begin(conn));
    BRINDLET_TRY(rebuild_assign_log(conn));
    return transaction.commit();
}

Status rebuild_assign_log(Connection& conn) {
    BRINDLET_TRY(drop_assign_log(conn));
    return exec_batch(conn, build_sql());
}

// Triggers go first: they sit on other tables, so they would outlive the log table and fail on
// their next insert into it.
Status drop_assign_log(Connection& conn) {
    std::string sql;
    for (auto name : kTriggers)
        sql += fmt::format("DROP TRIGGER IF EXISTS {};", name);
    sql += fmt::format("DROP TABLE IF EXISTS {};", kAssignLogTable);
    return exec_batch(conn, sql);
}

// None means unknown, and the caller must reckon with every thread; 0 means nothing is pending.
Result<std::optional<std::int64_t>> pending_assign_count(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto whole, marked_whole(conn));
    if (!whole)
        return std::optional<std::int64_t>{};
    BRINDLET_TRY_ASSIGN(auto count,
                        query_int64(conn, fmt::format("SELECT count(*) FROM {}", kAssignLogTable)));
    return std::optional<std::int64_t>(count.value_or(0));
}

// Call once the assignment has covered all that was pending. Clearing comes before marking, so a
// failure in between cannot newly mark a log that still holds old threads.
Status close_assign_log(Connection& conn) {
    BRINDLET_TRY(exec(conn, fmt::format("DELETE FROM {}", kAssignLogTable)));
    // Marked only where it is not, so a run that finds nothing to do writes nothing.
    BRINDLET_TRY_ASSIGN(auto whole, marked_whole(conn));
    if (whole)
        return {};
    return exec(conn, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, '1')",
                {std::string(kWholeMarker)});
}

} // namespace brindlet::db
