// Gmail labels linked to projects: a thread carrying a project's label belongs to the project.
#pragma once

#include "db/db.h"
#include "util/result.h"

namespace brindlet::folders {

// Files every stored thread carrying a linked label under its project, marked manual. A thread
// with the labels of several projects ends in the last of the user's order. Stops at the first
// store failure; the assignments written before it stay. Looks only at the threads the store
// noted as changed since the last complete run (db/assign_log.h), at every thread when that
// list is not whole or long.
Status assign_threads_from_labels(db::Db& db);
// The same end over every stored thread, remembering nothing: the twin the noted runs are
// checked against.
Status assign_all_threads_from_labels(db::Db& db);

} // namespace brindlet::folders
