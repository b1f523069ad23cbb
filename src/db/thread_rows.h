// Thread rows built in code from whole threads, for threads picked by id rather than by
// folder. Row policy: collect_all per thread (any failure fails the whole call).
#pragma once

#include "db/db.h"
#include "records/views.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {

// The label list has an element "SENT" and none "DRAFT".
bool is_sent_not_draft(std::string_view labels);

// Newest first; threads without stored messages give no row. Bodies are never read.
Result<std::vector<records::ThreadRow>>
threads_without_bodies(Db& db, const std::vector<std::string>& thread_ids);

} // namespace brindlet::db
