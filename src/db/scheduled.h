// Waiting actions (scheduled sends, delayed sends, snoozes, follow-ups) and the cached AI
// summaries of threads. Row policies: collect_all for scheduled_rows, first_or for
// cached_thread_summary.
#pragma once

#include "db/db.h"
#include "records/schedule.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {

// The states of a row's claim; unconfirmed: a snooze whose server move is not yet known done.
enum class ScheduledState : std::int64_t {
    waiting = 0,
    claimed = 1,
    on_wire = 2,
    parked = 3,
    accepted = 4,
    unconfirmed = 5
};

Result<std::int64_t> insert_scheduled(Db& db, const std::string& kind, std::int64_t run_at,
                                      const std::string& payload, const std::string& label,
                                      ScheduledState state = ScheduledState::waiting);
// Every row, earliest run_at first; which are due is the scheduler's decision.
Result<std::vector<records::ScheduledItem>> scheduled_rows(Db& db);
// Deletes a waiting "undo_send" row: of several callers taking one id, exactly one gets true.
Result<bool> take_scheduled(Db& db, std::int64_t id);
Status delete_scheduled(Db& db, std::int64_t id);

// Waiting -> claimed; of several callers exactly one gets true.
Result<bool> claim_scheduled(Db& db, std::int64_t id);
// from -> to; false (nothing written) when the row was not in `from`.
Result<bool> mark_scheduled(Db& db, std::int64_t id, ScheduledState from, ScheduledState to);
// On the wire -> accepted, keeping the copy still to be filed (empty: nothing to file).
Result<bool> mark_accepted(Db& db, std::int64_t id, std::string_view sent_copy);
// The copy an accepted row still has to file; empty when none or unreadable.
std::string scheduled_sent_copy(Db& db, std::int64_t id);
// A claim a dead run left, back to waiting; due no later than `due_by`.
Status unclaim_scheduled(Db& db, std::int64_t id, std::int64_t due_by);
// Back to waiting with one more attempt.
Status release_scheduled(Db& db, std::int64_t id);
// Parked, never run by itself again; an "undo_send" row becomes a "send" row the user can edit.
Status park_scheduled(Db& db, std::int64_t id);
// Deletes the row only while it waits or is parked. Nothing when no row has the id; false when
// it is claimed, on the wire or accepted.
Result<std::optional<bool>> cancel_scheduled_row(Db& db, std::int64_t id);

// Valid only while last_id is still the thread's newest message.
std::optional<std::string> cached_thread_summary(Db& db, const std::string& thread_id,
                                                 const std::string& last_id);
Status save_thread_summary(Db& db, const std::string& thread_id, const std::string& last_id,
                           const std::string& summary);

} // namespace brindlet::db
