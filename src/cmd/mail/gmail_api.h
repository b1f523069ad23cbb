// The Gmail client a command handler hands to the command bodies.
#pragma once

#include "cmd/dispatch.h"
#include "gmail/request.h"

namespace brindlet::cmd::mail {

// Gmail's published base, or the test switch's loopback base in test builds.
gmail::GmailApi gmail_api(const Call& call);

} // namespace brindlet::cmd::mail
