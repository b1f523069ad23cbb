// Stored messages: the row mapping, the upsert and the single-message and whole-thread reads.
// Row policy: collect_all (whole list or error) through collect_messages.
#pragma once

#include "db/db.h"
#include "db/index_tokens.h"
#include "records/views.h"
#include "util/result.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {

// The 22 columns of every read of whole messages, in message_from_row's order.
inline constexpr std::string_view kMessageColumns =
    "id, thread_id, from_addr, reply_to, to_addr, cc, subject, date, snippet, body_text, "
    "body_html, internal_date, is_unread, labels, message_id_header, refs, summary, attachments, "
    "category, reaction, in_reply_to, bulk";
// The same columns with both bodies read as empty texts, so they are never loaded.
inline constexpr std::string_view kMessageColumnsNoBodies =
    "id, thread_id, from_addr, reply_to, to_addr, cc, subject, date, snippet, '' AS body_text, "
    "'' AS body_html, internal_date, is_unread, labels, message_id_header, refs, summary, "
    "attachments, category, reaction, in_reply_to, bulk";
// Only what the mail rules and the notification choice read: id, thread, sender, recipients,
// subject, plain body, labels and bulk; the rest comes back empty, the HTML body never loaded.
inline constexpr std::string_view kMessageColumnsForRules =
    "id, thread_id, from_addr, '' AS reply_to, to_addr, cc, subject, '' AS date, '' AS snippet, "
    "body_text, '' AS body_html, 0 AS internal_date, 0 AS is_unread, labels, "
    "'' AS message_id_header, '' AS refs, NULL AS summary, '[]' AS attachments, NULL AS "
    "category, '' AS reaction, '' AS in_reply_to, bulk";

// A NULL, integer or blob in a text column (or a non-integer in internal_date, is_unread)
// fails the row; attachment text that does not read gives an empty list.
Result<records::MessageView> message_from_row(const Statement& row);
// Every row through message_from_row; the first failure fails the whole list.
Result<std::vector<records::MessageView>> collect_messages(Connection& conn, std::string_view sql,
                                                           Binds binds);

// Keeps the rowid, summary, category, snooze_until and a stored non-empty bulk.
Status upsert_message(Db& db, const records::MessageView& message);
// The Connection& forms join a caller's write_transaction.
Status upsert_message(Connection& conn, const records::MessageView& message);
// The same, the full-text index filing `tokens` (made ahead, off the writer) for the message's
// texts they were made from.
Status upsert_message(Connection& conn, const records::MessageView& message,
                      const IndexTokens& tokens);
// Every row in one transaction: all stored, or none and the store's failure.
Status upsert_messages(Db& db, const std::vector<records::MessageView>& messages);
Result<std::optional<records::MessageView>> get_message(Db& db, const std::string& id);
// get_message for many ids in one statement: the rows found, in no set order, with the given
// columns (in message_from_row's order).
Result<std::vector<records::MessageView>> get_messages(Db& db, const std::vector<std::string>& ids,
                                                       std::string_view columns = kMessageColumns);
bool message_exists(Db& db, const std::string& id);
// The ids among these that message_exists finds, read in one statement (a failed read asks for
// each id alone).
std::set<std::string> stored_message_ids(Db& db, const std::vector<std::string>& ids);
Status delete_message(Db& db, const std::string& id);
Status delete_message(Connection& conn, const std::string& id);
// Oldest first.
Result<std::vector<records::MessageView>> thread_messages(Db& db, const std::string& thread_id);

} // namespace brindlet::db
