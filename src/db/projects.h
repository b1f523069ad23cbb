// Projects and which thread belongs to which. A manual choice is never overridden by an
// automatic one. Row policies: collect_all for the lists, first_or for thread_project_id,
// collect_skipping for project_messages.
#pragma once

#include "db/ask.h"
#include "db/db.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlet::db {

struct ProjectLabel {
    std::int64_t id = 0;
    std::string name;
    std::string gmail_label;
};

struct ManualExample {
    std::string from_addr;
    std::string subject;
    std::int64_t project_id = 0;
};

// In the user's order (position, then id).
Result<std::vector<records::Project>> projects_with_counts(Db& db);
Result<std::vector<ProjectLabel>> project_labels(Db& db);
Result<std::vector<ProjectLabel>> project_labels(Connection& conn);
// At the end of the order, with an empty description. The name is kept as given (a label's
// name, blanks included), so the next adoption finds it unchanged.
Result<std::int64_t> insert_project(Db& db, const std::string& name,
                                    const std::string& gmail_label);
Status rename_project(Db& db, std::int64_t id, const std::string& name);
Status set_project_gmail_label(Db& db, std::int64_t id, const std::string& gmail_label);
// The project and its thread assignments go together or not at all.
Status delete_project(Db& db, std::int64_t id);
// The stored list becomes the given one, all or nothing. A blank name uses up its position.
Status replace_projects(Db& db, const std::vector<records::Project>& projects, bool reassign);
Result<std::vector<std::string>> project_thread_ids(Db& db, std::int64_t project_id);
// None for a thread without a row and for a no-project (0) row.
std::optional<std::int64_t> thread_project_id(Db& db, const std::string& thread_id);
struct ThreadProject {
    std::string thread_id;
    std::int64_t project_id = 0;
    bool manual = false;
};
// Every thread with a project (project_id above 0).
Result<std::vector<ThreadProject>> thread_projects(Db& db);
Result<std::vector<ThreadProject>> thread_projects(Connection& conn);
// The same for the threads noted for the label assignment (db/assign_log.h).
Result<std::vector<ThreadProject>> noted_thread_projects(Connection& conn);
// The stored project_id, 0 included; none without a row or on a failed read.
std::optional<std::int64_t> thread_project_row(Db& db, const std::string& thread_id);
// project_id 0 records "no project". A kept manual row is success.
Status assign_thread_project(Db& db, const std::string& thread_id, std::int64_t project_id,
                             bool manual);
Status assign_thread_project(Connection& conn, const std::string& thread_id,
                             std::int64_t project_id, bool manual);
Result<std::vector<ManualExample>> manual_project_examples(Db& db, std::int64_t limit);
Result<std::vector<AskRow>> project_messages(Db& db, std::int64_t project_id, std::int64_t limit);

} // namespace brindlet::db
