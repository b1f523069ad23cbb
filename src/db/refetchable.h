// Batches of rows the caller fetches again when they are lost, since a mark saved later, in a
// plain write, says which rows it holds (the IMAP full fetch).
#pragma once

#include "db/db.h"
#include "util/result.h"

#include <functional>

namespace brindlet::db {

// Db::write_transaction whose commit does not wait for the disk and whose log is copied into
// the file in larger steps. A crash still leaves all of f's writes or none, and the next plain
// commit makes them durable too. The connection's own settings are back afterwards.
Status refetchable_write_transaction(Db& db, const std::function<Status(Connection&)>& f);

} // namespace brindlet::db
