// The user's answer to an invitation: on the calendar event, by mail to the organizer unless
// Google already told them, and on the invitation's row.
#pragma once

#include "cmd/invites/calendar_env.h"
#include "imap_acc/smtp.h"
#include "records/results.h"
#include "util/result.h"

#include <string>

namespace brindlet {
class Runtime;
}

namespace brindlet::cmd::invites {

// The calendar half never fails the command (its failure is kept in the row's error); a
// failed mail stores nothing, though the calendar changes stay.
Result<records::InviteView>
respond_invite(const CalendarEnv& env, Runtime& runtime, const std::string& message_id,
               const std::string& response,
               const imap_acc::SmtpEnv& smtp = imap_acc::default_smtp_env());

} // namespace brindlet::cmd::invites
