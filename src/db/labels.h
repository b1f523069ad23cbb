// Label lists of stored messages, message identity and the per-thread columns (snooze,
// category). Row policies: collect_all for the id lists, first_or for message_labels,
// thread_id_for_message_id and stored_thread_category.
#pragma once

#include "db/db.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::db {

// The membership test of a comma-joined label list, as SQL: the list wrapped in commas holds
// the label wrapped in commas, so Label_1 never matches Label_12.
std::string holds_label_sql(std::string_view label, std::string_view column = "labels");
std::string lacks_label_sql(std::string_view label, std::string_view column = "labels");
// The same test against a bound parameter such as "?1".
std::string holds_bound_label_sql(std::string_view param, std::string_view column = "labels");

// Splits at commas and drops empty elements.
std::vector<std::string> split_labels(std::string_view labels);
std::string join_labels(const std::vector<std::string>& labels);
// Whether the comma-joined list has an element equal to label.
bool labels_hold(std::string_view labels, std::string_view label);

// Also sets is_unread from the presence of "UNREAD". The Connection& forms join a caller's
// write_transaction.
Status set_message_labels(Db& db, const std::string& id, const std::vector<std::string>& labels);
Status set_message_labels(Connection& conn, const std::string& id,
                          const std::vector<std::string>& labels);
std::vector<std::string> message_labels(Db& db, const std::string& id);
// Empty for a message that is not stored; a failed read is a failure.
Result<std::vector<std::string>> message_labels(Connection& conn, const std::string& id);
// One hold of the writer across the read and the write, so a concurrent write is never lost.
Status modify_message_labels(Db& db, const std::string& id, const std::vector<std::string>& add,
                             const std::vector<std::string>& remove);
Status modify_message_labels(Connection& conn, const std::string& id,
                             const std::vector<std::string>& add,
                             const std::vector<std::string>& remove);
// Every message of the thread or none.
Status modify_thread_labels(Db& db, const std::string& thread_id,
                            const std::vector<std::string>& add,
                            const std::vector<std::string>& remove);
Status remove_label_everywhere(Db& db, const std::string& label);
Result<std::vector<std::string>> threads_with_label(Db& db, const std::string& label);
// (thread_id, labels) of every message holding at least one of the labels, in one pass over
// the stored labels (an index, not the rows) matched here.
Result<std::vector<std::pair<std::string, std::string>>>
messages_holding_any(Db& db, const std::vector<std::string>& labels);
Result<std::vector<std::pair<std::string, std::string>>>
messages_holding_any(Connection& conn, const std::vector<std::string>& labels);
// (thread_id, labels) of every message of the threads noted for the label assignment
// (db/assign_log.h).
Result<std::vector<std::pair<std::string, std::string>>> noted_thread_labels(Connection& conn);
// The same rows, perhaps in another order, with every label tested in SQL: the statement's
// JSON list and joins ran for every stored message (70 times the read above at 100,000).
Result<std::vector<std::pair<std::string, std::string>>>
messages_holding_any_literal(Db& db, const std::vector<std::string>& labels);
Result<std::vector<std::pair<std::string, std::int64_t>>> ids_with_label(Db& db,
                                                                         const std::string& label);
Result<std::vector<std::pair<std::string, std::int64_t>>> ids_with_label(Connection& conn,
                                                                         const std::string& label);
// Completes each row's labels with the "Label_" ids of its thread's messages. Never fails.
void thread_user_labels(Db& db, std::vector<records::ThreadRow>& rows);
// The same inside a caller's read, e.g. a page's transaction.
void thread_user_labels(Connection& conn, std::vector<records::ThreadRow>& rows);
// What both add to a row: the "Label_" ids of thread_labels, the comma-joined labels of those of
// its thread's messages whose labels hold "Label_", in their order.
void add_user_labels(records::ThreadRow& row, std::string_view thread_labels);

Result<std::vector<std::string>> thread_message_ids(Db& db, const std::string& thread_id);
std::optional<std::string> thread_id_for_message_id(Db& db, const std::string& header);
std::optional<std::string> thread_id_for_message_id(Connection& conn, const std::string& header);
// Gives the provisional ("p:") row carrying this Message-ID the server id. The stored server copy
// it replaces and the provisional row change together or not at all (the Connection& form
// within the caller's transaction).
bool rekey_local_message(Db& db, const std::string& header, const std::string& server_id);
bool rekey_local_message(Connection& conn, const std::string& header, const std::string& server_id);
Status rekey_message(Db& db, const std::string& old_id, const std::string& new_id,
                     const std::string& labels);
Status delete_messages_by_prefix(Db& db, const std::string& prefix);
Status delete_messages_by_prefix(Connection& conn, const std::string& prefix);
Result<std::vector<std::pair<std::string, std::string>>>
messages_by_prefix(Db& db, const std::string& prefix);

Status set_thread_snooze(Db& db, const std::string& thread_id, std::int64_t until);
Status update_thread_category(Db& db, const std::string& thread_id, const std::string& category);
Status reply_to_people(Db& db, const std::string& thread_id);
std::optional<std::string> stored_thread_category(Db& db, const std::string& thread_id);
// stored_thread_category of each thread in one statement: (thread id, category) for the
// threads that have one.
std::vector<std::pair<std::string, std::string>>
stored_thread_categories(Db& db, const std::vector<std::string>& thread_ids);

} // namespace brindlet::db
