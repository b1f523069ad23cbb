// Meeting invitations found in mail, one row per carrying message. Row policies: first_or for
// get_invite and other_invite_for_uid, collect_all for other_invites_for_uid, collect_skipping
// for due_invite_reminders and invite_candidate_ids.
#pragma once

#include "db/db.h"
#include "records/schedule.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::db {

// Replaces the whole row of the message, reminded, gcal_id and imported included.
Status upsert_invite(Db& db, const records::InviteRow& invite);
std::optional<records::InviteRow> get_invite(Db& db, const std::string& message_id);
// The newest other invitation of the meeting that is not a cancellation.
std::optional<records::InviteRow> other_invite_for_uid(Db& db, const std::string& uid,
                                                       const std::string& message_id);
// Every other invitation of the meeting that is not a cancellation, newest first.
Result<std::vector<records::InviteRow>> other_invites_for_uid(Db& db, const std::string& uid,
                                                              const std::string& message_id);
// The message's invitation takes status unless it is cancelled.
Status set_invite_status(Db& db, const std::string& message_id, const std::string& status);
// The meeting's other invitations take status; a cancelled one stays cancelled.
Status sync_invite_status(Db& db, const std::string& uid, const std::string& status,
                          const std::string& message_id);
// Live, timed invitations starting no later than now + lead and less than five minutes ago.
Result<std::vector<records::InviteRow>> due_invite_reminders(Db& db, std::int64_t now,
                                                             std::int64_t lead);
Status mark_invite_reminded(Db& db, const std::string& uid);
// Received messages since since with a calendar attachment and no stored invitation,
// oldest first.
Result<std::vector<std::string>> invite_candidate_ids(Db& db, std::int64_t since,
                                                      std::int64_t limit);

} // namespace brindlet::db
