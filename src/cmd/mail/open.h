// Opening a thread: brought up to date from the server and, unless told not to, marked read
// there and in the store.
#pragma once

#include "accounts/scope.h"
#include "records/views.h"
#include "util/result.h"

#include <string>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd::mail {

// The thread's stored messages, oldest first, read back after every change. Without a token,
// a connection or the fetch, the stored rows as they are. A store failure fails it; the writes
// before it stay.
Result<std::vector<records::MessageView>> open_thread(const accounts::StoreCtx& ctx,
                                                      const gmail::GmailApi& api,
                                                      const std::string& thread_id, bool mark_read);

} // namespace brindlet::cmd::mail
