/*
 * Answers read-only questions about stored mail: who has been written to, which threads hold sent
 * mail, and which messages or threads belong in a digest, an inbox view or a list still to be
 * sorted. Nearly all of it is a SELECT on messages narrowed by label tests, with the newest first
 * where a limit applies. The thread head queries share head_sql, which picks a thread's newest
 * message, and heads, which runs it. Functions that return a plain value instead of a Result turn
 * a failed query into false, zero or a shorter list, so their callers cannot see the failure.
 */
#include "db/lookups.h"

#include "db/labels.h"
#include "db/messages.h"
#include "db/rows.h"
#include "db/thread_list.h"
#include "util/address.h"
#include "util/text.h"
#include "util/utf8.h"

#include <fmt/format.h>

namespace brindlet::db {

namespace {

// A failed query counts as no row.
bool any_row(Db& db, std::string_view sql, Binds binds) {
    return db.with_writer(
        [&](Connection& conn) { return exists(conn, sql, binds).value_or(false); });
}

// Escapes LIKE's wildcards and its escape character for ESCAPE '\'.
std::string like_literal(std::string_view text) {
    // "a_b%" becomes "a\_b\%". Unescaped, the underscore would stand for any character, and a_b
    // would also match axb.
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Cuts the header at commas and compares each piece's extracted address as a whole, so a longer
// address that merely contains the wanted one does not count.
bool lists_address(std::string_view header, std::string_view address) {
    for (;;) {
        auto comma = header.find(',');
        if (text::sender_address(header.substr(0, comma)) == address)
            return true;
        if (comma == std::string_view::npos)
            return false;
        header.remove_prefix(comma + 1);
    }
}

// Keeps a message only if its date is the newest of its thread; with inbox_head the newest is
// sought among INBOX messages alone. For an INBOX message dated 100 and a sent reply dated 200,
// inbox_head gives the first, while without it only the reply can qualify. Messages tied for the
// newest date are all returned.
std::string head_sql(std::string_view filter, bool inbox_head, std::string_view limit_param) {
    return fmt::format("SELECT {} FROM messages m WHERE {} AND internal_date = (SELECT "
                       "MAX(internal_date) FROM messages m2 WHERE m2.thread_id = m.thread_id{}) "
                       "ORDER BY internal_date DESC LIMIT {}",
                       kMessageColumns, filter,
                       inbox_head ? " AND " + holds_label_sql("INBOX", "m2.labels") : "",
                       limit_param);
}

Result<std::vector<records::MessageView>> heads(Db& db, const std::string& sql, Binds binds) {
    return db.with_writer([&](Connection& conn) { return collect_messages(conn, sql, binds); });
}

} // namespace

// Sent messages are passed over, so after a reply the thread still shows who wrote last from the
// other side.
std::optional<std::string> thread_sender(Db& db, const std::string& thread_id) {
    return db.with_writer([&](Connection& conn) {
        return first_text(conn,
                          "SELECT from_addr FROM messages WHERE thread_id = ?1 AND instr(',' || "
                          "labels || ',', ',SENT,') = 0 ORDER BY internal_date DESC LIMIT 1",
                          {thread_id});
    });
}

namespace {

// The placeholder takes either ?1 or t.value, so the single and the batch lookup apply the same
// test.
constexpr std::string_view kThreadSentSql = "SELECT 1 FROM messages WHERE thread_id = {} AND "
                                            "instr(',' || labels || ',', ',SENT,') > 0 LIMIT 1";

} // namespace

bool thread_has_sent(Db& db, const std::string& thread_id) {
    return any_row(db, fmt::format(kThreadSentSql, "?1"), {thread_id});
}

// Each id is checked with EXISTS, which stops at the first sent message. After a failed query the
// ids found so far are returned.
std::vector<std::string> threads_having_sent(Db& db, const std::vector<std::string>& thread_ids) {
    auto sql = fmt::format("SELECT t.value FROM json_each(?1) t WHERE EXISTS ({})",
                           fmt::format(kThreadSentSql, "t.value"));
    return db.with_reader([&](Connection& conn) {
        std::vector<std::string> out;
        (void)query(conn, sql, {json_texts(thread_ids)}, [&](const Statement& row) -> Status {
            if (auto thread = read_text(row, 0))
                out.push_back(std::move(*thread));
            return {};
        });
        return out;
    });
}

// Only the stored text is lowercased, so the needle must arrive in lower case. It may match
// anywhere, also inside a longer address.
bool has_sent_to(Db& db, const std::string& needle) {
    return any_row(db,
                   "SELECT 1 FROM messages WHERE instr(',' || labels || ',', ',SENT,') > 0 AND "
                   "instr(lower(to_addr || ',' || cc), ?1) > 0 LIMIT 1",
                   {needle});
}

// Returns the same lowercased recipient text that has_sent_to searches, so many needles can be
// tested in memory with one read.
std::vector<std::string> sent_recipient_texts(Db& db) {
    // The sent rows are found in an index that holds the labels, then read by rowid: a scan of
    // the rows themselves walks every body to reach the labels behind it.
    return db.with_reader([&](Connection& conn) {
        std::vector<std::string> texts;
        (void)query(conn,
                    "SELECT lower(to_addr || ',' || cc) FROM messages WHERE rowid IN (SELECT "
                    "rowid FROM messages WHERE instr(',' || labels || ',', ',SENT,') > 0)",
                    {}, [&](const Statement& row) -> Status {
                        if (auto text = read_text(row, 0))
                            texts.push_back(std::move(*text));
                        return {};
                    });
        return texts;
    });
}

// True from three characters up: the first two must end before the text does. "éa" has three bytes
// but only two characters, and counting bytes would let it through.
bool has_indexed_length(std::string_view text) {
    // A trigram search for fewer than three characters matches nothing.
    return utf8::is_valid(text) && utf8::first_scalars(text, 2).size() < text.size();
}

// CROSS JOIN fixes the order: each needle, then its index hits, then those messages by rowid.
// DISTINCT returns a needle once however many messages match. Needles must be in lower case, as
// they are compared with lowercased recipients.
Result<std::vector<std::string>> sent_to_any(Db& db, const std::vector<std::string>& needles) {
    // The index finds the rows whose recipients may hold the needle; has_sent_to's own test
    // then decides.
    auto sql = fmt::format(
        "SELECT DISTINCT n.value FROM json_each(?1) n CROSS JOIN msg_fts_sent_to f CROSS JOIN "
        "messages m WHERE f.msg_fts_sent_to MATCH {} AND m.rowid = f.rowid AND instr(',' || "
        "m.labels || ',', ',SENT,') > 0 AND instr(lower(m.to_addr || ',' || m.cc), n.value) > 0",
        trigram_phrase_sql("n.value"));
    return db.with_reader([&](Connection& conn) {
        return collect_all<std::string>(conn, sql, {json_texts(needles)},
                                        [](const Statement& row) { return read_text(row, 0); });
    });
}

// LIKE first narrows the sent messages to those containing the text, then lists_address confirms a
// whole address. A hit inside a longer address passes the first test and fails the second.
bool has_sent_to_like(Db& db, std::string_view address) {
    auto wanted = text::to_lower(text::trim(address));
    // Text without an @ is no full address, so the scan is spared.
    if (wanted.find('@') == std::string::npos)
        return false;
    auto pattern = fmt::format("%{}%", like_literal(wanted));
    return db.with_writer([&](Connection& conn) {
        bool found = false;
        (void)query(conn,
                    "SELECT to_addr, cc FROM messages WHERE instr(',' || labels || ',', ',SENT,') "
                    "> 0 AND (lower(to_addr) LIKE ?1 ESCAPE '\\' OR lower(cc) LIKE ?1 ESCAPE '\\')",
                    {pattern}, [&](const Statement& row) -> Status {
                        auto to = read_text(row, 0);
                        auto cc = read_text(row, 1);
                        // Each column is checked by itself, so an unreadable cc does not hide a
                        // match in to_addr.
                        if ((to && lists_address(*to, wanted)) ||
                            (cc && lists_address(*cc, wanted))) {
                            found = true;
                            // The failure only stops the query at the first hit. Its status is
                            // discarded, and found carries the answer.
                            return fail("found");
                        }
                        return {};
                    });
        return found;
    });
}

// A thread counts once, as soon as one newsletter message dated since or later is outside the
// trash.
std::int64_t newsletter_thread_count(Db& db, std::int64_t since) {
    return db.with_writer([&](Connection& conn) {
        return first_or(
            conn,
            "SELECT COUNT(DISTINCT thread_id) FROM messages WHERE internal_date >= ?1 "
            "AND category = 'newsletter' AND instr(',' || labels || ',', ',TRASH,') = 0",
            {since}, std::int64_t{0}, [](const Statement& row) { return read_int(row, 0); });
    });
}

// The filters act on messages before grouping, so a thread with one trashed message can still
// appear through another, ordered by its newest remaining date. The NULL test is needed because
// NULL != 'newsletter' is not true and would drop uncategorized mail.
Result<std::vector<std::string>> digest_thread_ids(Db& db, std::int64_t since, std::int64_t limit) {
    auto sql =
        fmt::format("SELECT thread_id FROM messages WHERE internal_date >= ?1 AND {} AND {} "
                    "AND {} AND (category IS NULL OR category != 'newsletter') GROUP BY "
                    "thread_id ORDER BY MAX(internal_date) DESC LIMIT ?2",
                    lacks_label_sql("TRASH"), lacks_label_sql("SPAM"), lacks_label_sql("DRAFT"));
    return db.with_reader([&](Connection& conn) {
        return collect_skipping<std::string>(
            conn, sql, {since, limit}, [](const Statement& row) { return read_text(row, 0); });
    });
}

// The limit counts messages, not people, so one busy correspondent can fill several rows.
Result<std::vector<CorrespondentRow>> recent_correspondents(Db& db, std::int64_t limit) {
    return db.with_writer([&](Connection& conn) {
        return collect_skipping<CorrespondentRow>(
            conn,
            "SELECT from_addr, to_addr, cc, instr(',' || labels || ',', ',SENT,') > 0, "
            "internal_date FROM messages WHERE instr(',' || labels || ',', ',SPAM,') = 0 ORDER BY "
            "internal_date DESC LIMIT ?1",
            {limit}, [](const Statement& row) -> Result<CorrespondentRow> {
                auto from = read_text(row, 0);
                auto to = read_text(row, 1);
                auto cc = read_text(row, 2);
                auto sent = read_int(row, 3);
                auto date = read_int(row, 4);
                // One unreadable column refuses the whole row, so no entry is returned half
                // filled.
                if (!from || !to || !cc || !sent || !date)
                    return fail("unreadable row");
                return CorrespondentRow{std::move(*from), std::move(*to), std::move(*cc),
                                        *sent != 0, *date};
            });
    });
}

// Drafts and empty bodies are excluded in SQL, before the limit, so they do not use up places.
Result<std::vector<std::string>> recent_sent_bodies(Db& db, std::int64_t limit) {
    return db.with_writer([&](Connection& conn) {
        return collect_all<std::string>(
            conn,
            "SELECT body_text FROM messages WHERE instr(',' || labels || ',', ',SENT,') > 0 AND "
            "instr(',' || labels || ',', ',DRAFT,') = 0 AND body_text != '' ORDER BY "
            "internal_date DESC LIMIT ?1",
            {limit}, [](const Statement& row) { return read_text(row, 0); });
    });
}

// Each text is the subject, a line break and the body, newest message first. A failed query gives
// an empty list.
std::vector<std::string> thread_texts(Db& db, const std::string& thread_id) {
    return db.with_reader([&](Connection& conn) {
        return collect_skipping<std::string>(
                   conn,
                   "SELECT subject, body_text FROM messages WHERE thread_id = ?1 AND instr(',' || "
                   "labels || ',', ',TRASH,') = 0 ORDER BY internal_date DESC",
                   {thread_id},
                   [](const Statement& row) -> Result<std::string> {
                       auto subject = read_text(row, 0);
                       auto body = read_text(row, 1);
                       if (!subject || !body)
                           return fail("unreadable row");
                       return *subject + "\n" + *body;
                   })
            .value_or({});
    });
}

// The bound is strict: a message dated exactly since is left out. Later sent replies do not hide a
// thread, because the head is sought among INBOX messages.
Result<std::vector<records::MessageView>> inbox_heads_since(Db& db, std::int64_t since,
                                                            std::int64_t limit) {
    return heads(db, head_sql(holds_label_sql("INBOX") + " AND internal_date > ?1", true, "?2"),
                 {since, limit});
}

// The head is the newest message of the whole thread and must itself pass the filter, so a thread
// whose newest message is a draft is not listed.
Result<std::vector<records::MessageView>> unassigned_thread_heads(Db& db, std::int64_t limit) {
    auto filter =
        fmt::format("{} AND {} AND {} AND thread_id NOT IN (SELECT thread_id FROM "
                    "thread_project)",
                    lacks_label_sql("TRASH"), lacks_label_sql("SPAM"), lacks_label_sql("DRAFT"));
    return heads(db, head_sql(filter, false, "?1"), {limit});
}

Result<std::vector<records::MessageView>> recent_thread_heads(Db& db, std::int64_t limit) {
    // The parentheses matter: AND binds tighter than OR, and without them every INBOX message
    // would pass, whether newest or not.
    auto filter = fmt::format("({} OR {})", holds_label_sql("INBOX"), holds_label_sql("SENT"));
    return heads(db, head_sql(filter, false, "?1"), {limit});
}

// Only the newest INBOX message is asked for its category; an older one without a category does
// not list the thread.
Result<std::vector<records::MessageView>> uncategorized_thread_heads(Db& db, std::int64_t limit) {
    return heads(db, head_sql(holds_label_sql("INBOX") + " AND category IS NULL", true, "?1"),
                 {limit});
}

// At most the 20 newest messages come back, and several may belong to one thread.
Result<std::vector<records::MessageView>> new_unread_inbox(Db& db, std::int64_t since) {
    // The one label test written as LIKE; it still wraps the list in commas.
    return heads(db,
                 fmt::format("SELECT {} FROM messages WHERE internal_date > ?1 AND is_unread = 1 "
                             "AND (',' || labels || ',') LIKE '%,INBOX,%' ORDER BY internal_date "
                             "DESC LIMIT 20",
                             kMessageColumns),
                 {since});
}

Result<std::vector<records::MessageView>>
folder_messages_since(Db& db, std::string_view folder, std::int64_t since, std::int64_t limit) {
    // The condition is joined with AND and no parentheses here, so it must hold together as one
    // term. Unlike inbox_heads_since, the date bound includes since itself, and messages are
    // returned instead of thread heads.
    auto filter = folder_filter_sql(folder);
    return heads(db,
                 fmt::format("SELECT {} FROM messages WHERE {} AND internal_date >= ?1 ORDER BY "
                             "internal_date DESC LIMIT ?2",
                             kMessageColumns, filter.condition),
                 {since, limit});
}

} // namespace brindlet::db
