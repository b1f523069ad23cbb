// What newest-first walks of a sparse folder's search hits read instead of a seek per hit:
// msg_meta's starred messages by date, its unread inbox messages by thread, msg_label, the
// messages of each user label by date, msg_project, the messages of each project by date, and
// msg_unread, the unread inbox messages by their thread's newest date.
// All are kept in the writing transaction (the indexes by SQLite, the tables by their triggers)
// and are derived data only.
#pragma once

#include "db/sqlite.h"
#include "util/result.h"

#include <string>
#include <string_view>

namespace brindlet::db {

// The conditions of msg_meta's partial indexes; a statement that walks one repeats its
// condition word for word so SQLite may take it.
std::string starred_meta_condition();
std::string unread_inbox_meta_condition();

// Whether msg_label holds every message whose label list has this element: any label but an
// empty one, one with a comma, and the system labels, which most messages carry.
bool label_is_listed(std::string_view label);

// Whether msg_project holds the messages of this project folder's id: a plain positive number,
// which CAST(id AS INTEGER) reads as itself.
bool project_is_listed(std::string_view id);

// Whether the file holds them all: one opened read-only before its schema steps could run may
// not.
Result<bool> folder_walks_present(Connection& conn);

// Makes the indexes and tables where missing, in one transaction.
Status create_folder_walks(Connection& conn);

} // namespace brindlet::db
