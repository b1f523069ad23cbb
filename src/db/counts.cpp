#include "db/counts.h"

#include "db/labels.h"
#include "db/rows.h"
#include "db/thread_list.h"

#include <fmt/format.h>
#include <set>
#include <utility>

namespace brindlet::db {

namespace {

struct Tab {
    std::string_view name;
    std::string condition;
};

std::vector<Tab> tabs() {
    return {{"reply", "category = 'reply' AND NOT " + answered_test_sql("messages")},
            {"people", "category IN ('people', 'reply')"},
            {"info", "category = 'info'"},
            {"newsletter", "category = 'newsletter'"},
            {"other", "category = 'other'"}};
}

std::string threads_with_label_outside_trash(std::string_view label) {
    return fmt::format("SELECT COUNT(DISTINCT thread_id) FROM messages WHERE {} AND {}",
                       holds_label_sql(label), lacks_label_sql("TRASH"));
}

void add_project_counts(Connection& conn, CountMap& counts) {
    auto sql = fmt::format("SELECT tp.project_id, COUNT(DISTINCT m.thread_id) FROM thread_project "
                           "tp JOIN messages m ON m.thread_id = tp.thread_id WHERE m.is_unread = 1 "
                           "AND tp.project_id > 0 AND {} GROUP BY tp.project_id",
                           lacks_label_sql("TRASH", "m.labels"));
    (void)query(conn, sql, [&](const Statement& row) -> Status {
        auto id = read_int(row, 0);
        if (!id)
            return std::move(id).take_error();
        auto count = read_int(row, 1);
        if (!count)
            return std::move(count).take_error();
        counts[fmt::format("project:{}", *id)] = *count;
        return {};
    });
}

void add_label_counts(Connection& conn, CountMap& counts) {
    std::set<std::pair<std::string, std::string>> seen;
    (void)query(conn,
                "SELECT labels, thread_id FROM messages WHERE is_unread = 1 AND labels LIKE "
                "'%Label_%'",
                [&](const Statement& row) -> Status {
                    auto labels = read_text(row, 0);
                    if (!labels)
                        return std::move(labels).take_error();
                    auto thread = read_text(row, 1);
                    if (!thread)
                        return std::move(thread).take_error();
                    for (auto& label : split_labels(*labels)) {
                        if (!label.starts_with("Label_"))
                            continue;
                        auto key = fmt::format("label:{}", label);
                        if (seen.emplace(std::move(label), *thread).second)
                            ++counts[key];
                    }
                    return {};
                });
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
    for (const auto& tab : tabs())
        counts[fmt::format("tab:{}", tab.name)] = count_query(
            conn, fmt::format("SELECT COUNT(DISTINCT thread_id) FROM messages WHERE {} AND "
                              "snooze_until = 0 AND {}",
                              holds_label_sql("INBOX"), tab.condition));
    counts["scheduled"] = count_query(conn, "SELECT COUNT(*) FROM scheduled WHERE kind = 'send'");
    add_project_counts(conn, counts);
    add_label_counts(conn, counts);
    return counts;
}

} // namespace

CountMap folder_counts(Db& db) {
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
