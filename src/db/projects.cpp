/*
 * Keeps the list of projects and, per thread, one row that files it under a project, with 0 for no
 * project and manual marking a choice that automatic ones can't replace. Functions that take a Db
 * borrow a connection for their work; the Connection overloads let a caller do the same inside its
 * own transaction. Assignments go in through one upsert that protects manual rows, while removing
 * a project deletes its assignments in the same transaction, manual ones included.
 */
#include "db/projects.h"

#include "db/assign_log.h"
#include "db/rows.h"
#include "util/text.h"

#include <fmt/format.h>

namespace brindlet::db {

namespace {

// Has to run inside a transaction, as replace_projects does: it returns at the first statement
// that fails, after earlier deletes and updates have already run.
Status replace_on(Connection& conn, const std::vector<records::Project>& projects, bool reassign) {
    std::vector<std::int64_t> kept;
    for (const auto& p : projects)
        if (p.id > 0)
            kept.push_back(p.id);
    // Integers only reach the SQL text.
    auto ids = kept.empty() ? std::string("0") : fmt::format("{}", fmt::join(kept, ","));
    // Ids 3, 0 and 7 give "3,7", so assignments to other projects go, manual ones too, while rows
    // with project_id 0 stay for now. With no ids kept the text is "0", and NOT IN (0) matches
    // every positive id, which is how an empty list clears the projects.
    BRINDLET_TRY(exec(conn, fmt::format("DELETE FROM thread_project WHERE project_id > 0 AND "
                                        "project_id NOT IN ({})",
                                        ids)));
    BRINDLET_TRY(exec(conn, fmt::format("DELETE FROM projects WHERE id NOT IN ({})", ids)));
    std::int64_t position = 0;
    for (const auto& p : projects) {
        auto at = position++;
        // A stored project whose new name is blank is skipped here, but the delete above kept it,
        // so its row stays with the old name, description and position.
        auto name = std::string(text::trim(p.name));
        if (name.empty())
            continue;
        auto description = std::string(text::trim(p.description));
        // An id of 0 or below means a new project, and SQLite picks its id. Neither statement
        // names gmail_label, so an edited project keeps the label it had.
        if (p.id <= 0)
            BRINDLET_TRY(
                exec(conn, "INSERT INTO projects (name, description, position) VALUES (?1, ?2, ?3)",
                     {name, description, at}));
        else
            BRINDLET_TRY(exec(conn,
                              "UPDATE projects SET name = ?2, description = ?3, position = ?4 "
                              "WHERE id = ?1",
                              {p.id, name, description, at}));
    }
    // With reassign, all automatic rows go; without it only the automatic "no project" rows do, so
    // those threads have no row again while threads with a project keep it. Manual rows stay
    // either way, unless their project was deleted above.
    return exec(conn, reassign ? "DELETE FROM thread_project WHERE manual = 0"
                               : "DELETE FROM thread_project WHERE project_id = 0 AND manual = 0");
}

} // namespace

Result<std::vector<records::Project>> projects_with_counts(Db& db) {
    return db.with_writer([&](Connection& conn) {
        return collect_all<records::Project>(
            conn,
            "SELECT p.id, p.name, p.description, (SELECT COUNT(*) FROM thread_project tp WHERE "
            "tp.project_id = p.id) FROM projects p ORDER BY p.position, p.id",
            {}, [](const Statement& row) -> Result<records::Project> {
                RowReader read(row);
                records::Project project{read.integer(0), read.text(1), read.text(2),
                                         read.integer(3)};
                return std::move(read).result(std::move(project));
            });
    });
}

Result<std::vector<ProjectLabel>> project_labels(Db& db) {
    return db.with_writer([&](Connection& conn) { return project_labels(conn); });
}

Result<std::vector<ProjectLabel>> project_labels(Connection& conn) {
    return collect_all<ProjectLabel>(
        conn, "SELECT id, name, gmail_label FROM projects ORDER BY position, id", {},
        [](const Statement& row) -> Result<ProjectLabel> {
            RowReader read(row);
            ProjectLabel label{read.integer(0), read.text(1), read.text(2)};
            return std::move(read).result(std::move(label));
        });
}

Result<std::int64_t> insert_project(Db& db, const std::string& name,
                                    const std::string& gmail_label) {
    return db.with_writer([&](Connection& conn) -> Result<std::int64_t> {
        // The new position is one past the highest: 0 in an empty table, 3 when 0 and 2 are
        // stored, so gaps are not filled.
        BRINDLET_TRY(exec(conn,
                          "INSERT INTO projects (name, description, position, gmail_label) VALUES "
                          "(?1, '', (SELECT COALESCE(MAX(position), -1) + 1 FROM projects), ?2)",
                          {name, gmail_label}));
        // Read in the same with_writer call because the value belongs to the connection: a later
        // insert on it would replace it.
        return conn.last_insert_rowid();
    });
}

// Stores the name untrimmed, unlike replace_projects. An id without a row matches nothing, which
// is no error in SQL.
Status rename_project(Db& db, std::int64_t id, const std::string& name) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn, "UPDATE projects SET name = ?2 WHERE id = ?1", {id, name});
    });
}

Status set_project_gmail_label(Db& db, std::int64_t id, const std::string& gmail_label) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn, "UPDATE projects SET gmail_label = ?2 WHERE id = ?1", {id, gmail_label});
    });
}

Status delete_project(Db& db, std::int64_t id) {
    return db.with_writer([&](Connection& conn) {
        return in_transaction(conn, [&]() -> Status {
            // Manual assignments go as well, and no 0 row takes their place: thread_project_row
            // then gives none for these threads.
            BRINDLET_TRY(exec(conn, "DELETE FROM thread_project WHERE project_id = ?1", {id}));
            return exec(conn, "DELETE FROM projects WHERE id = ?1", {id});
        });
    });
}

Status replace_projects(Db& db, const std::vector<records::Project>& projects, bool reassign) {
    return db.with_writer([&](Connection& conn) {
        return in_transaction(conn, [&] { return replace_on(conn, projects, reassign); });
    });
}

Result<std::vector<std::string>> project_thread_ids(Db& db, std::int64_t project_id) {
    return db.with_writer([&](Connection& conn) {
        return collect_all<std::string>(
            conn, "SELECT thread_id FROM thread_project WHERE project_id = ?1", {project_id},
            [](const Statement& row) { return read_text(row, 0); });
    });
}

std::optional<std::int64_t> thread_project_id(Db& db, const std::string& thread_id) {
    return db.with_writer([&](Connection& conn) {
        return first_or(conn, "SELECT project_id FROM thread_project WHERE thread_id = ?1",
                        {thread_id}, std::optional<std::int64_t>{},
                        [](const Statement& row) -> Result<std::optional<std::int64_t>> {
                            BRINDLET_TRY_ASSIGN(auto id, read_int(row, 0));
                            // A stored 5 gives 5; a stored 0 gives none, just like a missing row.
                            // thread_project_row tells those two apart.
                            return id > 0 ? std::optional<std::int64_t>(id) : std::nullopt;
                        });
    });
}

namespace {

// The columns are read by index, so sql has to select thread_id, project_id and manual in that
// order, and it can have no parameters, as none are bound.
Result<std::vector<ThreadProject>> collect_thread_projects(Connection& conn, std::string_view sql) {
    return collect_all<ThreadProject>(
        conn, sql, {}, [](const Statement& row) -> Result<ThreadProject> {
            RowReader read(row);
            ThreadProject filed{read.text(0), read.integer(1), read.flag(2)};
            return std::move(read).result(std::move(filed));
        });
}

} // namespace

Result<std::vector<ThreadProject>> thread_projects(Db& db) {
    return db.with_reader([&](Connection& conn) { return thread_projects(conn); });
}

Result<std::vector<ThreadProject>> thread_projects(Connection& conn) {
    return collect_thread_projects(
        conn, "SELECT thread_id, project_id, manual FROM thread_project WHERE project_id > 0");
}

Result<std::vector<ThreadProject>> noted_thread_projects(Connection& conn) {
    return collect_thread_projects(
        // The short list outside (CROSS JOIN), not every project row.
        conn, fmt::format("SELECT t.thread_id, t.project_id, t.manual FROM {} p CROSS JOIN "
                          "thread_project t ON t.thread_id = p.thread_id WHERE t.project_id > 0",
                          kAssignLogTable));
}

std::optional<std::int64_t> thread_project_row(Db& db, const std::string& thread_id) {
    return db.with_writer([&](Connection& conn) {
        return first_or(conn, "SELECT project_id FROM thread_project WHERE thread_id = ?1",
                        {thread_id}, std::optional<std::int64_t>{},
                        [](const Statement& row) -> Result<std::optional<std::int64_t>> {
                            BRINDLET_TRY_ASSIGN(auto id, read_int(row, 0));
                            return std::optional<std::int64_t>(id);
                        });
    });
}

Status assign_thread_project(Db& db, const std::string& thread_id, std::int64_t project_id,
                             bool manual) {
    return db.with_writer([&](Connection& conn) {
        return assign_thread_project(conn, thread_id, project_id, manual);
    });
}

Status assign_thread_project(Connection& conn, const std::string& thread_id,
                             std::int64_t project_id, bool manual) {
    // The WHERE decides what a conflict does. With project 5 stored as manual, an automatic 7
    // changes nothing and a manual 7 replaces it; over an automatic 5 either one wins. So a manual
    // row can't turn automatic through here.
    return exec(conn,
                "INSERT INTO thread_project (thread_id, project_id, manual) VALUES (?1, ?2, ?3) "
                "ON CONFLICT(thread_id) DO UPDATE SET project_id = excluded.project_id, manual "
                "= excluded.manual WHERE thread_project.manual = 0 OR excluded.manual = 1",
                {thread_id, project_id, manual ? 1 : 0});
}

Result<std::vector<ManualExample>> manual_project_examples(Db& db, std::int64_t limit) {
    return db.with_writer([&](Connection& conn) {
        // Takes each thread's newest message as its example. Two messages sharing the newest
        // internal_date both come out, and both count towards the limit.
        return collect_all<ManualExample>(
            conn,
            "SELECT m.from_addr, m.subject, tp.project_id FROM thread_project tp JOIN messages m "
            "ON m.thread_id = tp.thread_id WHERE tp.manual = 1 AND tp.project_id > 0 AND "
            "m.internal_date = (SELECT MAX(internal_date) FROM messages m2 WHERE m2.thread_id = "
            "tp.thread_id) ORDER BY m.internal_date DESC LIMIT ?1",
            {limit}, [](const Statement& row) -> Result<ManualExample> {
                RowReader read(row);
                ManualExample example{read.text(0), read.text(1), read.integer(2)};
                return std::move(read).result(std::move(example));
            });
    });
}

Result<std::vector<AskRow>> project_messages(Db& db, std::int64_t project_id, std::int64_t limit) {
    // Only ?1 and ?2 are bound, so the text from ask_filter_sql must bring no further parameters,
    // and kAskColumns has to match what ask_row_from_row reads.
    auto sql = fmt::format("SELECT {} FROM messages m WHERE m.thread_id IN (SELECT thread_id FROM "
                           "thread_project WHERE project_id = ?1) AND {} ORDER BY m.internal_date "
                           "DESC LIMIT ?2",
                           kAskColumns, ask_filter_sql());
    return db.with_writer([&](Connection& conn) {
        return collect_skipping<AskRow>(conn, sql, {project_id, limit}, ask_row_from_row);
    });
}

} // namespace brindlet::db
