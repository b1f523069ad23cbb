// Gmail drafts of the composer: saved and replaced versions mirrored into the store, and the
// discards on both kinds of account. IMAP accounts keep no drafts on the server.
#pragma once

#include "cmd/send/compose.h"
#include "records/send_input.h"
#include "util/result.h"

#include <optional>
#include <string>

namespace brindlet::cmd::send {

// The draft id ("" on IMAP). A PUT of a draft gone elsewhere (404) makes a new one. A create
// is noted in the store before it goes out and until its answer is ready; a failed note sends
// nothing. Once the server has the draft, only the store's mirror can lag behind.
Result<std::string> store_draft(const ComposeCtx& ctx, records::SendInput input);
// At a start: the drafts of creates that never answered are deleted (the page saves its copy
// anew), their notes dropped; a failure keeps the note for the next start and is logged.
void settle_draft_creates(const ComposeCtx& ctx);
// Nothing on IMAP or for an empty id; a draft already gone counts as deleted.
Status delete_draft(const ComposeCtx& ctx, const std::string& draft_id);
// The server's draft first (or, when no draft holds the message, the message to the trash),
// then the local row; a failure leaves the row.
Status discard_draft(const ComposeCtx& ctx, const std::string& message_id);
// What was removed, "juodraščių Gmail'e: n, …, vietinių: n"; local rows go only after the
// server work succeeded.
Result<std::string> discard_thread_drafts(const ComposeCtx& ctx, const std::string& thread_id);
// Nothing on IMAP or when no draft of the first 500 holds the message.
Result<std::optional<std::string>> draft_id(const ComposeCtx& ctx, const std::string& message_id);

} // namespace brindlet::cmd::send
