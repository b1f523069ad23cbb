// Functions the thread list's own statements call in place of SQL that costs more per message:
// each gives what its SQL twin gives, or NULL where it cannot be sure, so the caller falls back
// to the SQL. Triggers and stored schema never use them, since other connections lack them.
//
//   has_label(labels, label)       instr(',' || labels || ',', ',' || label || ',') > 0, for a
//                                  label without commas
//   newest_key(internal_date, rowid)  the aggregate MAX(printf('%015d-%d', internal_date, rowid))
//   listed_attachment(attachments) for valid JSON, whether an attachment is listed that is not
//                                  inline and not an invitation; NULL for a shape it leaves to
//                                  the SQL
#pragma once

#include "db/sqlite.h"
#include "util/result.h"

namespace brindlet::db {

// Makes the three functions known to the connection; open_db does it for both of a file's.
Status register_page_functions(Connection& conn);

} // namespace brindlet::db
