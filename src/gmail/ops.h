// The named Gmail operations. Each takes the API and the access token first, and fails with
// the request layer's texts.
#pragma once

#include "gmail/request.h"
#include "records/labels.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::gmail {

using Token = std::string_view;

// A full-format message resource as its record; the shown text parts it gives only by id are
// fetched first.
Result<records::MessageView> message_view(const GmailApi& api, Token token, nlohmann::json message);

Result<std::vector<records::MessageView>> get_thread_full(const GmailApi& api, Token token,
                                                          std::string_view thread_id);
// User labels only, sorted by their lower-cased names byte by byte (stable).
Result<std::vector<records::Label>> list_labels(const GmailApi& api, Token token);
Result<records::Label> gmail_create_label(const GmailApi& api, Token token, std::string_view name);
Status patch_gmail_label(const GmailApi& api, Token token, std::string_view label_id,
                         std::string_view name);
Status delete_gmail_label(const GmailApi& api, Token token, std::string_view label_id);
Status modify_thread(const GmailApi& api, Token token, std::string_view thread_id,
                     const std::vector<std::string>& add, const std::vector<std::string>& remove);
Status modify_message(const GmailApi& api, Token token, std::string_view message_id,
                      const std::vector<std::string>& add, const std::vector<std::string>& remove);
Status trash_thread(const GmailApi& api, Token token, std::string_view thread_id, bool trash);
// At most `maximum` ids, in pages of at most 100.
Result<std::vector<std::string>> list_message_ids(const GmailApi& api, Token token,
                                                  std::optional<std::string_view> query,
                                                  std::optional<std::string_view> label_id,
                                                  std::uint32_t maximum);
// The draft whose message has this id, searched over at most 5 pages of 100.
Result<std::optional<std::string>> list_drafts(const GmailApi& api, Token token,
                                               std::string_view message_id);
// No retry; a draft already gone (404) counts as deleted.
Status delete_gmail_draft(const GmailApi& api, Token token, std::string_view draft_id);
// `raw` is the whole message in Base64url without padding. Gives the thread id. `before_body`:
// as for GmailApi::gmail_send.
Result<std::string> send_raw_message(const GmailApi& api, Token token, std::string_view raw,
                                     std::optional<std::string_view> thread_id,
                                     const std::function<bool()>& before_body = {});
Result<std::string> get_send_as(const GmailApi& api, Token token, std::string_view email);
Result<std::int64_t> gmail_inbox_unread(const GmailApi& api, Token token);

bool is_draft_not_trashed(std::string_view labels);

} // namespace brindlet::gmail
