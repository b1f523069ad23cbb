// The mail rule commands: the list of the current mailbox, and a run of it over the new (or the
// last 60 days') inbox threads, which also trashes blocked senders' inbox mail.
#pragma once

#include "accounts/scope.h"
#include "records/labels.h"
#include "util/result.h"

#include <cstdint>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd::rules {

Result<std::vector<records::Rule>> rules_get(const accounts::StoreCtx& ctx);
// The list as stored: blank rules dropped, ids given, values trimmed and cut. Nothing is
// written on failure.
Result<std::vector<records::Rule>> rules_save(const accounts::StoreCtx& ctx,
                                              std::vector<records::Rule> list);

// In the scope's mailbox: how many threads the rules changed plus how many blocked senders'
// threads went to the trash. `rules_seen` moves before any action, so heads of a run that
// fails later are not visited again by runs without `all`.
Result<std::int64_t> apply_rules(const accounts::StoreCtx& scoped, const gmail::GmailApi& api,
                                 bool all);

void register_rules_commands();

} // namespace brindlet::cmd::rules
