// The sending and draft commands' handlers, put into the command table at start-up.
#pragma once

#include "cmd/send/compose.h"
#include "util/result.h"

namespace brindlet::cmd {
class Call;
}

namespace brindlet::cmd::send {

// The command's runtime and the active account pinned as its scope; the error is the
// database's when it does not open.
Result<ComposeCtx> active_compose_ctx(const Call& call);

void register_send_commands();

} // namespace brindlet::cmd::send
