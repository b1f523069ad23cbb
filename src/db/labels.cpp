/*
 * Reads and edits the messages table by message, thread, label and id prefix, with labels held as
 * one comma-joined text per row. Membership is tested on whole elements, in SQL by wrapping list
 * and label in commas, and in memory by walking the pieces or by LabelMatcher. Adding and removing
 * labels reads the list, changes it and writes it back with is_unread on a single connection, so
 * nothing may be written to the row in between. The Db forms pick a writer or reader connection,
 * while the Connection forms leave transactions to their caller.
 */
#include "db/labels.h"

#include "db/assign_log.h"
#include "db/rows.h"
#include "log/log.h"
#include "util/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>
#include <unordered_set>

namespace brindlet::db {

// The label becomes part of the SQL text, which suits fixed names such as INBOX; values known only
// at run time go through holds_bound_label_sql. instr counts from 1 and gives 0 for no match: in
// ',SENT,INBOX,' the text ',INBOX,' is found at 6.
std::string holds_label_sql(std::string_view label, std::string_view column) {
    return fmt::format("instr(',' || {} || ',', ',{},') > 0", column, label);
}

// For a NULL column this is not the opposite of holds_label_sql: the concatenation is NULL, so
// both tests are NULL and a WHERE clause drops the row either way.
std::string lacks_label_sql(std::string_view label, std::string_view column) {
    return fmt::format("instr(',' || {} || ',', ',{},') = 0", column, label);
}

// param is put in unquoted as an SQL expression, so it may be a placeholder or a column of the
// surrounding query, such as json_each's value.
std::string holds_bound_label_sql(std::string_view param, std::string_view column) {
    return fmt::format("instr(',' || {} || ',', ',' || {} || ',') > 0", column, param);
}

// "INBOX,,Label_1," gives INBOX and Label_1: the empty piece in the middle is passed over, and
// after the last comma nothing is left, which ends the loop.
std::vector<std::string> split_labels(std::string_view labels) {
    std::vector<std::string> out;
    while (!labels.empty()) {
        auto comma = labels.find(',');
        auto piece = labels.substr(0, comma);
        if (!piece.empty())
            out.emplace_back(piece);
        // The last piece has to leave here: npos + 1 wraps to 0, so remove_prefix would take
        // nothing away and the loop would never end.
        if (comma == std::string_view::npos)
            break;
        labels.remove_prefix(comma + 1);
    }
    return out;
}

// Commas inside a label are not escaped, so split_labels would return such a label as several. An
// empty vector gives an empty string.
std::string join_labels(const std::vector<std::string>& labels) {
    return fmt::format("{}", fmt::join(labels, ","));
}

// Walks the list without allocating. Empty elements count here, unlike in split_labels: an empty
// label is found in an empty list and in "A,,B".
bool labels_hold(std::string_view labels, std::string_view label) {
    for (;;) {
        auto comma = labels.find(',');
        if (labels.substr(0, comma) == label)
            return true;
        if (comma == std::string_view::npos)
            return false;
        labels.remove_prefix(comma + 1);
    }
}

namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

Result<std::vector<std::string>> texts_of(Connection& conn, std::string_view sql, Binds binds) {
    return collect_all<std::string>(conn, sql, binds,
                                    [](const Statement& row) { return read_text(row, 0); });
}

// Empty for a message that is not stored.
Result<std::vector<std::string>> labels_on(Connection& conn, const std::string& id) {
    BRINDLET_TRY_ASSIGN(auto rows,
                        texts_of(conn, "SELECT labels FROM messages WHERE id = ?1", {id}));
    if (rows.empty())
        return std::vector<std::string>{};
    // A stored message with an empty list also ends as an empty vector, so callers cannot tell it
    // from one that is not stored.
    return split_labels(rows.front());
}

// The shared step behind the message and thread edits. With "INBOX,UNREAD" stored, adding STARRED
// and INBOX and removing UNREAD writes "INBOX,STARRED" and clears is_unread. The caller must hold
// the same connection for the whole call, as the write replaces the list that was read.
Status modify_labels_on(Connection& conn, const std::string& id,
                        const std::vector<std::string>& add,
                        const std::vector<std::string>& remove) {
    // A failed read must not pass for an empty list: the write would drop every label.
    BRINDLET_TRY_ASSIGN(auto labels, labels_on(conn, id));
    // Removal comes before addition, so a label named in both lists ends up present, moved to the
    // end.
    std::erase_if(labels, [&](const std::string& l) { return contains(remove, l); });
    // The check runs against the growing list, so a label given twice in add is appended once.
    for (const auto& label : add)
        if (!contains(labels, label))
            labels.push_back(label);
    return set_message_labels(conn, id, labels);
}

Result<std::vector<std::string>> thread_ids_on(Connection& conn, const std::string& thread_id) {
    return texts_of(conn, "SELECT id FROM messages WHERE thread_id = ?1 ORDER BY internal_date ASC",
                    {thread_id});
}

// A fetch may already have stored the server id; that copy gives way.
Status take_server_id(Connection& conn, const std::string& provisional,
                      const std::string& server_id) {
    // Both statements belong in one transaction of the caller: if the update failed after a
    // lasting delete, the fetched copy would be gone and the provisional row would still have its
    // old id.
    BRINDLET_TRY(exec(conn, "DELETE FROM messages WHERE id = ?1", {server_id}));
    return exec(conn, "UPDATE messages SET id = ?2 WHERE id = ?1", {provisional, server_id});
}

} // namespace

// is_unread is derived from the very list being written, which keeps the two columns in step. The
// comparison uses IS NOT because != against a NULL column gives NULL, and a row with NULL labels
// would then never be updated.
Status set_message_labels(Connection& conn, const std::string& id,
                          const std::vector<std::string>& labels) {
    // An unchanged row is left alone: a rewrite would run the summary triggers for nothing.
    return exec(conn,
                "UPDATE messages SET labels = ?2, is_unread = ?3 WHERE id = ?1 AND "
                "(labels IS NOT ?2 OR is_unread IS NOT ?3)",
                {id, join_labels(labels), contains(labels, "UNREAD") ? 1 : 0});
}

Status set_message_labels(Db& db, const std::string& id, const std::vector<std::string>& labels) {
    return db.with_writer([&](Connection& conn) { return set_message_labels(conn, id, labels); });
}

// A failed read comes back as an empty list here. Code that means to write the list back needs the
// Connection form, which reports the failure.
std::vector<std::string> message_labels(Db& db, const std::string& id) {
    return db.with_writer(
        [&](Connection& conn) { return labels_on(conn, id).value_or(std::vector<std::string>{}); });
}

Result<std::vector<std::string>> message_labels(Connection& conn, const std::string& id) {
    return labels_on(conn, id);
}

Status modify_message_labels(Connection& conn, const std::string& id,
                             const std::vector<std::string>& add,
                             const std::vector<std::string>& remove) {
    return modify_labels_on(conn, id, add, remove);
}

Status modify_message_labels(Db& db, const std::string& id, const std::vector<std::string>& add,
                             const std::vector<std::string>& remove) {
    return db.with_writer(
        [&](Connection& conn) { return modify_labels_on(conn, id, add, remove); });
}

Status modify_thread_labels(Db& db, const std::string& thread_id,
                            const std::vector<std::string>& add,
                            const std::vector<std::string>& remove) {
    return db.with_writer([&](Connection& conn) {
        return in_transaction(conn, [&]() -> Status {
            // The ids are read inside the transaction that edits them, so the set of messages
            // cannot shift between the two steps. A thread without messages gives an empty list
            // and succeeds without a write.
            BRINDLET_TRY_ASSIGN(auto ids, thread_ids_on(conn, thread_id));
            for (const auto& id : ids)
                BRINDLET_TRY(modify_labels_on(conn, id, add, remove));
            return {};
        });
    });
}

// Works on the wrapped list in one statement: for Label_1, ',INBOX,Label_1,SENT,' becomes
// ',INBOX,SENT,' and trim takes off the outer commas. A list of Label_1 alone shrinks to ',' and
// then to an empty text. The WHERE clause keeps rows without the label from being rewritten.
Status remove_label_everywhere(Db& db, const std::string& label) {
    auto sql = fmt::format("UPDATE messages SET labels = trim(replace(',' || labels || ',', ',' "
                           "|| ?1 || ',', ','), ',') WHERE {}",
                           holds_bound_label_sql("?1"));
    return db.with_writer([&](Connection& conn) { return exec(conn, sql, {label}); });
}

// DISTINCT is needed because several messages of one thread can carry the label.
Result<std::vector<std::string>> threads_with_label(Db& db, const std::string& label) {
    auto sql = fmt::format("SELECT DISTINCT thread_id FROM messages WHERE {}",
                           holds_bound_label_sql("?1"));
    return db.with_writer([&](Connection& conn) { return texts_of(conn, sql, {label}); });
}

namespace {

using LabelledMessage = std::pair<std::string, std::string>;

Result<LabelledMessage> read_labelled(const Statement& row) {
    RowReader read(row);
    LabelledMessage pair{read.text(0), read.text(1)};
    return std::move(read).result(std::move(pair));
}

// The literal statement's test, instr(',' || labels || ',', ',' || label || ','), for many
// labels: a label without a comma is one whole piece of the list, looked up piece by piece;
// one with a comma can span pieces and is searched for.
class LabelMatcher {
public:
    // Labels without a comma are kept as views, so the vector passed in must outlive the matcher
    // and stay unchanged; a temporary would leave the views dangling. Labels with a comma are
    // copied, already wrapped for the search.
    explicit LabelMatcher(const std::vector<std::string>& labels) {
        for (const auto& label : labels) {
            if (label.find(',') == std::string::npos)
                pieces_.insert(label);
            else
                spanning_.push_back("," + label + ",");
        }
    }
    // For the label "A,B" and the list "X,A,B", none of the pieces X, A and B is in the set, but
    // the wrapped list ',X,A,B,' contains ',A,B,', so the answer is true.
    bool any(std::string_view labels) {
        for (std::string_view rest = labels;;) {
            auto comma = rest.find(',');
            // Empty pieces are looked up as well. An empty label then matches an empty list, just
            // as the SQL test finds ',,' in ',,'.
            if (pieces_.count(rest.substr(0, comma)) > 0)
                return true;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        if (spanning_.empty())
            return false;
        // The wrapped copy is built only when some label needs it, and in a member, so its buffer
        // is reused from row to row.
        framed_.assign(1, ',').append(labels).push_back(',');
        return std::any_of(spanning_.begin(), spanning_.end(), [this](const std::string& needle) {
            return framed_.find(needle) != std::string::npos;
        });
    }

private:
    std::unordered_set<std::string_view> pieces_; // views of the caller's labels
    std::vector<std::string> spanning_;
    std::string framed_;
};

} // namespace

Result<std::vector<std::pair<std::string, std::string>>>
messages_holding_any(Db& db, const std::vector<std::string>& labels) {
    return db.with_reader([&](Connection& conn) { return messages_holding_any(conn, labels); });
}

Result<std::vector<std::pair<std::string, std::string>>>
messages_holding_any(Connection& conn, const std::vector<std::string>& labels) {
    // Besides saving a query, this guards labels.front() below, which is undefined on an empty
    // vector.
    if (labels.empty())
        return std::vector<LabelledMessage>{};
    LabelMatcher matcher(labels);
    // A list holding one of the labels holds their common beginning: SQLite leaves out the rest
    // without handing each row over (with none in common, instr of '' keeps every row).
    std::string_view common = labels.front();
    // Label_12 and Label_15 shorten the prefix to "Label_1"; INBOX and Label_12 shorten it to
    // nothing. The prefix stays a view into the first label, and comparing that label with itself
    // changes nothing.
    for (const auto& label : labels)
        common = common.substr(
            0, static_cast<std::size_t>(
                   std::mismatch(common.begin(), common.end(), label.begin(), label.end()).first -
                   common.begin()));
    std::vector<LabelledMessage> out;
    // The SQL condition only narrows the rows. With "Label_1" as the common prefix a list holding
    // just Label_19 also gets through, so the matcher has to decide.
    BRINDLET_TRY(query(conn, "SELECT thread_id, labels FROM messages WHERE instr(labels, ?1) > 0",
                       {std::string(common)}, [&](const Statement& row) -> Status {
                           // The test runs on the column before read_labelled, so a row that does
                           // not match costs no pair of strings and cannot fail the read.
                           if (!matcher.any(row.column_view(1)))
                               return {};
                           BRINDLET_TRY_ASSIGN(auto pair, read_labelled(row));
                           out.push_back(std::move(pair));
                           return {};
                       }));
    return out;
}

// A noted thread without any stored message gives no rows, since the join needs both sides.
Result<std::vector<std::pair<std::string, std::string>>> noted_thread_labels(Connection& conn) {
    return collect_all<LabelledMessage>(
        conn,
        // CROSS JOIN keeps the short list outside: without statistics SQLite would walk
        // every message instead.
        fmt::format("SELECT m.thread_id, m.labels FROM {} p CROSS JOIN messages m ON "
                    "m.thread_id = p.thread_id",
                    kAssignLogTable),
        {}, read_labelled);
}

Result<std::vector<std::pair<std::string, std::string>>>
messages_holding_any_literal(Db& db, const std::vector<std::string>& labels) {
    if (labels.empty())
        return std::vector<LabelledMessage>{};
    // EXISTS instead of a join keeps one row per message, even when its list holds several of the
    // labels.
    auto sql = fmt::format("SELECT thread_id, labels FROM messages WHERE EXISTS (SELECT 1 FROM "
                           "json_each(?1) WHERE {})",
                           holds_bound_label_sql("value"));
    return db.with_reader([&](Connection& conn) {
        return collect_all<LabelledMessage>(conn, sql, {json_texts(labels)}, read_labelled);
    });
}

Result<std::vector<std::pair<std::string, std::int64_t>>> ids_with_label(Connection& conn,
                                                                         const std::string& label) {
    using Pair = std::pair<std::string, std::int64_t>;
    // The statement has no ORDER BY, so callers that need the pairs by date must sort them.
    auto sql =
        fmt::format("SELECT id, internal_date FROM messages WHERE {}", holds_bound_label_sql("?1"));
    return collect_all<Pair>(conn, sql, {label}, [](const Statement& row) -> Result<Pair> {
        BRINDLET_TRY_ASSIGN(auto id, read_text(row, 0));
        BRINDLET_TRY_ASSIGN(auto date, read_int(row, 1));
        return Pair{std::move(id), date};
    });
}

Result<std::vector<std::pair<std::string, std::int64_t>>> ids_with_label(Db& db,
                                                                         const std::string& label) {
    return db.with_writer([&](Connection& conn) { return ids_with_label(conn, label); });
}

// Works in two steps: one grouped query collects the label texts by thread, then add_user_labels
// merges them into the rows. Nothing in rows changes until the query has finished.
void thread_user_labels(Connection& conn, std::vector<records::ThreadRow>& rows) {
    if (rows.empty())
        return;
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows)
        ids.push_back(row.thread_id);
    // One statement for the page: each thread's messages come in idx_thread_meta's order, as
    // they would one thread at a time.
    std::unordered_map<std::string, std::string> joined;
    // The lambda is called on the spot. It gives the TRY macros a Status to return from inside a
    // function that itself returns nothing.
    auto read = [&]() -> Status {
        // Kept on the connection: every page asks it.
        BRINDLET_TRY_ASSIGN(auto stmt,
                            Statement::cached(conn, "SELECT thread_id, group_concat(labels, ',') "
                                                    "FROM messages WHERE thread_id IN (SELECT "
                                                    "value FROM json_each(?1)) AND instr(labels, "
                                                    "'Label_') > 0 GROUP BY thread_id"));
        // Binding the ids as one JSON array keeps the SQL text the same for every page size, so
        // the cached statement fits them all.
        BRINDLET_TRY(stmt.bind_text(1, json_texts(ids)));
        for (;;) {
            BRINDLET_TRY_ASSIGN(auto has_row, stmt.step());
            if (!has_row)
                return {};
            // GROUP BY yields one row per thread, so emplace never meets a key that is already
            // there.
            joined.emplace(stmt.column_text(0), stmt.column_text(1));
        }
    }();
    if (!read) {
        // The page still shows, with each row's own labels.
        applog::log_line("ERROR", fmt::format("DB user labels of a page: {}", read.error()));
        // joined may be partly filled at this point; leaving before the merge keeps the page
        // uniform instead of completing some rows and not others.
        return;
    }
    // Threads with no "Label_" message are absent from the map, and their rows keep the text they
    // came with.
    for (auto& row : rows)
        if (auto found = joined.find(row.thread_id); found != joined.end())
            add_user_labels(row, found->second);
}

// A row with "INBOX,Label_2" and thread labels "SENT,Label_2,Label_7,Label_7" ends with
// "INBOX,Label_2,Label_7". The row's own labels stay in front, and system labels of other messages
// such as SENT are not taken over.
void add_user_labels(records::ThreadRow& row, std::string_view thread_labels) {
    auto labels = split_labels(row.labels);
    // The split vector lives until the loop ends, so its strings can be moved out. contains also
    // sees what was just appended, which drops repeats within thread_labels.
    for (auto& label : split_labels(thread_labels))
        if (label.starts_with("Label_") && !contains(labels, label))
            labels.push_back(std::move(label));
    row.labels = join_labels(labels);
}

void thread_user_labels(Db& db, std::vector<records::ThreadRow>& rows) {
    db.with_reader([&](Connection& conn) { thread_user_labels(conn, rows); });
}

Result<std::vector<std::string>> thread_message_ids(Db& db, const std::string& thread_id) {
    return db.with_writer([&](Connection& conn) { return thread_ids_on(conn, thread_id); });
}

// A provisional row and its fetched copy can carry the same header. LIMIT 1 without an order then
// takes whichever row SQLite meets first.
std::optional<std::string> thread_id_for_message_id(Connection& conn, const std::string& header) {
    return first_text(conn, "SELECT thread_id FROM messages WHERE message_id_header = ?1 LIMIT 1",
                      {header});
}

std::optional<std::string> thread_id_for_message_id(Db& db, const std::string& header) {
    return db.with_writer([&](Connection& conn) { return thread_id_for_message_id(conn, header); });
}

namespace {

// False when no provisional row carries the Message-ID.
Result<bool> rekey_on(Connection& conn, const std::string& header, const std::string& server_id) {
    // An empty header identifies no message: it would match any provisional row stored without one
    // and give that row a foreign id.
    if (header.empty())
        return false;
    // The fetched copy may carry the same Message-ID, so the 'p:' test is what singles out the
    // local row.
    auto provisional = first_text(
        conn,
        "SELECT id FROM messages WHERE message_id_header = ?1 AND substr(id, 1, 2) = 'p:' LIMIT 1",
        {header});
    if (!provisional)
        return false;
    BRINDLET_TRY(take_server_id(conn, *provisional, server_id));
    return true;
}

} // namespace

bool rekey_local_message(Connection& conn, const std::string& header,
                         const std::string& server_id) {
    // A failed statement and a missing provisional row both read as false here. Ending the
    // transaction is left to the caller.
    auto rekeyed = rekey_on(conn, header, server_id);
    return rekeyed.ok() && *rekeyed;
}

bool rekey_local_message(Db& db, const std::string& header, const std::string& server_id) {
    return db.with_writer([&](Connection& conn) {
        bool rekeyed = false;
        auto done = in_transaction(conn, [&]() -> Status {
            BRINDLET_TRY_ASSIGN(rekeyed, rekey_on(conn, header, server_id));
            return {};
        });
        // rekeyed is set before the transaction ends, so it can be true although the commit failed
        // and the change was undone; done has to be asked as well.
        return done.ok() && rekeyed;
    });
}

// labels is the comma-joined text, not a single label, and replaces the stored list whole.
Status rekey_message(Db& db, const std::string& old_id, const std::string& new_id,
                     const std::string& labels) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn, "UPDATE messages SET id = ?2, labels = ?3 WHERE id = ?1",
                    {old_id, new_id, labels});
    });
}

// SQLite's substr counts characters, so the length is passed in scalars: "é:" is two characters
// but three bytes, and a byte count would compare one character too many. Unlike LIKE, the
// comparison is case-sensitive and takes % and _ literally. An empty prefix equals the empty start
// of every id and so selects all rows.
Status delete_messages_by_prefix(Connection& conn, const std::string& prefix) {
    return exec(conn, "DELETE FROM messages WHERE substr(id, 1, ?2) = ?1",
                {prefix, text::scalar_length(prefix)});
}

Status delete_messages_by_prefix(Db& db, const std::string& prefix) {
    return db.with_writer(
        [&](Connection& conn) { return delete_messages_by_prefix(conn, prefix); });
}

// Selects by the same prefix test as delete_messages_by_prefix, so it lists what that call would
// delete. The order is not fixed.
Result<std::vector<std::pair<std::string, std::string>>>
messages_by_prefix(Db& db, const std::string& prefix) {
    using Pair = std::pair<std::string, std::string>;
    return db.with_writer([&](Connection& conn) {
        return collect_all<Pair>(
            conn, "SELECT id, labels FROM messages WHERE substr(id, 1, ?2) = ?1",
            {prefix, text::scalar_length(prefix)}, [](const Statement& row) -> Result<Pair> {
                BRINDLET_TRY_ASSIGN(auto id, read_text(row, 0));
                BRINDLET_TRY_ASSIGN(auto labels, read_text(row, 1));
                return Pair{std::move(id), std::move(labels)};
            });
    });
}

Status set_thread_snooze(Db& db, const std::string& thread_id, std::int64_t until) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn, "UPDATE messages SET snooze_until = ?2 WHERE thread_id = ?1",
                    {thread_id, until});
    });
}

// Overwrites the category of each message in the thread, so stored_thread_category finds this
// value whichever message is newest. An empty text counts as no category there.
Status update_thread_category(Db& db, const std::string& thread_id, const std::string& category) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn, "UPDATE messages SET category = ?2 WHERE thread_id = ?1",
                    {thread_id, category});
    });
}

// Changes only messages now marked 'reply'; others in the thread keep their category, and a second
// call finds nothing to do.
Status reply_to_people(Db& db, const std::string& thread_id) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn,
                    "UPDATE messages SET category = 'people' WHERE thread_id = ?1 AND category = "
                    "'reply'",
                    {thread_id});
    });
}

namespace {

// One thread's newest stored category; both reads below share it so that a tie between
// equally dated messages is broken the same way.
constexpr std::string_view kThreadCategorySql =
    "SELECT category FROM messages WHERE thread_id = {} AND category IS NOT NULL AND category != "
    "'' ORDER BY internal_date DESC LIMIT 1";

} // namespace

// Messages without a category are passed over: if the newest is still NULL and the one before it
// says 'people', the answer is 'people'.
std::optional<std::string> stored_thread_category(Db& db, const std::string& thread_id) {
    return db.with_reader([&](Connection& conn) {
        return first_text(conn, fmt::format(kThreadCategorySql, "?1"), {thread_id});
    });
}

// Runs the shared category query once for each element of the JSON array. The query's status is
// dropped, so after a failure the caller gets the pairs read up to then, perhaps none.
std::vector<std::pair<std::string, std::string>>
stored_thread_categories(Db& db, const std::vector<std::string>& thread_ids) {
    // A thread without one reads NULL, which read_text refuses.
    auto sql = fmt::format("SELECT t.value, ({}) FROM json_each(?1) t",
                           fmt::format(kThreadCategorySql, "t.value"));
    return db.with_reader([&](Connection& conn) {
        std::vector<std::pair<std::string, std::string>> out;
        (void)query(conn, sql, {json_texts(thread_ids)}, [&](const Statement& row) -> Status {
            auto thread = read_text(row, 0);
            auto category = read_text(row, 1);
            if (thread && category)
                out.emplace_back(std::move(*thread), std::move(*category));
            // Success is returned for a skipped thread too, because a failure would end the query
            // and lose the threads after it.
            return {};
        });
        return out;
    });
}

} // namespace brindlet::db
