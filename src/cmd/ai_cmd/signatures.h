// The settings page's signature helpers: the Gmail signature, and remote pictures written in.
#pragma once

#include "accounts/scope.h"
#include "gmail/request.h"
#include "state/mailbox_state.h"
#include "util/http.h"
#include "util/result.h"

#include <string>

namespace brindlet::cmd::signatures {

// The signature of the Gmail identity of the account's address (else the primary, else the
// first). A refused token (401) is dropped and a new one tried once.
Result<std::string> import_gmail_signature(const accounts::StoreCtx& ctx,
                                           const gmail::GmailApi& api);
// Every http(s) picture of at most 1,500,000 bytes at a public address of `net` becomes a
// "data:" address; any other source stays as it was.
std::string inline_signature_images(const http::Client& client, const state::OneClickNet& net,
                                    const std::string& html);

void register_signature_commands();

} // namespace brindlet::cmd::signatures
