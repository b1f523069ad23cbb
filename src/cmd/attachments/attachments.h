// The composer's files and the attachments of received mail: scratch copies, previews, saves
// and opens, all through the path guard or the save dialog's choice.
#pragma once

#include "accounts/scope.h"
#include "gmail/request.h"
#include "platform/app_handle.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <vector>

namespace brindlet::cmd::attachments {

// The regular attachments of a stored message written under "brindlet-juodrasciai"; [] and
// no folder when the message is not stored. Files written before a failure stay.
Result<std::vector<std::string>> attachments_to_files(const accounts::StoreCtx& ctx,
                                                      const gmail::GmailApi& api,
                                                      const std::string& message_id);
// Standard Base64 of a guarded file of at most 40 MiB.
Result<std::string> local_file_data(state::AppState& state, const std::string& path);
Result<std::string> attachment_data(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                    const std::string& message_id,
                                    const std::string& attachment_id);
// Only to a target the host's save dialog returned, in a folder outside the refused places;
// checked before the fetch, written beside it and renamed over it. Error "Nepavyko išsaugoti: {}".
Status save_attachment(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                       const std::string& message_id, const std::string& attachment_id,
                       const std::string& path);
Status open_attachment(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                       platform::AppHandle& app, const std::string& message_id,
                       const std::string& attachment_id, const std::string& filename);
// A guarded path wins over the message keys.
Status quick_look(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                  platform::AppHandle& app, const std::optional<std::string>& path,
                  const std::optional<std::string>& message_id,
                  const std::optional<std::string>& attachment_id,
                  const std::optional<std::string>& filename);
Status open_local_file(state::AppState& state, platform::AppHandle& app, const std::string& path);

void register_attachment_commands();

} // namespace brindlet::cmd::attachments
