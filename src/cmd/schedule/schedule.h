// Scheduled actions: sends, snoozes and follow-ups as rows of the `scheduled` table, and the
// two operations a due row needs.
#pragma once

#include "cmd/send/compose.h"
#include "records/schedule.h"
#include "records/send_input.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brindlet::cmd::schedule {

using send::ComposeCtx;

inline constexpr const char* kBusyText = "Šis veiksmas jau vykdomas";

// A "send" row; scratch attachments are copied to the outbox first. Errors:
// "Nenurodytas gavėjas", the guard's, the store's.
Status schedule_send(const ComposeCtx& ctx, const records::SendInput& input, std::int64_t run_at);
Result<std::vector<records::ScheduledItem>> list_scheduled(const ComposeCtx& ctx);
// Only a waiting or parked row; one being run fails with "Šis veiksmas jau vykdomas". A snooze
// returns its thread first, and a failed return keeps the row.
Status cancel_scheduled(const ComposeCtx& ctx, std::int64_t id);
// The "snooze" row first, unconfirmed; then the thread leaves the inbox on the server and in
// the store, and the row is confirmed. After a failed move the row goes when the server still
// has the thread in the inbox, and is left for the next start to settle when that is unknown.
Status snooze_thread(const ComposeCtx& ctx, const std::string& thread_id, std::int64_t until,
                     const std::string& label);
// An unconfirmed "snooze" row, settled by the server: kept (and confirmed) when the thread left
// the inbox, dropped when it is still there; left as it is when the server cannot tell.
Status settle_unconfirmed_snooze(const ComposeCtx& ctx, const records::ScheduledItem& row);

// Back into the inbox, unread, and the snooze ended; earlier steps stay after a failure.
Status return_snoozed_thread(const ComposeCtx& ctx, const std::string& thread_id);
// Whether someone other than the account itself wrote into the thread after sent_at.
bool reply_arrived(const ComposeCtx& ctx, const std::string& thread_id, std::int64_t sent_at);

} // namespace brindlet::cmd::schedule
