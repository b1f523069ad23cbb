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
//   thread_unmet(threads, thread_id)  whether thread_id is outside the set that bind_thread_set
//                                  bound as threads; a walk's test on the index entry, so that
//                                  a thread already met costs no row read
#pragma once

#include "db/sqlite.h"
#include "util/result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brindlet::db {

struct ThreadIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
// Looked up by the SQLite text itself, without a copy.
using ThreadIdSet = std::unordered_set<std::string, ThreadIdHash, std::equal_to<>>;

// The text that newest_key compares, printf('%015d-%d', internal_date, rowid), written into key.
using NewestKeyText = std::array<char, 48>;
std::string_view newest_key_text(std::int64_t internal_date, std::int64_t rowid,
                                 NewestKeyText& key);

// Binds the set as the threads argument of thread_unmet; it must outlive the statement's steps.
Status bind_thread_set(Statement& stmt, int index, const ThreadIdSet& threads);

// Makes the four functions known to the connection; open_db does it for both of a file's.
Status register_page_functions(Connection& conn);

} // namespace brindlet::db
