// Projects mirrored as Gmail labels under the root "Folders": names, the projects -> Gmail
// direction, the labelling of a project's threads and a thread's move between projects.
#pragma once

#include "db/db.h"
#include "db/projects.h"
#include "gmail/request.h"
#include "records/labels.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::folders {

inline constexpr std::string_view kRootLabel = "Folders";

// "Folders/" and the name, trimmed, with every "/" as "-".
std::string folder_label_name(std::string_view project_name);

// The id of the first label named so (ASCII case ignored), else of a label created under that
// name, which joins the list.
Result<std::string> create_folder_label(const gmail::GmailApi& api, std::string_view token,
                                        std::vector<records::Label>& labels, std::string_view name);

// Deletes the labels of projects gone since `old`, renames and creates the others' labels and
// stores the new links. Answers the ids of the projects just linked. The first failure stops
// it; the links and labels made before it stay.
Result<std::vector<std::int64_t>> sync_project_labels(const gmail::GmailApi& api,
                                                      std::string_view token, db::Db& db,
                                                      const std::vector<db::ProjectLabel>& old);

// Puts each project's label on its threads, on Gmail and then in the store, one thread at a
// time. Every failure is passed over.
void label_project_threads(db::Db& db, const gmail::GmailApi& api, std::string_view token,
                           const std::vector<std::int64_t>& project_ids);

// Gmail -> projects, from the complete current label list: projects whose linked label is gone
// are deleted, "Folders/<name>" labels link or rename a project or become one, and then the
// threads follow their labels. Answers whether a project changed; the first store failure
// stops it, the changes before it stay.
Result<bool> adopt_folder_labels(db::Db& db, const std::vector<records::Label>& labels);

// Takes the thread from project `from`'s label to project `to`'s (0: none). Nothing is sent
// when both are equal or neither has a label; a Gmail failure leaves the store untouched.
Status move_thread_label(db::Db& db, const gmail::GmailApi& api, std::string_view token,
                         const std::string& thread_id, std::int64_t from, std::int64_t to);

} // namespace brindlet::folders
