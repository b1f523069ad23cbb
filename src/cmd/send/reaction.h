// Emoji reactions: a short reply in the reaction format, threaded with the message.
#pragma once

#include "cmd/send/compose.h"
#include "util/result.h"

#include <string>

namespace brindlet::cmd::send {

// From the scope's account. Errors: the store's, "Laiškas nerastas", "Netinkama reakcija",
// "Į šį laišką reaguoti negalima", then the credentials', token's and sender's texts.
Status send_reaction(const ComposeCtx& ctx, const std::string& message_id,
                     const std::string& emoji);

} // namespace brindlet::cmd::send
