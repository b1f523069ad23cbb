// Fixed read-only questions the features ask of the stored mail. Row policies: first_or for
// the small lookups, collect_skipping for digest_thread_ids, recent_correspondents and
// thread_texts, collect_all for recent_sent_bodies and the thread-head queries.
#pragma once

#include "db/db.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {

struct CorrespondentRow {
    std::string from_addr;
    std::string to_addr;
    std::string cc;
    bool sent = false;
    std::int64_t internal_date = 0;
};

// The newest message's sender among those the user did not send.
std::optional<std::string> thread_sender(Db& db, const std::string& thread_id);
bool thread_has_sent(Db& db, const std::string& thread_id);
// The given threads for which thread_has_sent holds, in one statement.
std::vector<std::string> threads_having_sent(Db& db, const std::vector<std::string>& thread_ids);
// needle is compared as given against the lower-cased To and Cc of sent mail.
bool has_sent_to(Db& db, const std::string& needle);
// What has_sent_to searches, for many needles at once: the lower-cased To and Cc, joined by a
// comma, of every sent message.
std::vector<std::string> sent_recipient_texts(Db& db);
// The needles for which has_sent_to holds, each looked up in the sent mail's recipient index,
// so only the rows that can hold it are read. Every needle needs at least three characters of
// valid UTF-8 (has_indexed_length).
Result<std::vector<std::string>> sent_to_any(Db& db, const std::vector<std::string>& needles);
// Whether the substring indexes can answer a search for this text.
bool has_indexed_length(std::string_view text);
// Whether some sent message's To or Cc holds exactly this address; LIKE wildcards in the
// address match only themselves.
bool has_sent_to_like(Db& db, std::string_view address);
std::int64_t newsletter_thread_count(Db& db, std::int64_t since);

Result<std::vector<std::string>> digest_thread_ids(Db& db, std::int64_t since, std::int64_t limit);
Result<std::vector<CorrespondentRow>> recent_correspondents(Db& db, std::int64_t limit);
Result<std::vector<std::string>> recent_sent_bodies(Db& db, std::int64_t limit);
// Subject, a line feed and the body of each message outside the trash, newest first.
std::vector<std::string> thread_texts(Db& db, const std::string& thread_id);

Result<std::vector<records::MessageView>> inbox_heads_since(Db& db, std::int64_t since,
                                                            std::int64_t limit);
Result<std::vector<records::MessageView>> unassigned_thread_heads(Db& db, std::int64_t limit);
Result<std::vector<records::MessageView>> recent_thread_heads(Db& db, std::int64_t limit);
Result<std::vector<records::MessageView>> uncategorized_thread_heads(Db& db, std::int64_t limit);
// At most 20, strictly newer than since.
Result<std::vector<records::MessageView>> new_unread_inbox(Db& db, std::int64_t since);
// Folders whose condition takes a value of its own (label:, project:, cat:) are not meant here.
Result<std::vector<records::MessageView>>
folder_messages_since(Db& db, std::string_view folder, std::int64_t since, std::int64_t limit);

} // namespace brindlet::db
