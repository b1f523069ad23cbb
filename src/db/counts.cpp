#include "db/counts.h"

#include "db/labels.h"
#include "db/rows.h"
#include "db/thread_list.h"

#include <fmt/format.h>
#include <optional>
#include <set>
#include <span>
#include <sqlite3.h>
#include <utility>
#include <vector>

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
        BRINDLET_TRY_ASSIGN(auto id, read_int(row, 0));
        BRINDLET_TRY_ASSIGN(auto count, read_int(row, 1));
        counts[fmt::format("project:{}", id)] = count;
        return {};
    });
}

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
                        if (seen.emplace(std::move(label), thread).second)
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

// The label-list facts the counts test, as the SQL membership test reads them.
struct LabelFacts {
    bool inbox = false, sent = false, draft = false, trash = false, starred = false;
    std::vector<std::string_view> user; // elements beginning with "Label_"
};

// Fills f, reusing its storage.
void label_facts(std::string_view labels, LabelFacts& f) {
    f = {false, false, false, false, false, std::move(f.user)};
    f.user.clear();
    while (true) {
        auto comma = labels.find(',');
        auto label = labels.substr(0, comma);
        f.inbox |= label == "INBOX";
        f.sent |= label == "SENT";
        f.draft |= label == "DRAFT";
        f.trash |= label == "TRASH";
        f.starred |= label == "STARRED";
        if (label.starts_with("Label_"))
            f.user.push_back(label);
        if (comma == std::string_view::npos)
            return;
        labels.remove_prefix(comma + 1);
    }
}

// One message as idx_thread_meta holds it. The id is only checked to be text: ids are unique,
// so "another message" is another row.
struct MetaRow {
    std::string thread_id;
    std::int64_t date = 0;
    std::string labels;
    std::int64_t unread = 0;
    std::int64_t snooze = 0;
    std::optional<std::string> category;
};

Status read_meta_row(const Statement& row, std::string thread_id, MetaRow& m) {
    bool typed = row.column_type(0) == SQLITE_TEXT && row.column_type(1) == SQLITE_INTEGER &&
                 row.column_type(2) == SQLITE_TEXT && row.column_type(3) == SQLITE_INTEGER &&
                 row.column_type(4) == SQLITE_INTEGER &&
                 (row.column_type(5) == SQLITE_TEXT || row.column_type(5) == SQLITE_NULL) &&
                 row.column_type(6) == SQLITE_TEXT;
    if (!typed)
        return fail(db_error_text("a message row of an unexpected type"));
    m.thread_id = std::move(thread_id);
    m.date = row.column_int64(1);
    m.labels = row.column_text(2);
    m.unread = row.column_int64(3);
    m.snooze = row.column_int64(4);
    m.category = row.column_opt_text(5);
    return {};
}

// The tab conditions of the literal statements, for one inbox message outside the snooze.
bool in_tab(std::string_view tab, const std::string& category, bool answered) {
    if (tab == "reply")
        return category == "reply" && !answered;
    if (tab == "people")
        return category == "people" || category == "reply";
    return category == tab;
}

// Threads counted per key while the read runs; written into the map once at the end.
struct Tally {
    std::int64_t inbox = 0, starred = 0, drafts = 0, snoozed = 0;
    std::vector<std::int64_t> tabs;
    std::map<std::int64_t, std::int64_t> projects;
    std::map<std::string, std::int64_t, std::less<>> labels;
};

// Adds one thread's share of S1-S4, S6 and S7: the thread counts once under a key when one of
// its messages passes that statement's condition.
// facts is scratch space, kept between threads so a long read allocates little.
void count_thread(std::span<const MetaRow> thread, std::optional<std::int64_t> project,
                  const std::vector<Tab>& tab_list, std::vector<LabelFacts>& facts, Tally& tally) {
    if (facts.size() < thread.size())
        facts.resize(thread.size());
    for (std::size_t i = 0; i < thread.size(); ++i)
        label_facts(thread[i].labels, facts[i]);
    auto answered = [&](std::size_t i) {
        for (std::size_t s = 0; s < thread.size(); ++s)
            if (s != i && facts[s].sent && !facts[s].draft && !facts[s].trash &&
                thread[s].date >= thread[i].date)
                return true;
        return false;
    };
    bool inbox = false, starred = false, drafts = false, snoozed = false, project_unread = false;
    std::vector<bool> tabs_hit(tab_list.size());
    std::set<std::string_view> user_labels;
    for (std::size_t i = 0; i < thread.size(); ++i) {
        const auto& m = thread[i];
        const auto& f = facts[i];
        bool inbox_now = f.inbox && m.snooze == 0;
        inbox |= m.unread == 1 && inbox_now;
        starred |= f.starred && !f.trash;
        drafts |= f.draft && !f.trash;
        snoozed |= m.snooze > 0;
        project_unread |= m.unread == 1 && !f.trash;
        if (m.unread == 1)
            user_labels.insert(f.user.begin(), f.user.end());
        if (inbox_now && m.category)
            for (std::size_t t = 0; t < tab_list.size(); ++t)
                if (!tabs_hit[t])
                    tabs_hit[t] = in_tab(tab_list[t].name, *m.category,
                                         *m.category == "reply" && answered(i));
    }
    tally.inbox += inbox;
    tally.starred += starred;
    tally.drafts += drafts;
    tally.snoozed += snoozed;
    for (std::size_t t = 0; t < tab_list.size(); ++t)
        tally.tabs[t] += tabs_hit[t];
    if (project && project_unread)
        ++tally.projects[*project];
    for (auto label : user_labels) {
        auto it = tally.labels.find(label);
        if (it == tally.labels.end())
            it = tally.labels.emplace(std::string(label), 0).first;
        ++it->second;
    }
}

Result<std::map<std::string, std::int64_t, std::less<>>> thread_projects(Connection& conn) {
    std::map<std::string, std::int64_t, std::less<>> projects;
    BRINDLET_TRY(query(conn,
                       "SELECT thread_id, project_id FROM thread_project WHERE project_id > 0",
                       [&](const Statement& row) -> Status {
                           auto thread = read_text(row, 0);
                           auto project = read_int(row, 1);
                           if (!thread || !project)
                               return fail(db_error_text("a project row of an unexpected type"));
                           projects[std::move(*thread)] = *project;
                           return {};
                       }));
    return projects;
}

// One covering read of idx_thread_meta in thread order; fails on any value the literal
// statements might read differently.
Result<CountMap> covering_counts(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto projects, thread_projects(conn));
    const auto tab_list = tabs();
    Tally tally;
    tally.tabs.resize(tab_list.size());
    // Rows are read into reused slots, so a long read allocates little.
    std::vector<MetaRow> thread;
    std::vector<LabelFacts> facts;
    std::size_t used = 0;
    auto flush = [&] {
        if (used == 0)
            return;
        auto project = projects.find(thread.front().thread_id);
        count_thread(std::span(thread.data(), used),
                     project == projects.end() ? std::nullopt : std::optional(project->second),
                     tab_list, facts, tally);
        used = 0;
    };
    BRINDLET_TRY(
        query(conn,
              "SELECT thread_id, internal_date, labels, is_unread, snooze_until, category, "
              "id FROM messages INDEXED BY idx_thread_meta ORDER BY thread_id",
              [&](const Statement& row) -> Status {
                  auto thread_id = row.column_text(0);
                  if (used > 0 && thread_id != thread.front().thread_id)
                      flush();
                  if (used == thread.size())
                      thread.emplace_back();
                  return read_meta_row(row, std::move(thread_id), thread[used++]);
              }));
    flush();
    CountMap counts;
    counts["inbox"] = counts["unread"] = tally.inbox;
    counts["starred"] = tally.starred;
    counts["drafts"] = tally.drafts;
    counts["snoozed"] = tally.snoozed;
    for (std::size_t t = 0; t < tab_list.size(); ++t)
        counts[fmt::format("tab:{}", tab_list[t].name)] = tally.tabs[t];
    counts["scheduled"] = count_query(conn, "SELECT COUNT(*) FROM scheduled WHERE kind = 'send'");
    for (const auto& [project, count] : tally.projects)
        counts[fmt::format("project:{}", project)] = count;
    for (const auto& [label, count] : tally.labels)
        counts[fmt::format("label:{}", label)] = count;
    return counts;
}

} // namespace

CountMap folder_counts(Db& db) {
    return db.with_reader([](Connection& conn) {
        auto counts = covering_counts(conn);
        return counts ? std::move(*counts) : counts_on(conn);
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
