// Gmail drafts the composer saved: a first save is noted before its create goes out, so a
// death before the page got the new id can be settled at the next start, and each draft's
// latest version is kept across starts, so a save replaces the previous version's row.
#pragma once

#include "db/db.h"
#include "records/views.h"
#include "util/result.h"

#include <string>
#include <vector>

namespace brindlet::db {

struct DraftCreate {
    std::string token;    // the client mark in the draft's MIME
    std::string draft_id; // "" until the server's answer was recorded
    bool operator==(const DraftCreate&) const = default;
};

Status note_draft_create(Db& db, const std::string& token);
Status record_draft_create(Db& db, const std::string& token, const std::string& draft_id);
// The page has the id, or the orphan was settled.
Status forget_draft_create(Db& db, const std::string& token);
// Oldest first.
Result<std::vector<DraftCreate>> draft_creates(Db& db);

// The saved version's row in, and the row of the version it replaces out, in one transaction:
// a failure leaves both rows and the recorded version as they were.
Status store_draft_version(Db& db, const std::string& draft_id, const records::MessageView& row);

} // namespace brindlet::db
