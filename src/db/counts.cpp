/*
 * Answers the folder counts from the running totals or, when those cannot be read, from statements
 * over the messages. Both paths should give the same keys and numbers, so a condition changed in
 * counts_on has to change in the facts of the count summary too. Single numbers come through
 * count_query; projects and labels are walked row by row.
 */
#include "db/counts.h"

#include "db/count_summary.h"
#include "db/labels.h"
#include "db/rows.h"
#include "db/thread_list.h"

#include <fmt/format.h>
#include <set>
#include <utility>
#include <vector>

namespace brindlet::db {

namespace {

// Both tests apply to the same message: a starred message in the trash does not count its thread,
// even if another message lies outside.
std::string threads_with_label_outside_trash(std::string_view label) {
    return fmt::format("SELECT COUNT(DISTINCT thread_id) FROM messages WHERE {} AND {}",
                       holds_label_sql(label), lacks_label_sql("TRASH"));
}

// The outcome of the query is dropped: when a row cannot be read, the projects counted before it
// stay in the map.
void add_project_counts(Connection& conn, CountMap& counts) {
    auto sql = fmt::format("SELECT tp.project_id, COUNT(DISTINCT m.thread_id) FROM thread_project "
                           "tp JOIN messages m ON m.thread_id = tp.thread_id WHERE m.is_unread = 1 "
                           "AND tp.project_id > 0 AND {} GROUP BY tp.project_id",
                           lacks_label_sql("TRASH", "m.labels"));
    (void)query(conn, sql, [&](const Statement& row) -> Status {
        BRINDLET_TRY_ASSIGN(auto id, read_int(row, 0));
        BRINDLET_TRY_ASSIGN(auto count, read_int(row, 1));
        counts[fmt::format("project:{}", id)] = count;
        return {};
    });
}

// LIKE takes the underscore for any one character and ignores ASCII case, so it only narrows the
// rows; starts_with decides.
void add_label_counts(Connection& conn, CountMap& counts) {
    std::set<std::pair<std::string, std::string>> seen;
    (void)query(conn,
                "SELECT labels, thread_id FROM messages WHERE is_unread = 1 AND labels LIKE "
                "'%Label_%'",
                [&](const Statement& row) -> Status {
                    BRINDLET_TRY_ASSIGN(auto labels, read_text(row, 0));
                    BRINDLET_TRY_ASSIGN(auto thread, read_text(row, 1));
                    for (auto& label : split_labels(labels)) {
                        if (!label.starts_with("Label_"))
                            continue;
                        auto key = fmt::format("label:{}", label);
                        // A thread counts once per label: with two unread messages under Label_3,
                        // the second emplace finds the pair and adds nothing. The label is moved
                        // away here, so key must be built before.
                        if (seen.emplace(std::move(label), thread).second)
                            ++counts[key];
                    }
                    return {};
                });
}

std::int64_t scheduled_sends(Connection& conn) {
    return count_query(conn, "SELECT COUNT(*) FROM scheduled WHERE kind = 'send'");
}

CountMap counts_on(Connection& conn) {
    CountMap counts;
    auto inbox = count_query(
        conn, fmt::format("SELECT COUNT(DISTINCT thread_id) FROM messages WHERE is_unread = 1 AND "
                          "{} AND snooze_until = 0",
                          holds_label_sql("INBOX")));
    counts["inbox"] = inbox;
    counts["unread"] = inbox;
    counts["starred"] = count_query(conn, threads_with_label_outside_trash("STARRED"));
    counts["drafts"] = count_query(conn, threads_with_label_outside_trash("DRAFT"));
    counts["snoozed"] =
        count_query(conn, "SELECT COUNT(DISTINCT thread_id) FROM messages WHERE snooze_until > 0");
    // Conditions are tested per message, so a thread with an info and a newsletter message in the
    // inbox counts under both tabs.
    for (const auto& tab : count_tabs("messages"))
        counts[fmt::format("tab:{}", tab.name)] = count_query(
            conn, fmt::format("SELECT COUNT(DISTINCT thread_id) FROM messages WHERE {} AND "
                              "snooze_until = 0 AND {}",
                              holds_label_sql("INBOX"), tab.condition));
    counts["scheduled"] = scheduled_sends(conn);
    add_project_counts(conn, counts);
    add_label_counts(conn, counts);
    return counts;
}

} // namespace

CountMap folder_counts(Db& db) {
    return db.with_reader([](Connection& conn) {
        // The totals hold no "unread" or "scheduled" key, so both are added below; no trigger
        // keeps the latter, which is counted from its table.
        auto counts = summary_totals(conn);
        if (!counts)
            return counts_on(conn);
        (*counts)["unread"] = (*counts)["inbox"];
        (*counts)["scheduled"] = scheduled_sends(conn);
        return std::move(*counts);
    });
}

CountMap folder_counts_literal(Db& db) {
    return db.with_reader([](Connection& conn) { return counts_on(conn); });
}

std::int64_t count_query(Connection& conn, std::string_view sql) {
    auto stmt = Statement::prepare(conn, sql);
    // Binding ?1 succeeds only when the statement takes parameters.
    if (!stmt || stmt->bind_null(1))
        return 0;
    auto has_row = stmt->step();
    if (!has_row || !*has_row)
        return 0;
    return read_int(*stmt, 0).value_or(0);
}

// The commas put around the list let ',INBOX,' match a whole name at either end too: 'INBOX,SENT'
// is searched as ',INBOX,SENT,'.
std::int64_t unread_inbox_thread_count(Db& db) {
    return db.with_writer([](Connection& conn) {
        return count_query(conn, "SELECT COUNT(DISTINCT thread_id) FROM messages WHERE is_unread = "
                                 "1 AND instr(',' || labels || ',', ',INBOX,') > 0 AND "
                                 "snooze_until = 0");
    });
}

std::int64_t message_count(Db& db) {
    return db.with_writer(
        [](Connection& conn) { return count_query(conn, "SELECT COUNT(*) FROM messages"); });
}

} // namespace brindlet::db
