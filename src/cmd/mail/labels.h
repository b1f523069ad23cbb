// The Gmail label commands of the current mailbox. Listing also keeps the project folder
// labels in step with the projects and a copy of the list, answered when Gmail is out of reach.
#pragma once

#include "accounts/scope.h"
#include "records/labels.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::gmail {
class GmailApi;
}

namespace brindlet::cmd::mail {

// Never fails but for writing the copy: [] on IMAP, the copy without a token or listing.
Result<std::vector<records::Label>> list_mailbox_labels(const accounts::StoreCtx& ctx,
                                                        const gmail::GmailApi& api);
// The stored copy: Label objects or the older [id, name] pairs; [] for anything else.
std::vector<records::Label> cached_labels(db::Db& db);

// The name without white space at either end; "Įrašyk žymos pavadinimą" when nothing is left.
Result<std::string> label_name_prompt_check(std::string_view name);

Result<records::Label> create_label(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                    std::string_view name);
Status rename_label(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                    const std::string& id, std::string_view name);
// The Gmail label goes first; a failure to take it off the stored mail comes after.
Status delete_label(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                    const std::string& id);
Status label_color(const accounts::StoreCtx& ctx, const gmail::GmailApi& api, const std::string& id,
                   const std::string& color);
// Nothing is asked when both lists are empty; the store follows only what Gmail accepted.
Status thread_labels(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                     const std::string& thread_id, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove);

void register_label_commands();

} // namespace brindlet::cmd::mail
