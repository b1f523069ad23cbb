// Gmail labels linked to projects: a thread carrying a project's label belongs to the project.
#pragma once

#include "db/db.h"
#include "util/result.h"

namespace brindlet::folders {

// Files every stored thread carrying a linked label under its project, marked manual. A thread
// with the labels of several projects ends in the last of the user's order. Stops at the first
// store failure; the assignments written before it stay.
Status assign_threads_from_labels(db::Db& db);

} // namespace brindlet::folders
