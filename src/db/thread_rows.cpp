/*
 * Builds one list row per thread id from the thread's stored messages. Messages are read one
 * thread at a time, oldest first, and the helpers depend on that order: the last element is the
 * newest message, and reverse walks meet newer messages first. The shown fields come from the
 * newest message, while flags, summary, category and the user's own last action are folded from
 * the whole thread. Sorting and user labels follow once the rows are built.
 */
#include "db/thread_rows.h"

#include "db/labels.h"
#include "db/messages.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace brindlet::db {

namespace {

// An empty content id counts as none, so such a part can still be a file. Calendar files are
// caught by type or by name: Invite.ICS sent as application/octet-stream is refused too.
bool is_real_file(const records::Attachment& a) {
    if (a.content_id && !a.content_id->empty())
        return false;
    auto type = text::to_lower(a.mime_type);
    if (type == "application/ics" || type == "text/calendar")
        return false;
    return !text::to_lower(a.filename).ends_with(".ics");
}

// Matches at the start only, colon included: " FWD: Plan" counts, "Forward plan" does not.
bool is_forward_subject(std::string_view subject) {
    static constexpr std::array<std::string_view, 12> prefixes = {
        "fwd:", "fw:", "pers:",   "pers.:", "persiųsta:", "wg:",
        "tr:",  "rv:", "doorst:", "vs:",    "vb:",        "i:"};
    auto lowered = text::to_lower(text::trim(subject));
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return lowered.starts_with(p); });
}

std::optional<std::string> thread_category(const std::vector<records::MessageView>& messages) {
    const records::MessageView* newest_received = nullptr;
    std::int64_t last_received = 0;
    for (const auto& m : messages) {
        if (is_sent_not_draft(m.labels))
            continue;
        newest_received = &m;
        last_received = std::max(last_received, m.internal_date);
    }
    // Falls back to the newest message of either kind when nothing was received or the newest
    // received message has no category. back() needs a non-empty list.
    auto category = newest_received && newest_received->category ? newest_received->category
                                                                 : messages.back().category;
    // A tie counts as answered: with the last received message at 500, a sent one at 500 turns
    // "reply" into "people", one at 400 does not.
    bool answered =
        std::any_of(messages.begin(), messages.end(), [&](const records::MessageView& m) {
            return is_sent_not_draft(m.labels) && m.internal_date >= last_received;
        });
    if (category == "reply" && answered)
        return "people";
    return category;
}

void set_mine_last(records::ThreadRow& row, const std::vector<records::MessageView>& messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (labels_hold(it->labels, "DRAFT") || labels_hold(it->labels, "TRASH"))
            continue;
        if (labels_hold(it->labels, "SENT")) {
            row.mine_at = it->internal_date;
            row.mine_last = is_forward_subject(it->subject) ? "forward" : "reply";
        }
        // The newest message that is neither draft nor trash decides alone; if it was received,
        // mine_at and mine_last keep their defaults even when an older one was sent.
        return;
    }
}

records::ThreadRow row_of_thread(const std::string& thread_id,
                                 const std::vector<records::MessageView>& messages) {
    const auto& newest = messages.back();
    records::ThreadRow row;
    row.id = newest.id;
    row.thread_id = thread_id;
    row.from_addr = newest.from_addr;
    row.to_addr = newest.to_addr;
    row.subject = newest.subject;
    row.snippet = newest.snippet;
    row.date = newest.date;
    row.internal_date = newest.internal_date;
    row.labels = newest.labels;
    row.thread_count = static_cast<std::int64_t>(messages.size());
    // Newest first, so the first summary met is the latest one.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        row.is_unread = row.is_unread || it->is_unread;
        row.is_starred = row.is_starred || labels_hold(it->labels, "STARRED");
        row.has_attachments =
            row.has_attachments ||
            std::any_of(it->attachments.begin(), it->attachments.end(), is_real_file);
        if (!row.summary && it->summary)
            row.summary = it->summary;
    }
    row.category = thread_category(messages);
    set_mine_last(row, messages);
    return row;
}

} // namespace

bool is_sent_not_draft(std::string_view labels) {
    return labels_hold(labels, "SENT") && !labels_hold(labels, "DRAFT");
}

Result<std::vector<records::ThreadRow>>
threads_without_bodies(Db& db, const std::vector<std::string>& thread_ids) {
    auto sql =
        fmt::format("SELECT {} FROM messages WHERE thread_id = ?1 ORDER BY internal_date ASC",
                    kMessageColumnsNoBodies);
    std::vector<records::ThreadRow> rows;
    for (const auto& thread_id : thread_ids) {
        BRINDLET_TRY_ASSIGN(auto messages, db.with_reader([&](Connection& conn) {
            return collect_messages(conn, sql, {thread_id});
        }));
        // row_of_thread reads messages.back(), so an empty thread must not reach it.
        if (!messages.empty())
            rows.push_back(row_of_thread(thread_id, messages));
    }
    // Stable, so threads with equal dates stay in the order of thread_ids.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const records::ThreadRow& a, const records::ThreadRow& b) {
                         return a.internal_date > b.internal_date;
                     });
    thread_user_labels(db, rows);
    return rows;
}

} // namespace brindlet::db
