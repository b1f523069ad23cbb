/*
 * Generates the SQL that keeps thread counts current inside the store, and reads the result.
 * Triggers on messages and thread_project change the per-thread rows of thread_counts and
 * thread_label_counts; triggers on those two tables then move count_totals by whole threads. The
 * counter conditions from facts() serve both the first fill and the triggers, so the two agree.
 * ensure_count_summary compares the stored version and the parts present, and rebuilds everything
 * when either is off.
 */
#include "db/count_summary.h"

#include "db/labels.h"
#include "db/rows.h"
#include "db/thread_list.h"
#include "util/text.h"

#include <array>
#include <fmt/format.h>

namespace brindlet::db {

namespace {

// Bumped whenever a fact or trigger changes, so stores built by older code are rebuilt.
constexpr std::string_view kVersion = "4";
// build_sql writes this settings row as its last statement, so it stands for a finished build.
constexpr std::string_view kMarker = "count_summary_version";

// Per thread, how many of its messages meet the condition; the thread counts under the key
// while that number is above zero. unread_live only feeds the project totals. The reply tab
// depends on the thread's other messages, so it is a flag worked out again when needed.
struct Fact {
    std::string column;
    // Key in count_totals; empty for a counter without a total of its own, which the loops that
    // write totals skip.
    std::string key;
    std::string condition;
};

std::string labels_of(std::string_view row) {
    return fmt::format("{}.labels", row);
}

std::string inbox_now(std::string_view row) {
    return fmt::format("{} AND {}.snooze_until = 0", holds_label_sql("INBOX", labels_of(row)), row);
}

// row is the name the SQL knows the message by, such as NEW, OLD or messages. The tab facts count
// read messages too; "inbox" asks for unread ones.
std::vector<Fact> facts(std::string_view row) {
    auto labels = labels_of(row);
    auto outside_trash = lacks_label_sql("TRASH", labels);
    std::vector<Fact> out{
        {"inbox", "inbox", fmt::format("{}.is_unread = 1 AND {}", row, inbox_now(row))},
        {"starred", "starred", holds_label_sql("STARRED", labels) + " AND " + outside_trash},
        {"drafts", "drafts", holds_label_sql("DRAFT", labels) + " AND " + outside_trash},
        {"snoozed", "snoozed", fmt::format("{}.snooze_until > 0", row)},
    };
    for (const auto& tab : count_tabs(row))
        if (tab.name != "reply")
            out.push_back({fmt::format("tab_{}", tab.name), fmt::format("tab:{}", tab.name),
                           fmt::format("{} AND ({})", inbox_now(row), tab.condition)});
    out.push_back({"unread_live", "", fmt::format("{}.is_unread = 1 AND {}", row, outside_trash)});
    return out;
}

// A NULL category makes a comparison NULL, and CASE turns that into 0. Without it one such message
// could put NULL into a NOT NULL counter and fail the write.
std::string as_number(std::string_view condition) {
    return fmt::format("(CASE WHEN {} THEN 1 ELSE 0 END)", condition);
}

// Must name each trigger that triggers_sql creates: drop_count_summary works from this list, and a
// trigger left on messages would make the next CREATE TRIGGER fail.
constexpr std::array<std::string_view, 15> kTriggers{
    "tc_msg_ai",  "tc_msg_ad",  "tc_msg_au",  "tc_msg_moved", "tc_lbl_ai",
    "tc_lbl_ad",  "tc_lbl_au",  "tc_tp_ai",   "tc_tp_ad",     "tc_tp_au",
    "tc_rows_ai", "tc_rows_ad", "tc_rows_au", "tc_labels_ai", "tc_labels_ad",
};
constexpr std::array<std::string_view, 3> kTables{"thread_counts", "thread_label_counts",
                                                  "count_totals"};

// The thread's project, as the literal statements take it.
std::string project_of(std::string_view thread) {
    // NULL when the thread has no row here or its project_id is not above 0; it then adds to no
    // project total.
    return fmt::format(
        "(SELECT project_id FROM thread_project WHERE thread_id = {} AND project_id > 0)", thread);
}

// A message that can move the reply tab: one there, or one that answers it.
std::string touches_reply(std::string_view row) {
    // Gates the work of reply_flag: for a received newsletter both halves are false, and the flag
    // stays as it is.
    auto labels = labels_of(row);
    return fmt::format("(({} AND {}.category = 'reply') OR ({} AND {} AND {}))", inbox_now(row),
                       row, holds_label_sql("SENT", labels), lacks_label_sql("DRAFT", labels),
                       lacks_label_sql("TRASH", labels));
}

std::string reply_flag(std::string_view thread) {
    const auto reply = count_tabs("r").front();
    return fmt::format("EXISTS (SELECT 1 FROM messages r WHERE r.thread_id = {} AND {} AND {})",
                       thread, inbox_now("r"), reply.condition);
}

// Adds one message to its thread's counters (sign "+") or takes it away (sign "-").
std::string count_message(std::string_view row, char sign) {
    // The row goes with the thread's last message. By then the update has brought the counters to
    // 0 and tc_rows_au has moved the totals, so the delete trigger subtracts none of them again;
    // only a tab_reply still set is left for it.
    std::string columns, values, sets;
    for (const auto& f : facts(row)) {
        columns += f.column + ", ";
        values += as_number(f.condition) + ", ";
        // An insert's conflict takes the counters worked out for the insert: each condition is
        // tested once.
        sets += sign == '+' ? fmt::format("{0} = {0} + excluded.{0}, ", f.column)
                            : fmt::format("{0} = {0} - {1}, ", f.column, as_number(f.condition));
    }
    // A conflict leaves tab_reply and project as they were: the refresh that follows in the
    // trigger sets the flag, and set_project keeps the project.
    if (sign == '+')
        return fmt::format("INSERT INTO thread_counts (thread_id, {}msgs, tab_reply, project) "
                           "VALUES ({}.thread_id, {}1, 0, {}) ON CONFLICT(thread_id) DO UPDATE "
                           "SET {}msgs = msgs + 1;",
                           columns, row, values, project_of(fmt::format("{}.thread_id", row)),
                           sets);
    return fmt::format("UPDATE thread_counts SET {}msgs = msgs - 1 WHERE thread_id = {}.thread_id;"
                       "DELETE FROM thread_counts WHERE thread_id = {}.thread_id AND msgs <= 0;",
                       sets, row, row);
}

// The same message before (OLD) and after (NEW) a change that kept its thread.
std::string recount_message() {
    // Each counter moves by its value after less its value before: reading an unread inbox message
    // with inbox at 3 gives 3 + 0 - 1 = 2. Pairing by index works because facts() gives the same
    // order for both names.
    std::string sets;
    for (const auto& [after, before] : [] {
             std::vector<std::pair<Fact, Fact>> pairs;
             auto now = facts("NEW"), then = facts("OLD");
             for (std::size_t i = 0; i < now.size(); ++i)
                 pairs.emplace_back(now[i], then[i]);
             return pairs;
         }())
        sets += fmt::format("{0} = {0} + {1} - {2}, ", after.column, as_number(after.condition),
                            as_number(before.condition));
    // Nothing follows the last assignment here, so its comma and space must go; in count_message
    // the msgs assignment follows them.
    sets.resize(sets.size() - 2);
    return fmt::format("UPDATE thread_counts SET {} WHERE thread_id = NEW.thread_id;", sets);
}

// A label list as a JSON array of its elements; text JSON cannot carry reads as no labels.
std::string labels_json(std::string_view column) {
    // Backslashes are doubled first; later, that step would also double those the other
    // replacements add. 'INBOX,Label_5' becomes '["INBOX","Label_5"]', and an empty list '[""]',
    // whose one empty element matches no user label.
    auto escaped = fmt::format("replace(replace(replace(replace(replace({}, '\\', '\\\\'), '\"', "
                               "'\\\"'), char(9), '\\t'), char(10), '\\n'), char(13), '\\r')",
                               column);
    auto array = fmt::format("'[\"' || replace({}, ',', '\",\"') || '\"]'", escaped);
    return fmt::format("CASE WHEN json_valid({0}) THEN {0} ELSE '[]' END", array);
}

// The distinct user labels ("Label_…") of one unread message.
std::string user_labels(std::string_view row) {
    // DISTINCT keeps a label listed twice in one message from counting as two messages. instr
    // finds 'Label_' anywhere in the list, so substr checks that the element itself starts with
    // it.
    return fmt::format("SELECT DISTINCT j.value AS label FROM json_each({}) j WHERE "
                       "{}.is_unread = 1 AND instr({}.labels, 'Label_') > 0 AND "
                       "substr(j.value, 1, 6) = 'Label_'",
                       labels_json(fmt::format("{}.labels", row)), row, row);
}

// n is the number of the thread's unread messages that carry the label. With two of them the
// label's total still holds the thread once; reading one gives n = 1 and moves no total, reading
// the other gives 0, and deleting the row lets tc_labels_ad take the thread off.
std::string count_labels(std::string_view row, char sign) {
    // WHERE 1 is for SQLite's parser, which could otherwise take the ON of ON CONFLICT for a join
    // condition.
    if (sign == '+')
        return fmt::format("INSERT INTO thread_label_counts (label, thread_id, n) SELECT label, "
                           "{}.thread_id, 1 FROM ({}) WHERE 1 ON CONFLICT(label, thread_id) DO "
                           "UPDATE SET n = n + 1;",
                           row, user_labels(row));
    return fmt::format("UPDATE thread_label_counts SET n = n - 1 WHERE thread_id = {0}.thread_id "
                       "AND label IN ({1});"
                       "DELETE FROM thread_label_counts WHERE thread_id = {0}.thread_id AND "
                       "label IN ({1}) AND n <= 0;",
                       row, user_labels(row));
}

// A thread without a thread_counts row is left alone: count_message looks its project up when the
// first message arrives.
std::string set_project(std::string_view thread) {
    return fmt::format("UPDATE thread_counts SET project = {} WHERE thread_id = {};",
                       project_of(thread), thread);
}

// Adds (sign "+") or takes away (sign "-") one thread_counts row from the totals.
std::string add_to_totals(char sign, std::string_view row) {
    // Totals count threads, not messages, so a counter of 3 adds 1 just as a counter of 1 does.
    std::string values;
    auto add = [&](std::string_view key, std::string_view column) {
        values += fmt::format("{}('{}', {}({}.{} > 0))", values.empty() ? "" : ", ", key,
                              sign == '-' ? "-" : "", row, column);
    };
    for (const auto& f : facts(row))
        if (!f.key.empty())
            add(f.key, f.column);
    add("tab:reply", "tab_reply");
    return fmt::format("INSERT INTO count_totals (key, n) VALUES {0} ON CONFLICT(key) DO UPDATE "
                       "SET n = n + excluded.n;"
                       "INSERT INTO count_totals (key, n) SELECT 'project:' || {2}.project, "
                       "{1}({2}.unread_live > 0) WHERE {2}.project IS NOT NULL ON CONFLICT(key) "
                       "DO UPDATE SET n = n + excluded.n;",
                       values, sign == '-' ? "-" : "", row);
}

// What a changed thread_counts row moves: each fixed key by its change alone (those rows always
// exist, so an unchanged key needs no write), the project keys as add_to_totals moves them, but
// only when the project or its unread flag changed (the key of a counted project exists, so
// taking a thread away and adding it again would change nothing). Filing a thread under a
// project writes two totals instead of every key twice.
std::string move_totals() {
    // inbox going from 3 to 2 gives 1 - 1 = 0 and is filtered out; from 1 to 0 it gives -1. A
    // thread with unread_live 2 that goes from project 4 to 9 writes -1 to 'project:4' and 1 to
    // 'project:9'. column1 and column2 are SQLite's own names for the columns of VALUES.
    std::string deltas;
    auto add = [&](std::string_view key, std::string_view column) {
        deltas += fmt::format("{0}('{1}', (NEW.{2} > 0) - (OLD.{2} > 0))",
                              deltas.empty() ? "" : ", ", key, column);
    };
    for (const auto& f : facts("NEW"))
        if (!f.key.empty())
            add(f.key, f.column);
    add("tab:reply", "tab_reply");
    // IS NOT treats NULL as a value, so gaining or losing a project is a change; with != the test
    // would be NULL and the totals would stay put.
    constexpr std::string_view kProjectMoves =
        "(NEW.project IS NOT OLD.project OR (NEW.unread_live > 0) IS NOT (OLD.unread_live > 0))";
    return fmt::format(
        "INSERT INTO count_totals (key, n) SELECT column1, column2 FROM (VALUES {0}) "
        "WHERE column2 != 0 ON CONFLICT(key) DO UPDATE SET n = n + excluded.n;"
        "INSERT INTO count_totals (key, n) SELECT 'project:' || OLD.project, "
        "-(OLD.unread_live > 0) WHERE OLD.project IS NOT NULL AND {1} ON "
        "CONFLICT(key) DO UPDATE SET n = n + excluded.n;"
        "INSERT INTO count_totals (key, n) SELECT 'project:' || NEW.project, "
        "(NEW.unread_live > 0) WHERE NEW.project IS NOT NULL AND {1} ON "
        "CONFLICT(key) DO UPDATE SET n = n + excluded.n;",
        deltas, kProjectMoves);
}

// Whether a changed thread_counts row moves any total.
std::string moves_totals() {
    // Has to cover each input of move_totals, or a change would go unseen and a total would drift.
    // That is why unread_live is tested although it has no key.
    std::string out = "NEW.project IS NOT OLD.project OR (NEW.tab_reply > 0) IS NOT "
                      "(OLD.tab_reply > 0)";
    for (const auto& f : facts("NEW"))
        out += fmt::format(" OR (NEW.{0} > 0) IS NOT (OLD.{0} > 0)", f.column);
    return out;
}

std::string trigger(std::string_view name, std::string_view event, std::string_view body,
                    std::string_view when = "") {
    return fmt::format("CREATE TRIGGER {} AFTER {}{} BEGIN {} END;", name, event,
                       when.empty() ? "" : fmt::format(" WHEN {}", when), body);
}

std::string triggers_sql() {
    // The two conditions exclude each other, so an update runs either tc_msg_au or tc_msg_moved
    // and is counted once.
    constexpr std::string_view kKept = "OLD.thread_id IS NEW.thread_id";
    constexpr std::string_view kMoved = "OLD.thread_id IS NOT NEW.thread_id";
    // A condition in facts() or count_tabs() that reads a further column needs it here, or updates
    // to that column leave the counters stale.
    constexpr std::string_view kCounted =
        "UPDATE OF id, thread_id, internal_date, is_unread, labels, snooze_until, category ON "
        "messages";
    // Must follow count_message, which creates the row this updates. When the thread's last
    // message has gone, so has the row, and the update matches nothing.
    auto refresh_if = [](std::string_view thread, std::string_view touched) {
        return fmt::format("UPDATE thread_counts SET tab_reply = {} WHERE thread_id = {} AND {};",
                           reply_flag(thread), thread, touched);
    };
    // A move refreshes the flags of both threads, since either may have gained or lost an answer.
    // A label's total counts the rows of thread_label_counts, so it moves when a row comes or
    // goes, and a change of n needs no trigger.
    return trigger("tc_msg_ai", "INSERT ON messages",
                   count_message("NEW", '+') + refresh_if("NEW.thread_id", touches_reply("NEW"))) +
           trigger("tc_msg_ad", "DELETE ON messages",
                   count_message("OLD", '-') + refresh_if("OLD.thread_id", touches_reply("OLD"))) +
           trigger("tc_msg_au", kCounted,
                   recount_message() +
                       refresh_if("NEW.thread_id", fmt::format("({} OR {})", touches_reply("NEW"),
                                                               touches_reply("OLD"))),
                   kKept) +
           trigger("tc_msg_moved", kCounted,
                   count_message("OLD", '-') + count_message("NEW", '+') +
                       refresh_if("OLD.thread_id", touches_reply("OLD")) +
                       refresh_if("NEW.thread_id", touches_reply("NEW")),
                   kMoved) +
           trigger("tc_lbl_ai", "INSERT ON messages", count_labels("NEW", '+'),
                   "NEW.is_unread = 1 AND instr(NEW.labels, 'Label_') > 0") +
           trigger("tc_lbl_ad", "DELETE ON messages", count_labels("OLD", '-'),
                   "OLD.is_unread = 1 AND instr(OLD.labels, 'Label_') > 0") +
           trigger("tc_lbl_au", "UPDATE OF thread_id, is_unread, labels ON messages",
                   count_labels("OLD", '-') + count_labels("NEW", '+'),
                   "OLD.thread_id IS NOT NEW.thread_id OR OLD.is_unread IS NOT NEW.is_unread OR "
                   "OLD.labels IS NOT NEW.labels") +
           trigger("tc_tp_ai", "INSERT ON thread_project", set_project("NEW.thread_id")) +
           trigger("tc_tp_ad", "DELETE ON thread_project", set_project("OLD.thread_id")) +
           trigger("tc_tp_au", "UPDATE OF thread_id, project_id ON thread_project",
                   set_project("OLD.thread_id") + set_project("NEW.thread_id")) +
           trigger("tc_rows_ai", "INSERT ON thread_counts", add_to_totals('+', "NEW")) +
           trigger("tc_rows_ad", "DELETE ON thread_counts", add_to_totals('-', "OLD")) +
           trigger("tc_rows_au", "UPDATE ON thread_counts", move_totals(), moves_totals()) +
           trigger("tc_labels_ai", "INSERT ON thread_label_counts",
                   "INSERT INTO count_totals (key, n) VALUES ('label:' || NEW.label, 1) ON "
                   "CONFLICT(key) DO UPDATE SET n = n + 1;") +
           trigger("tc_labels_ad", "DELETE ON thread_label_counts",
                   "UPDATE count_totals SET n = n - 1 WHERE key = 'label:' || OLD.label;");
}

// Tables, their contents from the messages, the totals, then the triggers that keep them.
std::string build_sql() {
    // The triggers are created after the fill: with them in place, filling thread_counts would
    // already write totals, and the inserts of the fixed keys would then fail on existing ones.
    std::string columns, names, sums, totals;
    for (const auto& f : facts("messages")) {
        columns += fmt::format("{} INTEGER NOT NULL, ", f.column);
        names += f.column + ", ";
        sums += fmt::format("sum({}), ", as_number(f.condition));
        // The sum over no rows is NULL and n is NOT NULL; coalesce gives an empty store its fixed
        // keys at 0.
        if (!f.key.empty())
            totals += fmt::format("INSERT INTO count_totals (key, n) SELECT '{}', "
                                  "coalesce(sum({} > 0), 0) FROM thread_counts;",
                                  f.key, f.column);
    }
    const auto reply = count_tabs("messages").front();
    // max over the 0 or 1 of the reply test sets the flag if one message of the thread meets it,
    // as EXISTS does in reply_flag. DISTINCT includes m.id, so each message adds at most 1 to a
    // label's n, the number the triggers would reach.
    return fmt::format(
        "CREATE TABLE thread_counts (thread_id TEXT PRIMARY KEY, {0}msgs INTEGER NOT NULL, "
        "tab_reply INTEGER NOT NULL, project INTEGER);"
        "CREATE TABLE thread_label_counts (label TEXT NOT NULL, thread_id TEXT NOT NULL, n "
        "INTEGER NOT NULL, PRIMARY KEY (label, thread_id));"
        "CREATE INDEX idx_tlc_thread ON thread_label_counts(thread_id);"
        "CREATE TABLE count_totals (key TEXT PRIMARY KEY, n INTEGER NOT NULL);"
        "INSERT INTO thread_counts (thread_id, {1}msgs, tab_reply, project) SELECT thread_id, "
        "{2}count(*), max({3}), {4} FROM messages GROUP BY thread_id;"
        "INSERT INTO thread_label_counts (label, thread_id, n) SELECT label, thread_id, count(*) "
        "FROM (SELECT DISTINCT m.id, j.value AS label, m.thread_id FROM messages m, json_each({5}) "
        "j WHERE m.is_unread = 1 AND instr(m.labels, 'Label_') > 0 AND substr(j.value, 1, 6) = "
        "'Label_') GROUP BY label, thread_id;"
        "{6}"
        "INSERT INTO count_totals (key, n) SELECT 'tab:reply', coalesce(sum(tab_reply > 0), 0) "
        "FROM thread_counts;"
        "INSERT INTO count_totals (key, n) SELECT 'project:' || project, sum(unread_live > 0) "
        "FROM thread_counts WHERE project IS NOT NULL GROUP BY project;"
        "INSERT INTO count_totals (key, n) SELECT 'label:' || label, count(*) FROM "
        "thread_label_counts GROUP BY label;"
        "{7}"
        "INSERT OR REPLACE INTO settings (key, value) VALUES ('{8}', '{9}');",
        columns, names, sums,
        as_number(fmt::format("{} AND {}", inbox_now("messages"), reply.condition)),
        project_of("messages.thread_id"), labels_json("m.labels"), totals, triggers_sql(), kMarker,
        kVersion);
}

// The parts are counted by name: 15 triggers and 3 tables make 18. With one trigger gone the count
// is 17, and the caller rebuilds.
Result<bool> summary_current(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto version, query_text(conn, "SELECT value FROM settings WHERE key = ?1",
                                                 {std::string(kMarker)}));
    if (version != kVersion)
        return false;
    std::string names;
    for (auto name : kTriggers)
        names += fmt::format("'{}', ", name);
    for (auto name : kTables)
        names += fmt::format("'{}', ", name);
    names.resize(names.size() - 2);
    BRINDLET_TRY_ASSIGN(auto parts,
                        query_int64(conn, fmt::format("SELECT count(*) FROM sqlite_master WHERE "
                                                      "name IN ({})",
                                                      names)));
    return parts.value_or(0) == static_cast<std::int64_t>(kTriggers.size() + kTables.size());
}

} // namespace

// The reply tab has to stay first, as build_sql and reply_flag take it by position. "people" also
// takes the category 'reply', so an unanswered message is in both tabs and an answered one in
// "people" alone. The inbox test is left to the callers, and a NULL category meets none of the
// conditions.
std::vector<CountTab> count_tabs(std::string_view row) {
    return {{"reply", fmt::format("{}.category = 'reply' AND NOT {}", row, answered_test_sql(row))},
            {"people", fmt::format("{}.category IN ('people', 'reply')", row)},
            {"info", fmt::format("{}.category = 'info'", row)},
            {"newsletter", fmt::format("{}.category = 'newsletter'", row)},
            {"other", fmt::format("{}.category = 'other'", row)}};
}

// Triggers and tables go together: a trigger left on messages would fail the writes that fire it
// for want of its table.
Status drop_count_summary(Connection& conn) {
    std::string sql;
    for (auto name : kTriggers)
        sql += fmt::format("DROP TRIGGER IF EXISTS {};", name);
    for (auto name : kTables)
        sql += fmt::format("DROP TABLE IF EXISTS {};", name);
    return exec_batch(conn, sql);
}

// build_sql creates without IF NOT EXISTS, so the remains of an earlier summary must go first.
Status rebuild_count_summary(Connection& conn) {
    BRINDLET_TRY(drop_count_summary(conn));
    return exec_batch(conn, build_sql());
}

Status ensure_count_summary(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto current, summary_current(conn));
    if (current)
        return {};
    return in_transaction(conn, [&] { return rebuild_count_summary(conn); });
}

Result<std::map<std::string, std::int64_t>> summary_totals(Connection& conn) {
    std::map<std::string, std::int64_t> totals;
    for (const auto& f : facts("messages"))
        if (!f.key.empty())
            totals[f.key] = 0;
    totals["tab:reply"] = 0;
    BRINDLET_TRY(
        query(conn, "SELECT key, n FROM count_totals", [&](const Statement& row) -> Status {
            // Text such as 'project:abc' can turn up: an INTEGER column keeps text that is no
            // number, and SQLite sorts text above numbers, so it passes the > 0 test of
            // project_of. The error makes folder_counts fall back to counting from the messages.
            auto key = row.column_text(0);
            auto n = row.column_int64(1);
            // The literal statements read project ids as integers and stop at any other value.
            if (key.starts_with("project:") && !text::strict_i64(key.substr(8)))
                return fail(db_error_text("a project row of an unexpected type"));
            // Fixed keys are in the map already and keep their 0; a project or label whose last
            // thread went is left out.
            if (totals.contains(key) || n > 0)
                totals[std::move(key)] = n;
            return {};
        }));
    return totals;
}

} // namespace brindlet::db
