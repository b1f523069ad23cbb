#include "db/thread_list.h"

#include "db/folder_walks.h"
#include "db/labels.h"
#include "db/page_functions.h"
#include "db/rowid_set.h"
#include "db/rows.h"
#include "db/word_prefixes.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>
#include <limits>
#include <queue>
#include <sqlite3.h>
#include <unicode/utf8.h>
#include <unordered_map>
#include <unordered_set>

namespace brindlet::db {

namespace {

constexpr std::string_view kNotSnoozed = " AND (snooze_until IS NULL OR snooze_until = 0)";

// The literal statements' SQL, or the same tests through the page functions.
enum class Form { literal, fast };

std::string holds(Form form, std::string_view label, std::string_view column = "labels") {
    return form == Form::fast ? fmt::format("has_label({}, '{}')", column, label)
                              : holds_label_sql(label, column);
}

std::string lacks(Form form, std::string_view label, std::string_view column = "labels") {
    return form == Form::fast ? fmt::format("has_label({}, '{}') = 0", column, label)
                              : lacks_label_sql(label, column);
}

std::string inbox_not_snoozed(Form form) {
    return holds(form, "INBOX") + std::string(kNotSnoozed);
}

std::string outside_trash_spam_drafts(Form form) {
    return fmt::format("{} AND {} AND {}", lacks(form, "TRASH"), lacks(form, "SPAM"),
                       lacks(form, "DRAFT"));
}

std::string answered_test(Form form, std::string_view outer) {
    return fmt::format(
        "EXISTS (SELECT 1 FROM messages s WHERE s.thread_id = {0}.thread_id AND {1} "
        "AND {2} AND {3} AND s.internal_date >= {0}.internal_date AND s.id != {0}.id)",
        outer, holds(form, "SENT", "s.labels"), lacks(form, "DRAFT", "s.labels"),
        lacks(form, "TRASH", "s.labels"));
}

std::optional<FolderFilter> exact_folder(std::string_view folder, Form form) {
    auto with = [form](std::string_view label) {
        return fmt::format("{} AND {}", holds(form, label), lacks(form, "TRASH"));
    };
    if (folder == "inbox" || folder == "unread")
        return FolderFilter{inbox_not_snoozed(form), {}};
    if (folder == "sent")
        return FolderFilter{with("SENT"), {}};
    if (folder == "drafts")
        return FolderFilter{with("DRAFT"), {}};
    if (folder == "starred")
        return FolderFilter{with("STARRED"), {}};
    if (folder == "trash")
        return FolderFilter{holds(form, "TRASH"), {}};
    if (folder == "all")
        return FolderFilter{outside_trash_spam_drafts(form), {}};
    if (folder == "snoozed")
        return FolderFilter{"snooze_until > 0", {}};
    if (folder == "cat:people")
        return FolderFilter{inbox_not_snoozed(form) + " AND category IN ('people', 'reply')", {}};
    return std::nullopt;
}

// Whether the subject of the message s reads as a forward.
std::string forward_subject_sql() {
    std::vector<std::string> forwards;
    for (auto p : {"fwd:*", "fw:*", "pers:*", "pers.:*", "wg:*", "tr:*"})
        forwards.push_back(fmt::format("lower(ltrim(s.subject)) GLOB '{}'", p));
    return fmt::format("{}", fmt::join(forwards, " OR "));
}

std::string mine_test_sql() {
    // The newest message is chosen from idx_thread_meta alone, which also holds its labels and
    // date; only the subject of a sent one is read from its row.
    return fmt::format(
        "(SELECT CASE WHEN {} THEN (CASE WHEN (SELECT {} FROM messages s WHERE s.rowid = "
        "n.rowid) THEN 'forward' ELSE 'reply' END) || ':' || n.internal_date ELSE '' END FROM "
        "messages n WHERE n.thread_id = r.thread_id AND {} AND {} ORDER BY n.internal_date DESC, "
        "n.rowid DESC LIMIT 1)",
        holds_label_sql("SENT", "n.labels"), forward_subject_sql(),
        lacks_label_sql("DRAFT", "n.labels"), lacks_label_sql("TRASH", "n.labels"));
}

std::string effective_category_sql(Form form) {
    return fmt::format(
        "CASE WHEN r.category = 'reply' AND {} THEN 'people' ELSE COALESCE(NULLIF(r.category, ''), "
        "(SELECT c.category FROM messages c WHERE c.thread_id = r.thread_id AND c.category IS NOT "
        "NULL AND c.category != '' ORDER BY c.internal_date DESC LIMIT 1)) END",
        answered_test(form, "r"));
}

// Each word holds only letters and digits inside its quotes, so nothing else reaches the SQL.
std::string match_text(const std::vector<std::string>& words) {
    return fmt::format("{}", fmt::join(words, " "));
}

std::string search_condition(const std::string& match) {
    if (match.empty())
        return "(?1 = '' OR subject LIKE ?2 OR from_addr LIKE ?2 OR to_addr LIKE ?2 OR snippet "
               "LIKE ?2 OR body_text LIKE ?2)";
    return fmt::format(
        "(?1 = '' OR +rowid IN (SELECT rowid FROM msg_fts WHERE msg_fts MATCH '{}'))", match);
}

// Everything a page statement binds or builds on, from the caller's arguments.
struct PageQuery {
    Form form = Form::literal;
    FolderFilter filter;
    std::string where; // folder condition AND search condition
    std::string match; // the MATCH text; empty in the LIKE form
    std::string search;
    std::string like;
    std::int64_t cursor = 0;
    std::int64_t limit = 0;
    std::string_view unread; // the HAVING addition of "unread"
};

FolderFilter folder_filter(std::string_view folder, Form form) {
    if (auto exact = exact_folder(folder, form))
        return *exact;
    if (folder.starts_with("label:"))
        return FolderFilter{
            fmt::format("{} AND {}", holds_bound_label_sql("?9"), lacks(form, "TRASH")),
            std::string(folder.substr(6))};
    if (folder.starts_with("project:"))
        return FolderFilter{outside_trash_spam_drafts(form) +
                                " AND thread_id IN (SELECT thread_id FROM thread_project WHERE "
                                "project_id = CAST(?9 AS INTEGER))",
                            std::string(folder.substr(8))};
    if (folder.starts_with("cat:"))
        return FolderFilter{
            fmt::format("{} AND category = ?9{} AND (category != 'reply' OR NOT {})",
                        holds(form, "INBOX"), kNotSnoozed, answered_test(form, "messages")),
            std::string(folder.substr(4))};
    return FolderFilter{holds(form, "INBOX"), {}};
}

PageQuery page_query(std::string_view folder, const std::string& search, std::int64_t limit,
                     std::optional<std::int64_t> before, Form form) {
    PageQuery q;
    q.form = form;
    q.filter = folder_filter(folder, form);
    q.match = match_text(search_words(search));
    // Without a search the text test always holds; left out, a folder's walk reads only
    // idx_msg_date_meta and idx_thread_meta, never a message row.
    q.where = form == Form::fast && search.empty()
                  ? q.filter.condition
                  : fmt::format("{} AND {}", q.filter.condition, search_condition(q.match));
    q.search = search;
    q.like = fmt::format("%{}%", search);
    q.cursor = before.value_or(std::numeric_limits<std::int64_t>::max());
    q.limit = limit;
    q.unread = folder == "unread" ? "AND MAX(is_unread) = 1" : "";
    return q;
}

// The columns of a page row: rows_sql selects them in this order and thread_row_from_row
// reads them by these names.
enum ThreadColumn : int {
    kId,
    kThreadId,
    kFromAddr,
    kToAddr,
    kSubject,
    kSnippet,
    kDate,
    kInternalDate,
    kAnyUnread,
    kAnyStarred,
    kAnyAttachment,
    kMessageCount,
    kSummary,
    kCategory,
    kLabels,
    kMineLast,
    kThreadColumns
};

// Over the newest message r of each thread and the thread's aggregates g.
std::string thread_columns_sql(Form form) {
    std::array<std::string, kThreadColumns> columns;
    columns[kId] = "r.id";
    columns[kThreadId] = "r.thread_id";
    columns[kFromAddr] = "r.from_addr";
    columns[kToAddr] = "r.to_addr";
    columns[kSubject] = "r.subject";
    columns[kSnippet] = "r.snippet";
    columns[kDate] = "r.date";
    columns[kInternalDate] = "r.internal_date";
    columns[kAnyUnread] = "g.any_unread";
    columns[kAnyStarred] = "g.any_star";
    columns[kAnyAttachment] = "g.any_att";
    columns[kMessageCount] = "g.cnt";
    columns[kSummary] = "COALESCE(r.summary, g.any_summary)";
    columns[kCategory] = effective_category_sql(form);
    columns[kLabels] = "r.labels";
    // The fast form takes it, and the thread's user labels, from one pass for the page.
    columns[kMineLast] = form == Form::fast ? "NULL" : mine_test_sql();
    return fmt::format("{}", fmt::join(columns, ", "));
}

// The page's rows: g aggregates the messages that g_where selects (after the prefix, e.g. a
// WITH clause it refers to), r is the newest of each thread.
std::string rows_sql(Form form, std::string_view prefix, std::string_view g_where) {
    const bool fast = form == Form::fast;
    return fmt::format(
        "{0}g AS (SELECT thread_id, {5} AS k, "
        "COUNT(*) AS cnt, MAX(is_unread) AS any_unread, "
        "MAX({2}) AS any_star, MAX({3}) AS any_att, MAX(summary) AS any_summary FROM messages "
        "WHERE {1} GROUP BY thread_id) "
        "SELECT {4} FROM g JOIN messages r ON r.rowid = CAST(substr(g.k, 17) AS INTEGER) "
        "ORDER BY r.internal_date DESC, r.rowid DESC",
        prefix, g_where, holds(form, "STARRED"),
        fast ? fmt::format("COALESCE(listed_attachment(attachments), {})", attachment_test_sql())
             : std::string(attachment_test_sql()),
        thread_columns_sql(form),
        fast ? "newest_key(internal_date, rowid)"
             : "MAX(printf('%015d-%d', internal_date, rowid))");
}

// The page's rows for the threads that threads_sql selects (a column thread_id).
std::string rows_sql(const PageQuery& q, std::string_view threads_sql) {
    return rows_sql(q.form, fmt::format("WITH th AS ({}), ", threads_sql),
                    fmt::format("thread_id IN (SELECT thread_id FROM th) AND {}", q.where));
}

std::string literal_sql(const PageQuery& q) {
    return rows_sql(q, fmt::format("SELECT thread_id, MAX(internal_date) AS d FROM messages "
                                   "WHERE {} GROUP BY thread_id HAVING d < ?3 {} ORDER BY d DESC "
                                   "LIMIT ?4",
                                   q.where, q.unread));
}

// The connection's kept form when the text holds no search words (a few statements per
// folder); a search's own text is compiled for its call only, so the cache does not grow with
// every search.
Result<Statement> page_statement(Connection& conn, const PageQuery& q, std::string_view sql) {
    return q.match.empty() ? Statement::cached(conn, sql) : Statement::prepare(conn, sql);
}

// What a row takes from all of its thread's messages: the labels of those that name a user
// label, joined in idx_thread_meta's order, and the newest one outside drafts and trash.
struct ThreadFacts {
    std::optional<std::string> user_labels;
    std::optional<std::int64_t> newest_date;
    std::int64_t newest_rowid = 0;
    bool newest_sent = false;
};

void add_message(ThreadFacts& facts, std::int64_t date, std::int64_t rowid,
                 std::string_view labels) {
    if (labels.find("Label_") != std::string_view::npos) {
        if (facts.user_labels)
            facts.user_labels->append(",").append(labels);
        else
            facts.user_labels = std::string(labels);
    }
    if (labels_hold(labels, "DRAFT") || labels_hold(labels, "TRASH"))
        return;
    if (facts.newest_date &&
        std::pair(date, rowid) < std::pair(*facts.newest_date, facts.newest_rowid))
        return;
    facts.newest_date = date;
    facts.newest_rowid = rowid;
    facts.newest_sent = labels_hold(labels, "SENT");
}

// The facts of the rows' threads from one pass over their idx_thread_meta entries, in place of
// a statement per row and a second one for the labels.
Result<std::unordered_map<std::string, ThreadFacts>>
thread_facts(Connection& conn, const std::vector<records::ThreadRow>& rows) {
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows)
        ids.push_back(row.thread_id);
    BRINDLET_TRY_ASSIGN(auto stmt, Statement::cached(conn, "SELECT thread_id, internal_date, "
                                                           "rowid, labels FROM messages INDEXED "
                                                           "BY idx_thread_meta WHERE thread_id "
                                                           "IN (SELECT value FROM json_each(?1))"));
    BRINDLET_TRY(stmt.bind_text(1, json_texts(ids)));
    std::unordered_map<std::string, ThreadFacts> facts;
    // A thread's entries come together: the map is asked once per thread.
    std::string thread;
    ThreadFacts* current = nullptr;
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
        if (!has_row)
            return facts;
        if (!current || stmt.column_view(0) != thread) {
            thread = stmt.column_view(0);
            current = &facts[thread];
        }
        add_message(*current, stmt.column_int64(1), stmt.column_int64(2), stmt.column_view(3));
    }
}

// Which of the given messages' subjects read as a forward, as the literal statement tests them.
Result<std::unordered_set<std::int64_t>> forwarded(Connection& conn,
                                                   const std::vector<std::int64_t>& rowids) {
    std::unordered_set<std::int64_t> out;
    if (rowids.empty())
        return out;
    BRINDLET_TRY_ASSIGN(
        auto stmt,
        Statement::cached(conn, fmt::format("SELECT s.rowid FROM messages s WHERE s.rowid IN "
                                            "(SELECT value FROM json_each(?1)) AND ({})",
                                            forward_subject_sql())));
    BRINDLET_TRY(stmt.bind_text(1, fmt::format("[{}]", fmt::join(rowids, ","))));
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
        if (!has_row)
            return out;
        out.insert(stmt.column_int64(0));
    }
}

// The rows with what the literal statement reads per row, from their threads' facts: who wrote
// last and the thread's user labels.
Status add_facts(Connection& conn, std::vector<records::ThreadRow>& rows,
                 std::unordered_map<std::string, ThreadFacts>& facts) {
    std::vector<std::int64_t> sent;
    for (const auto& [id, f] : facts)
        if (f.newest_date && f.newest_sent)
            sent.push_back(f.newest_rowid);
    BRINDLET_TRY_ASSIGN(auto forwards, forwarded(conn, sent));
    for (auto& row : rows) {
        const auto& f = facts[row.thread_id];
        if (f.user_labels)
            add_user_labels(row, *f.user_labels);
        if (f.newest_date && f.newest_sent) {
            row.mine_last = forwards.contains(f.newest_rowid) ? "forward" : "reply";
            row.mine_at = *f.newest_date;
        }
    }
    return {};
}

// The fast form's rows with what the literal statement reads per row.
Status complete_rows(Connection& conn, std::vector<records::ThreadRow>& rows) {
    if (rows.empty())
        return {};
    BRINDLET_TRY_ASSIGN(auto facts, thread_facts(conn, rows));
    return add_facts(conn, rows, facts);
}

Result<std::vector<records::ThreadRow>> rows_from(Connection& conn, Statement& stmt, Form form) {
    std::vector<records::ThreadRow> rows;
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
        if (!has_row)
            break;
        BRINDLET_TRY_ASSIGN(auto row, thread_row_from_row(stmt));
        rows.push_back(std::move(row));
    }
    if (form == Form::fast)
        BRINDLET_TRY(complete_rows(conn, rows));
    return rows;
}

Result<std::vector<records::ThreadRow>> collect_rows(Connection& conn, const PageQuery& q,
                                                     std::string_view sql, Binds binds) {
    BRINDLET_TRY_ASSIGN(auto stmt, page_statement(conn, q, sql));
    BRINDLET_TRY(stmt.bind_all(binds));
    return rows_from(conn, stmt, q.form);
}

Result<std::vector<records::ThreadRow>> literal_page(Connection& conn, const PageQuery& q) {
    auto sql = literal_sql(q);
    if (q.filter.param)
        return collect_rows(conn, q, sql,
                            {q.search, q.like, q.cursor, q.limit, nullptr, nullptr, nullptr,
                             nullptr, *q.filter.param});
    return collect_rows(conn, q, sql, {q.search, q.like, q.cursor, q.limit});
}

// ?1, ?2 and ?3 as the literal statement has them, and ?9 when the folder has a parameter.
Status bind_page(Statement& stmt, const PageQuery& q) {
    BRINDLET_TRY(stmt.bind_all({q.search, q.like, q.cursor}));
    return q.filter.param ? stmt.bind_text(9, *q.filter.param) : Status{};
}

// The integer of a statement that always gives one row, from the connection's kept form.
Result<std::int64_t> first_int(Connection& conn, std::string_view sql,
                               std::optional<std::int64_t> param = std::nullopt) {
    BRINDLET_TRY_ASSIGN(auto stmt, Statement::cached(conn, sql));
    if (param)
        BRINDLET_TRY(stmt.bind_int64(1, *param));
    BRINDLET_TRY(stmt.step());
    return stmt.column_int64(0);
}

// Whether any message is dated at or after the cursor; none is on a first page.
Result<bool> any_message_from(Connection& conn, std::int64_t cursor) {
    BRINDLET_TRY_ASSIGN(
        auto any,
        first_int(conn, "SELECT EXISTS (SELECT 1 FROM messages WHERE internal_date >= ?1)",
                  cursor));
    return any != 0;
}

// Whether a thread met on the walk passes the literal statement's HAVING on its own. Without
// "unread" that is: no matching message at or after the cursor, a short range of
// idx_thread_meta (MAX(d) < c exactly when no d >= c, in SQLite's order of values).
std::string having_sql(const PageQuery& q) {
    if (q.unread.empty())
        return fmt::format("SELECT NOT EXISTS (SELECT 1 FROM messages WHERE thread_id = ?10 AND "
                           "internal_date >= ?3 AND {})",
                           q.where);
    return fmt::format("SELECT EXISTS (SELECT 1 FROM messages WHERE thread_id = ?10 AND {} "
                       "GROUP BY thread_id HAVING MAX(internal_date) < ?3 {})",
                       q.where, q.unread);
}

// A search of one character or of no letters and digits: tested with LIKE on every message.
bool like_search(const PageQuery& q) {
    return q.match.empty() && !q.search.empty();
}

// The walk's test. A LIKE search reads each message's row; a thread already met is passed on
// its index entry first, since only its newest match counts.
std::string walk_condition(const PageQuery& q) {
    if (!like_search(q))
        return q.where;
    return fmt::format("{} AND thread_unmet(?11, thread_id) AND {}", q.filter.condition,
                       search_condition(q.match));
}

// The page's threads from a newest-first walk of idx_msg_date_meta: each thread met for the first
// time is on the page when the literal statement's HAVING holds for it alone, so a thread with
// a matching message at or after the cursor (or, for "unread", none unread) is skipped.
Result<std::vector<std::string>> walk_threads(Connection& conn, const PageQuery& q) {
    // Declared before the walk, which holds it bound while it steps.
    ThreadIdSet met;
    BRINDLET_TRY_ASSIGN(
        auto walk,
        page_statement(conn, q,
                       fmt::format("SELECT thread_id FROM messages WHERE internal_date < ?3 AND "
                                   "{} ORDER BY internal_date DESC",
                                   walk_condition(q))));
    // Without "unread" every thread met passes when no message is dated at or after the
    // cursor, as on a first page: nothing to ask per thread.
    BRINDLET_TRY_ASSIGN(auto later, any_message_from(conn, q.cursor));
    std::optional<Statement> having;
    if (later || !q.unread.empty()) {
        BRINDLET_TRY_ASSIGN(auto stmt, page_statement(conn, q, having_sql(q)));
        having.emplace(std::move(stmt));
    }
    BRINDLET_TRY(bind_page(walk, q));
    if (like_search(q))
        BRINDLET_TRY(bind_thread_set(walk, 11, met));
    std::vector<std::string> page;
    while (static_cast<std::int64_t>(page.size()) < q.limit) {
        BRINDLET_TRY_ASSIGN(auto has_row, walk.step());
        if (!has_row)
            break;
        BRINDLET_TRY_ASSIGN(auto thread, read_text(walk, 0));
        if (!met.insert(thread).second)
            continue;
        if (having) {
            BRINDLET_TRY(having->reset());
            BRINDLET_TRY(bind_page(*having, q));
            BRINDLET_TRY(having->bind_text(10, thread));
            BRINDLET_TRY(having->step());
            BRINDLET_TRY_ASSIGN(auto on_page, read_int(*having, 0));
            if (!on_page)
                continue;
        }
        page.push_back(std::move(thread));
    }
    return page;
}

// The rows of the given threads, as the literal statement builds them.
Result<std::vector<records::ThreadRow>> rows_of(Connection& conn, const PageQuery& q,
                                                const std::vector<std::string>& threads) {
    if (threads.empty())
        return std::vector<records::ThreadRow>{};
    auto sql = rows_sql(q, "SELECT value AS thread_id FROM json_each(?10)");
    return collect_rows(conn, q, sql,
                        {q.search, q.like, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         q.filter.param, json_texts(threads)});
}

// A thread of a search page, the date of its newest matching message and whether one of its
// matching messages is unread (MAX(is_unread) = 1, as "unread" asks).
struct HitThread {
    std::string id;
    std::int64_t newest = std::numeric_limits<std::int64_t>::min();
    bool unread = false;
};

Status bind_folder(Statement& stmt, const PageQuery& q) {
    return q.filter.param ? stmt.bind_text(9, *q.filter.param) : Status{};
}

// The page's share of the threads: those whose newest matching message is older than the
// cursor (and for "unread", with an unread one), newest first, at most limit of them.
std::vector<std::string> page_of(std::vector<HitThread> threads, const PageQuery& q) {
    std::erase_if(threads, [&](const HitThread& t) {
        return t.newest >= q.cursor || (!q.unread.empty() && !t.unread);
    });
    std::stable_sort(threads.begin(), threads.end(),
                     [](const HitThread& a, const HitThread& b) { return a.newest > b.newest; });
    if (static_cast<std::int64_t>(threads.size()) > q.limit)
        threads.resize(static_cast<std::size_t>(q.limit));
    std::vector<std::string> ids;
    ids.reserve(threads.size());
    for (auto& t : threads)
        ids.push_back(std::move(t.id));
    return ids;
}

Result<RowidSet> hit_set(Connection& conn, const std::string& match) {
    return gather_rowid_set(
        conn, "SELECT count(rowid_gather(?1, rowid)) FROM msg_fts WHERE msg_fts MATCH ?2", {match});
}

// The table a pass over the hits reads: msg_meta holds every column the folder tests, except
// the answered test of a tab, which names the messages table.
std::string_view hit_table(std::string_view folder) {
    return folder.starts_with("cat:") && folder != "cat:people" ? "messages" : "msg_meta";
}

// The page's threads from a statement that gives each hit thread's id, newest matching date and
// unread mark.
Result<std::vector<std::string>> page_from_hit_threads(Statement& stmt, const PageQuery& q) {
    std::vector<HitThread> threads;
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
        if (!has_row)
            break;
        threads.push_back({stmt.column_text(0), stmt.column_int64(1), stmt.column_int64(2) != 0});
    }
    return page_of(std::move(threads), q);
}

// Every hit thread's newest matching date and unread mark in one pass over the hits, seeking
// each hit's short msg_meta row by rowid in the list's order (an IN would first copy the list
// into a temporary index).
Result<std::vector<std::string>> threads_of_hits(Connection& conn, std::string_view folder,
                                                 const PageQuery& q, const RowidSet& hits) {
    BRINDLET_TRY_ASSIGN(
        auto stmt,
        Statement::cached(conn, fmt::format("SELECT thread_id, MAX(internal_date), "
                                            "MAX(is_unread) = 1 FROM json_each(?10) AS h CROSS "
                                            "JOIN {0} ON {0}.rowid = h.value WHERE {1} GROUP BY "
                                            "thread_id",
                                            hit_table(folder), q.filter.condition)));
    BRINDLET_TRY(stmt.bind_text(10, fmt::format("[{}]", fmt::join(hits.sorted(), ","))));
    BRINDLET_TRY(bind_folder(stmt, q));
    return page_from_hit_threads(stmt, q);
}

// The same from the project's own messages: each of its threads' entries of idx_thread_meta,
// tested against the hit set, for a project with fewer threads than there are hits.
Result<std::vector<std::string>> threads_of_project_hits(Connection& conn, const PageQuery& q) {
    BRINDLET_TRY_ASSIGN(
        auto stmt,
        Statement::cached(conn, fmt::format("SELECT thread_id, MAX(internal_date), "
                                            "MAX(is_unread) = 1 FROM messages INDEXED BY "
                                            "idx_thread_meta WHERE rowid_in_set(rowid) AND {} "
                                            "GROUP BY thread_id",
                                            q.filter.condition)));
    BRINDLET_TRY(bind_folder(stmt, q));
    return page_from_hit_threads(stmt, q);
}

// ?3 (the cursor) and ?9 (the folder's parameter).
Status bind_cursor_folder(Statement& stmt, const PageQuery& q) {
    BRINDLET_TRY(stmt.bind_int64(3, q.cursor));
    return bind_folder(stmt, q);
}

// A label folder whose messages msg_label lists.
bool listed_label(std::string_view folder) {
    return folder.starts_with("label:") && label_is_listed(folder.substr(6));
}

// A project folder whose messages msg_project lists.
bool listed_project(std::string_view folder) {
    return folder.starts_with("project:") && project_is_listed(folder.substr(8));
}

// The folders whose walk reads their own entries only: snoozed from idx_msg_snoozed, starred
// from idx_meta_starred, a listed label from msg_label, a listed project from msg_project.
bool walks_own_entries(std::string_view folder) {
    return folder == "snoozed" || folder == "starred" || listed_label(folder) ||
           listed_project(folder);
}

// own: whether the walk reads the folder's own entries (the file has them).
std::string hit_walk_sql(std::string_view folder, const PageQuery& q, bool own) {
    // Snoozed's test in the WHERE lets the walk take idx_msg_snoozed, its messages only.
    if (folder == "snoozed")
        return fmt::format("SELECT thread_id, 1 FROM messages WHERE internal_date < ?3 AND "
                           "rowid_in_set(rowid) AND {} ORDER BY internal_date DESC",
                           q.filter.condition);
    if (own && folder == "starred")
        return fmt::format("SELECT thread_id, 1 FROM msg_meta INDEXED BY idx_meta_starred WHERE "
                           "{} AND internal_date < ?3 AND rowid_in_set(msg_rowid) AND {} ORDER BY "
                           "internal_date DESC",
                           starred_meta_condition(), q.filter.condition);
    // label = ?9 is the folder's label test for a listed label; trashed its TRASH test.
    if (own && listed_label(folder))
        return "SELECT thread_id, 1 FROM msg_label WHERE label = ?9 AND internal_date < ?3 AND "
               "rowid_in_set(msg_rowid) AND trashed = 0 ORDER BY internal_date DESC";
    // project_id = CAST(?9 AS INTEGER) and listed are the folder's tests for a listed project.
    if (own && listed_project(folder))
        return "SELECT thread_id, 1 FROM msg_project WHERE project_id = CAST(?9 AS INTEGER) AND "
               "internal_date < ?3 AND rowid_in_set(msg_rowid) AND listed = 1 ORDER BY "
               "internal_date DESC";
    return fmt::format("SELECT thread_id, CASE WHEN {} THEN 1 ELSE 0 END FROM messages WHERE "
                       "internal_date < ?3 AND rowid_in_set(rowid) ORDER BY internal_date DESC",
                       q.filter.condition);
}

// The hits older than the cursor, newest first, each with its thread and whether it is in the
// folder: the walk tests each entry against the set and the folder on the index entry, without
// reading a message row.
Result<Statement> prepare_hit_walk(Connection& conn, std::string_view folder, const PageQuery& q,
                                   bool own) {
    BRINDLET_TRY_ASSIGN(auto walk, Statement::cached(conn, hit_walk_sql(folder, q, own)));
    BRINDLET_TRY(bind_cursor_folder(walk, q));
    return walk;
}

// Whether a thread has a matching message at or after the cursor; nothing to ask when no
// message is there at all, as on a first page.
class LaterMatches {
public:
    static Result<LaterMatches> prepare(Connection& conn, const PageQuery& q) {
        BRINDLET_TRY_ASSIGN(auto any, any_message_from(conn, q.cursor));
        if (!any)
            return LaterMatches{};
        BRINDLET_TRY_ASSIGN(
            auto stmt,
            Statement::cached(conn, fmt::format("SELECT EXISTS (SELECT 1 FROM messages WHERE "
                                                "thread_id = ?10 AND internal_date >= ?3 AND "
                                                "rowid_in_set(rowid) AND {})",
                                                q.filter.condition)));
        return LaterMatches{std::move(stmt), &q};
    }

    Result<bool> in(const std::string& thread) {
        if (!stmt_)
            return false;
        BRINDLET_TRY(stmt_->reset());
        BRINDLET_TRY(bind_cursor_folder(*stmt_, *q_));
        BRINDLET_TRY(stmt_->bind_text(10, thread));
        BRINDLET_TRY(stmt_->step());
        return stmt_->column_int64(0) != 0;
    }

private:
    LaterMatches() = default;
    LaterMatches(Statement stmt, const PageQuery* q) : stmt_(std::move(stmt)), q_(q) {}
    std::optional<Statement> stmt_;
    const PageQuery* q_ = nullptr;
};

// Index entries a walk may test per hit before the pass over every hit is cheaper (measured on
// the store bench's synthetic mailbox: a hit passed costs about five entries walked).
constexpr std::size_t kWalkPerHit = 8;
// The same for candidates tested for more words: a pass would read and tokenize each one's texts.
constexpr std::size_t kWalkPerCandidate = 64;

// The page's threads from a newest-first walk over the hits older than the cursor, which ends
// at the page's last thread. The first message met of a thread in the folder is its newest
// match below the cursor; the thread is on the page unless it also has one at or after the
// cursor. Nothing when the walk grows longer than the pass.
Result<std::optional<std::vector<std::string>>>
walk_hit_threads(Connection& conn, std::string_view folder, const PageQuery& q,
                 const RowidSet& hits, bool own, std::size_t walk_per_hit = kWalkPerHit) {
    BRINDLET_TRY_ASSIGN(auto walk, prepare_hit_walk(conn, folder, q, own));
    BRINDLET_TRY_ASSIGN(auto later, LaterMatches::prepare(conn, q));
    std::vector<std::string> page;
    std::unordered_set<std::string> met;
    const auto limit = static_cast<std::size_t>(q.limit);
    while (page.size() < limit) {
        BRINDLET_TRY_ASSIGN(auto has_row, walk.step());
        if (!has_row)
            break;
        // Hits that are old or outside the folder make a long walk; past this the pass over
        // every hit reads less.
        if (hits.tested() > walk_per_hit * hits.size())
            return std::optional<std::vector<std::string>>{};
        if (walk.column_int64(1) == 0)
            continue;
        auto thread = walk.column_text(0);
        if (!met.insert(thread).second)
            continue;
        BRINDLET_TRY_ASSIGN(auto matches_later, later.in(thread));
        if (!matches_later)
            page.push_back(std::move(thread));
    }
    return std::optional(std::move(page));
}

// msg_block_date's blocks: rowid >> kBlockShift.
constexpr int kBlockShift = 10;

// The hits of one block of rowids, and the newest date the block can hold.
struct HitBlock {
    std::int64_t block = 0;
    std::int64_t newest = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> rowids;
};

// The hits by block, newest block first; a block the table lacks is visited first. Nothing
// when the store has no block dates (a file opened read-only before they were made).
Result<std::optional<std::vector<HitBlock>>> hit_blocks(Connection& conn, const RowidSet& hits) {
    std::vector<HitBlock> blocks;
    for (auto rowid : hits.sorted()) {
        if (blocks.empty() || blocks.back().block != rowid >> kBlockShift)
            blocks.push_back({rowid >> kBlockShift, std::numeric_limits<std::int64_t>::max(), {}});
        blocks.back().rowids.push_back(rowid);
    }
    auto stmt = Statement::cached(
        conn, "SELECT block, newest FROM msg_block_date WHERE block BETWEEN ?1 AND ?2");
    if (!stmt)
        return std::optional<std::vector<HitBlock>>{};
    if (blocks.empty())
        return std::optional(std::move(blocks));
    BRINDLET_TRY(stmt->bind_all({blocks.front().block, blocks.back().block}));
    auto next = blocks.begin();
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, stmt->step());
        if (!has_row)
            break;
        const auto block = stmt->column_int64(0);
        next =
            std::find_if(next, blocks.end(), [&](const HitBlock& b) { return b.block >= block; });
        if (next == blocks.end())
            break;
        if (next->block == block)
            next->newest = stmt->column_int64(1);
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const HitBlock& a, const HitBlock& b) { return a.newest > b.newest; });
    return std::optional(std::move(blocks));
}

// A thread met on a visit of the blocks: its newest hit met so far, and whether it matches at
// or after the cursor, which keeps it off the page.
struct MetThread {
    std::int64_t newest = 0;
    bool later = false;
};

// The date of the page's last place among the threads met so far; nothing while fewer than
// the page's threads are met.
std::optional<std::int64_t> last_place(const std::unordered_map<std::string, MetThread>& met,
                                       std::int64_t limit) {
    std::vector<std::int64_t> dates;
    for (const auto& [id, thread] : met)
        if (!thread.later)
            dates.push_back(thread.newest);
    if (limit <= 0 || static_cast<std::int64_t>(dates.size()) < limit)
        return std::nullopt;
    auto last = dates.begin() + (limit - 1);
    std::nth_element(dates.begin(), last, dates.end(), std::greater<>());
    return *last;
}

// The page's threads from the hits' blocks, newest block first: no hit left is newer than the
// next block's date, so the visit ends once that cannot beat the page's last thread.
Result<std::vector<std::string>> block_hit_threads(Connection& conn, const PageQuery& q,
                                                   const std::vector<HitBlock>& blocks) {
    BRINDLET_TRY_ASSIGN(auto later, LaterMatches::prepare(conn, q));
    BRINDLET_TRY_ASSIGN(
        auto stmt,
        Statement::cached(conn, fmt::format("SELECT thread_id, internal_date FROM json_each(?10) "
                                            "AS h CROSS JOIN msg_meta ON msg_meta.msg_rowid = "
                                            "h.value WHERE internal_date < ?3 AND {}",
                                            q.filter.condition)));
    std::unordered_map<std::string, MetThread> met;
    for (const auto& block : blocks) {
        if (auto last = last_place(met, q.limit); last && *last >= block.newest)
            break;
        BRINDLET_TRY(stmt.reset());
        BRINDLET_TRY(bind_cursor_folder(stmt, q));
        BRINDLET_TRY(stmt.bind_text(10, fmt::format("[{}]", fmt::join(block.rowids, ","))));
        for (;;) {
            BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
            if (!has_row)
                break;
            auto thread = stmt.column_text(0);
            const auto date = stmt.column_int64(1);
            auto [it, fresh] = met.try_emplace(thread, MetThread{date, false});
            if (fresh) {
                BRINDLET_TRY_ASSIGN(it->second.later, later.in(thread));
            } else {
                it->second.newest = std::max(it->second.newest, date);
            }
        }
    }
    std::vector<HitThread> listed;
    for (const auto& [id, thread] : met)
        if (!thread.later)
            listed.push_back({id, thread.newest, false});
    std::sort(listed.begin(), listed.end(),
              [](const HitThread& a, const HitThread& b) { return a.id < b.id; });
    return page_of(std::move(listed), q);
}

// The rows of a search page from the grouped statement, aggregated over the threads' matching
// messages only.
Result<std::vector<records::ThreadRow>>
grouped_rows_of_hits(Connection& conn, const PageQuery& q,
                     const std::vector<std::string>& threads) {
    BRINDLET_TRY_ASSIGN(
        auto stmt,
        Statement::cached(
            conn, rows_sql(q.form, "WITH th AS (SELECT value AS thread_id FROM json_each(?10)), ",
                           fmt::format("thread_id IN (SELECT thread_id FROM th) AND "
                                       "rowid_in_set(rowid) AND {}",
                                       q.filter.condition))));
    BRINDLET_TRY(bind_cursor_folder(stmt, q));
    BRINDLET_TRY(stmt.bind_text(10, json_texts(threads)));
    return rows_from(conn, stmt, q.form);
}

// What a search row takes from its thread's entries of idx_thread_meta beside the facts: the
// matching messages' aggregates and rowids.
struct ThreadEntries {
    ThreadFacts facts;
    std::int64_t matches = 0;
    std::int64_t any_unread = 0;
    bool any_star = false;
    NewestKeyText newest_key{};
    std::size_t newest_size = 0;
    std::int64_t newest_rowid = 0;
    std::vector<std::int64_t> matched;
};

// The columns of the entries' walk.
enum EntryColumn : int {
    kEntryThread,
    kEntryDate,
    kEntryRowid,
    kEntryLabels,
    kEntryUnread,
    kEntryMatches
};

void add_entry(ThreadEntries& t, const Statement& entry) {
    const auto date = entry.column_int64(kEntryDate);
    const auto rowid = entry.column_int64(kEntryRowid);
    const auto labels = entry.column_view(kEntryLabels);
    add_message(t.facts, date, rowid, labels);
    if (entry.column_int64(kEntryMatches) == 0)
        return;
    ++t.matches;
    t.any_unread = std::max(t.any_unread, entry.column_int64(kEntryUnread));
    t.any_star = t.any_star || labels_hold(labels, "STARRED");
    t.matched.push_back(rowid);
    NewestKeyText key;
    const auto candidate = newest_key_text(date, rowid, key);
    if (t.matches == 1 || candidate > std::string_view(t.newest_key.data(), t.newest_size)) {
        t.newest_key = key;
        t.newest_size = candidate.size();
        t.newest_rowid = rowid;
    }
}

// Whether the grouped statement, which reads the rowid after the key's 16th character, joins
// the newest match's own row: the date takes exactly 15.
bool key_names_rowid(const ThreadEntries& t) {
    return t.newest_size > 15 && t.newest_key[15] == '-';
}

using EntriesOfThreads = std::unordered_map<std::string, ThreadEntries>;

// Every entry of the page's threads in one walk of idx_thread_meta, each tested against the hit
// set and the folder. Nothing where a newest match's key would name another row.
Result<std::optional<EntriesOfThreads>> thread_entries(Connection& conn, const PageQuery& q,
                                                       const std::vector<std::string>& threads) {
    BRINDLET_TRY_ASSIGN(
        auto stmt,
        Statement::cached(conn, fmt::format("SELECT thread_id, internal_date, rowid, labels, "
                                            "is_unread, CASE WHEN rowid_in_set(rowid) THEN CASE "
                                            "WHEN {} THEN 1 ELSE 0 END ELSE 0 END FROM messages "
                                            "INDEXED BY idx_thread_meta WHERE thread_id IN "
                                            "(SELECT value FROM json_each(?10))",
                                            q.filter.condition)));
    BRINDLET_TRY(bind_folder(stmt, q));
    BRINDLET_TRY(stmt.bind_text(10, json_texts(threads)));
    EntriesOfThreads entries;
    // A thread's entries come together: the map is asked once per thread.
    std::string thread;
    ThreadEntries* current = nullptr;
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
        if (!has_row)
            break;
        if (!current || stmt.column_view(kEntryThread) != thread) {
            thread = stmt.column_view(kEntryThread);
            current = &entries[thread];
        }
        add_entry(*current, stmt);
    }
    for (const auto& [id, t] : entries)
        if (t.matches > 0 && !key_names_rowid(t))
            return std::optional<EntriesOfThreads>{};
    return std::optional(std::move(entries));
}

// What the matching messages' rows add to their thread's row: whether one lists an attachment,
// and the greatest summary.
struct MatchedExtras {
    bool any_attachment = false;
    std::optional<std::string> any_summary;
};

// The page's rows from the matching messages' rows, read once: the newest match of each thread
// gives its row, every match its attachments and summary. Nothing where a summary is neither
// text nor NULL, which only the statement's MAX orders.
Result<std::optional<std::vector<records::ThreadRow>>>
rows_of_matched(Connection& conn, const PageQuery& q, const EntriesOfThreads& entries) {
    using Rows = std::optional<std::vector<records::ThreadRow>>;
    // The newest matches first: the category's subqueries run for those ?2 only.
    std::vector<std::int64_t> matched;
    for (const auto& [id, t] : entries)
        if (t.matches > 0)
            matched.push_back(t.newest_rowid);
    const auto newest = static_cast<std::int64_t>(matched.size());
    for (const auto& [id, t] : entries)
        for (auto rowid : t.matched)
            if (rowid != t.newest_rowid)
                matched.push_back(rowid);
    std::array<std::string, kThreadColumns> columns{
        "r.id",      "r.thread_id", "r.from_addr",     "r.to_addr", "r.subject",
        "r.snippet", "r.date",      "r.internal_date", "0",         "0",
        "",          "0",           "r.summary",       "",          "r.labels",
        "NULL"};
    columns[kAnyAttachment] =
        fmt::format("COALESCE(listed_attachment(r.attachments), {})", attachment_test_sql());
    columns[kCategory] =
        fmt::format("CASE WHEN h.key < ?2 THEN {} END", effective_category_sql(q.form));
    BRINDLET_TRY_ASSIGN(
        auto stmt, Statement::cached(conn, fmt::format("SELECT {}, r.rowid, h.key < ?2 FROM "
                                                       "json_each(?1) AS h CROSS JOIN messages r "
                                                       "ON r.rowid = h.value",
                                                       fmt::join(columns, ", "))));
    BRINDLET_TRY(stmt.bind_text(1, fmt::format("[{}]", fmt::join(matched, ","))));
    BRINDLET_TRY(stmt.bind_int64(2, newest));
    std::vector<std::pair<std::int64_t, records::ThreadRow>> rows;
    std::unordered_map<std::string, MatchedExtras> extras;
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
        if (!has_row)
            break;
        const auto summary_type = stmt.column_type(kSummary);
        if (summary_type != SQLITE_TEXT && summary_type != SQLITE_NULL)
            return Rows{};
        auto& e = extras[stmt.column_text(kThreadId)];
        BRINDLET_TRY_ASSIGN(auto attachment, read_int(stmt, kAnyAttachment));
        e.any_attachment = e.any_attachment || attachment != 0;
        if (summary_type == SQLITE_TEXT &&
            (!e.any_summary || stmt.column_view(kSummary) > *e.any_summary))
            e.any_summary = stmt.column_text(kSummary);
        if (stmt.column_int64(kThreadColumns + 1) == 0)
            continue;
        BRINDLET_TRY_ASSIGN(auto row, thread_row_from_row(stmt));
        rows.emplace_back(stmt.column_int64(kThreadColumns), std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second.internal_date, a.first) >
               std::pair(b.second.internal_date, b.first);
    });
    std::vector<records::ThreadRow> out;
    out.reserve(rows.size());
    for (auto& [rowid, row] : rows) {
        const auto found = entries.find(row.thread_id);
        if (found == entries.end())
            continue;
        const auto& t = found->second;
        const auto& e = extras[row.thread_id];
        row.is_unread = t.any_unread != 0;
        row.is_starred = t.any_star;
        row.has_attachments = e.any_attachment;
        row.thread_count = t.matches;
        if (!row.summary)
            row.summary = e.any_summary;
        out.push_back(std::move(row));
    }
    return Rows(std::move(out));
}

// The rows of a search page, aggregated over the threads' matching messages only: the
// aggregates and the facts from one walk of the threads' entries, then each matching message's
// row read once.
Result<std::vector<records::ThreadRow>> rows_of_hits(Connection& conn, const PageQuery& q,
                                                     const std::vector<std::string>& threads) {
    if (threads.empty())
        return std::vector<records::ThreadRow>{};
    BRINDLET_TRY_ASSIGN(auto entries, thread_entries(conn, q, threads));
    if (!entries)
        return grouped_rows_of_hits(conn, q, threads);
    BRINDLET_TRY_ASSIGN(auto rows, rows_of_matched(conn, q, *entries));
    if (!rows)
        return grouped_rows_of_hits(conn, q, threads);
    std::unordered_map<std::string, ThreadFacts> facts;
    for (auto& [id, t] : *entries)
        facts.emplace(id, std::move(t.facts));
    BRINDLET_TRY(add_facts(conn, *rows, facts));
    return std::move(*rows);
}

// Index entries of idx_meta_unread a pass may test per hit before the pass over every hit is
// cheaper (measured on the store bench's synthetic mailbox).
constexpr std::size_t kUnreadScanPerHit = 25;

// The threads of "unread" from its unread inbox messages: each thread with such a hit, from a
// pass over idx_meta_unread, then those threads' newest matching dates from idx_thread_meta (a
// read hit may be newer than the unread one). Nothing when the pass grows longer than the one
// over every hit.
Result<std::optional<std::vector<std::string>>>
threads_of_unread_hits(Connection& conn, const PageQuery& q, const RowidSet& hits) {
    BRINDLET_TRY_ASSIGN(
        auto scan, Statement::cached(conn, fmt::format("SELECT DISTINCT thread_id FROM msg_meta "
                                                       "INDEXED BY idx_meta_unread WHERE {} AND "
                                                       "rowid_in_set(msg_rowid)",
                                                       unread_inbox_meta_condition())));
    std::vector<std::string> threads;
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, scan.step());
        if (!has_row)
            break;
        if (hits.tested() > kUnreadScanPerHit * hits.size())
            return std::optional<std::vector<std::string>>{};
        threads.push_back(scan.column_text(0));
    }
    BRINDLET_TRY_ASSIGN(
        auto stmt,
        Statement::cached(conn, fmt::format("SELECT thread_id, MAX(internal_date), "
                                            "MAX(is_unread) = 1 FROM messages INDEXED BY "
                                            "idx_thread_meta WHERE thread_id IN (SELECT value "
                                            "FROM json_each(?10)) AND rowid_in_set(rowid) AND {} "
                                            "GROUP BY thread_id",
                                            q.filter.condition)));
    BRINDLET_TRY(stmt.bind_text(10, json_texts(threads)));
    BRINDLET_TRY_ASSIGN(auto page, page_from_hit_threads(stmt, q));
    return std::optional(std::move(page));
}

// The threads of "unread" from a walk of msg_unread's hits by their threads' newest dates: each
// thread met has an unread match, and the date of its newest match comes from its own entries
// of idx_thread_meta. No thread left can be newer than the date the walk is at, so it stops
// once the page's last thread is newer. Nothing when the walk grows longer than the pass.
Result<std::optional<std::vector<std::string>>>
threads_of_unread_walk(Connection& conn, const PageQuery& q, const RowidSet& hits) {
    BRINDLET_TRY_ASSIGN(auto walk, Statement::cached(conn, "SELECT thread_newest, thread_id FROM "
                                                           "msg_unread WHERE "
                                                           "rowid_in_set(msg_rowid) ORDER BY "
                                                           "thread_newest DESC"));
    BRINDLET_TRY_ASSIGN(
        auto newest,
        Statement::cached(conn, fmt::format("SELECT max(internal_date) FROM messages INDEXED BY "
                                            "idx_thread_meta WHERE thread_id = ?10 AND "
                                            "rowid_in_set(rowid) AND {}",
                                            q.filter.condition)));
    std::vector<HitThread> threads;
    std::unordered_set<std::string> met;
    // The newest matches of the page's threads so far, the oldest on top.
    std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> kept;
    const auto limit = static_cast<std::size_t>(q.limit);
    for (;;) {
        BRINDLET_TRY_ASSIGN(auto has_row, walk.step());
        if (!has_row)
            break;
        if (kept.size() == limit && walk.column_int64(0) < kept.top())
            break;
        if (hits.tested() > kWalkPerHit * hits.size())
            return std::optional<std::vector<std::string>>{};
        auto thread = walk.column_text(1);
        if (!met.insert(thread).second)
            continue;
        BRINDLET_TRY(newest.reset());
        BRINDLET_TRY(bind_folder(newest, q));
        BRINDLET_TRY(newest.bind_text(10, thread));
        BRINDLET_TRY(newest.step());
        const auto date = newest.column_int64(0);
        if (date >= q.cursor)
            continue;
        threads.push_back({std::move(thread), date, true});
        kept.push(date);
        if (kept.size() > limit)
            kept.pop();
    }
    return std::optional(page_of(std::move(threads), q));
}

// Folders that hold a small share of a mailbox: a walk would pass over most of it, and the
// grouped statement (a search: the pass over the hits) is faster (measured on the benchmark's
// synthetic mailbox).
bool sparse_folder(std::string_view folder) {
    return folder.starts_with("label:") || folder.starts_with("project:");
}

// Whether the walk costs less than a pass over every hit. The walk meets a hit every
// messages / hits entries and needs about 1.5 hits per thread of the page; measured on the
// store bench's synthetic mailbox, an entry walked costs about a fifth of a hit passed
// (newest_rowid stands for the number of messages).
bool walk_is_cheaper(std::size_t hits, std::int64_t newest_rowid, std::int64_t limit) {
    const auto h = static_cast<double>(hits);
    return 3.0 * h * h > static_cast<double>(newest_rowid) * static_cast<double>(limit);
}

// Whether visiting the hits' blocks costs less than the walk: the page needs about 1.5 hits per
// thread, and at least a block's worth, each seeked in msg_meta; the walk meets a hit every
// messages / hits entries, each about a fifth of a seek.
bool blocks_are_cheaper(std::size_t hits, std::int64_t newest_rowid, std::int64_t limit) {
    if (hits == 0)
        return true;
    const auto h = static_cast<double>(hits);
    const auto n = std::max(1.0, static_cast<double>(newest_rowid));
    const double needed = 1.5 * static_cast<double>(limit);
    const double per_block = h * static_cast<double>(1 << kBlockShift) / n;
    return std::max(needed, 2.0 * per_block) < needed * n / h / 5.0;
}

// A page of a several-word search from a walk over its rarest word's hits, each tested for the
// other words when met: the index then never merges a common word's long list. Nothing where
// the walk grew long or a test failed; the page then comes from the index's own hits.
Result<std::optional<std::vector<records::ThreadRow>>>
confirmed_walk_page(Connection& conn, std::string_view folder, const PageQuery& q,
                    const RowidSet& candidates) {
    using Page = std::optional<std::vector<records::ThreadRow>>;
    const RowidSetScope scope(candidates);
    BRINDLET_TRY_ASSIGN(auto walked,
                        walk_hit_threads(conn, folder, q, candidates, false, kWalkPerCandidate));
    if (!walked || candidates.failed())
        return Page{};
    BRINDLET_TRY_ASSIGN(auto rows, rows_of_hits(conn, q, *walked));
    return candidates.failed() ? Page{} : Page(std::move(rows));
}

// A full-text page from the hits, never reading the rows of messages that do not match: one
// pass over few hits, or a newest-first walk that many hits soon end. Snoozed, starred and a
// listed label walk their own entries, and "unread" reads its unread inbox messages, each
// until the pass would have read less; another label always takes the pass: a walk of every
// message would meet its threads too seldom. A project smaller than the hits is read from its
// own threads instead.
Result<std::vector<records::ThreadRow>> search_page(Connection& conn, std::string_view folder,
                                                    const PageQuery& q) {
    // A sparse folder and "unread" would walk far: their hits come from the index.
    if (!sparse_folder(folder) && q.unread.empty()) {
        BRINDLET_TRY_ASSIGN(auto rarest, rarest_word_hits(conn, q.search));
        if (rarest) {
            BRINDLET_TRY_ASSIGN(auto walked, confirmed_walk_page(conn, folder, q, *rarest));
            if (walked)
                return std::move(*walked);
        }
    }
    BRINDLET_TRY_ASSIGN(auto hits, hit_set(conn, q.match));
    const RowidSetScope scope(hits);
    bool own_entries = !q.unread.empty() || walks_own_entries(folder);
    if (own_entries && folder != "snoozed") {
        BRINDLET_TRY_ASSIGN(auto present, folder_walks_present(conn));
        own_entries = present;
    }
    if (own_entries && !q.unread.empty()) {
        BRINDLET_TRY_ASSIGN(auto walked, threads_of_unread_walk(conn, q, hits));
        if (walked)
            return rows_of_hits(conn, q, *walked);
        BRINDLET_TRY_ASSIGN(auto threads, threads_of_unread_hits(conn, q, hits));
        if (threads)
            return rows_of_hits(conn, q, *threads);
    }
    bool walk = folder == "snoozed" || (own_entries && walks_own_entries(folder));
    if (!walk && !sparse_folder(folder) && q.unread.empty()) {
        BRINDLET_TRY_ASSIGN(auto newest,
                            first_int(conn, "SELECT coalesce(max(rowid), 0) FROM messages"));
        walk = walk_is_cheaper(hits.size(), newest, q.limit);
        if (hit_table(folder) == "msg_meta" && blocks_are_cheaper(hits.size(), newest, q.limit)) {
            BRINDLET_TRY_ASSIGN(auto blocks, hit_blocks(conn, hits));
            if (blocks) {
                BRINDLET_TRY_ASSIGN(auto threads, block_hit_threads(conn, q, *blocks));
                return rows_of_hits(conn, q, threads);
            }
        }
    }
    if (walk) {
        BRINDLET_TRY_ASSIGN(auto walked, walk_hit_threads(conn, folder, q, hits, own_entries));
        if (walked)
            return rows_of_hits(conn, q, *walked);
    }
    if (folder.starts_with("project:")) {
        BRINDLET_TRY_ASSIGN(auto project_threads,
                            query_int64(conn,
                                        "SELECT count(*) FROM thread_project WHERE project_id = "
                                        "CAST(?1 AS INTEGER)",
                                        {*q.filter.param}));
        if (static_cast<std::size_t>(project_threads.value_or(0)) < hits.size()) {
            BRINDLET_TRY_ASSIGN(auto threads, threads_of_project_hits(conn, q));
            return rows_of_hits(conn, q, threads);
        }
    }
    BRINDLET_TRY_ASSIGN(auto threads, threads_of_hits(conn, folder, q, hits));
    return rows_of_hits(conn, q, threads);
}

Result<std::vector<records::ThreadRow>> fast_page(Connection& conn, std::string_view folder,
                                                  const PageQuery& q) {
    if (!q.match.empty() && q.limit > 0)
        return search_page(conn, folder, q);
    // Snoozed walks idx_msg_snoozed, which holds that folder's messages only.
    if (q.limit <= 0 || sparse_folder(folder))
        return literal_page(conn, q);
    BRINDLET_TRY_ASSIGN(auto ids, walk_threads(conn, q));
    return rows_of(conn, q, ids);
}

} // namespace

FolderFilter folder_filter_sql(std::string_view folder) {
    return folder_filter(folder, Form::literal);
}

std::string answered_test_sql(std::string_view outer) {
    return answered_test(Form::literal, outer);
}

std::string_view attachment_test_sql() {
    // json_each fails on text that is not JSON; such a list reads as no attachments, as it
    // does for a single message. The empty list, most messages', is answered without it.
    return "CASE WHEN attachments = '[]' THEN 0 ELSE EXISTS (SELECT 1 FROM json_each(CASE WHEN "
           "json_valid(attachments) THEN attachments ELSE '[]' END) a WHERE "
           "COALESCE(json_extract(a.value, '$.content_id'), '') = '' AND "
           "lower(json_extract(a.value, '$.mime_type')) NOT IN ('text/calendar', "
           "'application/ics') AND lower(json_extract(a.value, '$.filename')) NOT LIKE '%.ics') "
           "END";
}

std::vector<std::string> search_words(std::string_view search) {
    std::vector<std::string> words;
    std::size_t run_start = 0;
    std::size_t run_chars = 0;
    auto close_run = [&](std::size_t end) {
        if (run_chars >= 2)
            words.push_back(fmt::format("\"{}\"*", search.substr(run_start, end - run_start)));
        run_chars = 0;
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(search.data());
    const auto len = static_cast<std::int32_t>(search.size());
    for (std::int32_t i = 0; i < len;) {
        auto at = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(bytes, i, len, c);
        if (c >= 0 && text::is_letter_or_digit(static_cast<char32_t>(c))) {
            if (run_chars++ == 0)
                run_start = at;
        } else {
            close_run(at);
        }
    }
    close_run(search.size());
    return words;
}

MineLast parse_mine_last(const std::optional<std::string>& value) {
    if (!value)
        return {};
    auto colon = value->find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    MineLast out{value->substr(0, colon), 0};
    std::string_view rest = std::string_view(*value).substr(colon + 1);
    if (rest.starts_with('+')) {
        rest.remove_prefix(1);
        if (rest.starts_with('-'))
            return out;
    }
    std::int64_t at = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), at);
    if (!rest.empty() && ec == std::errc() && end == rest.data() + rest.size())
        out.at = at;
    return out;
}

Result<records::ThreadRow> thread_row_from_row(const Statement& row) {
    RowReader read(row);
    records::ThreadRow out;
    out.id = read.text(kId);
    out.thread_id = read.text(kThreadId);
    out.from_addr = read.text(kFromAddr);
    out.to_addr = read.text(kToAddr);
    out.subject = read.text(kSubject);
    out.snippet = read.text(kSnippet);
    out.date = read.text(kDate);
    out.internal_date = read.integer(kInternalDate);
    out.is_unread = read.flag(kAnyUnread);
    out.is_starred = read.flag(kAnyStarred);
    out.has_attachments = read.flag(kAnyAttachment);
    out.thread_count = read.integer(kMessageCount);
    out.summary = read.opt_text(kSummary);
    out.category = read.opt_text(kCategory);
    out.labels = read.text(kLabels);
    MineLast mine = parse_mine_last(read.opt_text(kMineLast));
    out.mine_last = std::move(mine.kind);
    out.mine_at = mine.at;
    return std::move(read).result(std::move(out));
}

Result<std::vector<records::ThreadRow>> list_threads(Db& db, std::string_view folder,
                                                     const std::string& search, std::int64_t limit,
                                                     std::optional<std::int64_t> before) {
    auto q = page_query(folder, search, limit, before, Form::fast);
    // One read transaction: every statement of the page, its labels included, sees the same
    // snapshot, and none pays for starting its own.
    return db.with_reader([&](Connection& conn) -> Result<std::vector<records::ThreadRow>> {
        BRINDLET_TRY_ASSIGN(auto tx, Transaction::begin(conn));
        BRINDLET_TRY_ASSIGN(auto rows, fast_page(conn, folder, q));
        BRINDLET_TRY(tx.commit());
        return rows;
    });
}

Result<std::vector<records::ThreadRow>> list_threads_literal(Db& db, std::string_view folder,
                                                             const std::string& search,
                                                             std::int64_t limit,
                                                             std::optional<std::int64_t> before) {
    auto q = page_query(folder, search, limit, before, Form::literal);
    auto page = db.with_reader([&](Connection& conn) { return literal_page(conn, q); });
    if (page)
        thread_user_labels(db, *page);
    return page;
}

Result<std::map<std::string, std::int64_t>> search_tab_counts(Db& db, const std::string& search) {
    return db.with_reader([&](Connection& conn) -> Result<std::map<std::string, std::int64_t>> {
        BRINDLET_TRY_ASSIGN(auto tx, Transaction::begin(conn));
        std::map<std::string, std::int64_t> counts;
        for (auto tab : kInboxTabs) {
            auto q = page_query(tab, search, 0, std::nullopt, Form::fast);
            // The hits drive the count; the page's own form keeps the rowid test out of the plan.
            auto found = q.match.empty()
                             ? search_condition(q.match)
                             : fmt::format("rowid IN (SELECT rowid FROM msg_fts WHERE msg_fts "
                                           "MATCH '{}')",
                                           q.match);
            BRINDLET_TRY_ASSIGN(auto stmt,
                                page_statement(conn, q,
                                               fmt::format("SELECT COUNT(DISTINCT thread_id) FROM "
                                                           "messages WHERE {} AND {}",
                                                           found, q.filter.condition)));
            if (q.match.empty())
                BRINDLET_TRY(stmt.bind_all({q.search, q.like}));
            BRINDLET_TRY(bind_folder(stmt, q));
            BRINDLET_TRY(stmt.step());
            counts[std::string(tab)] = stmt.column_int64(0);
        }
        BRINDLET_TRY(tx.commit());
        return counts;
    });
}

std::vector<records::UnifiedThreadRow>
sort_unified_rows(std::vector<std::vector<records::UnifiedThreadRow>> lists, std::size_t limit) {
    std::vector<records::UnifiedThreadRow> all;
    for (auto& list : lists)
        std::move(list.begin(), list.end(), std::back_inserter(all));
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.row.internal_date > b.row.internal_date;
    });
    std::vector<records::UnifiedThreadRow> out;
    std::unordered_set<std::string> seen;
    for (auto& row : all) {
        if (out.size() == limit)
            break;
        if (seen.insert(row.row.thread_id).second)
            out.push_back(std::move(row));
    }
    return out;
}

} // namespace brindlet::db
