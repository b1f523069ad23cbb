/*
 * Moves messages between the messages table and MessageView records. Reads of messages run a
 * SELECT whose columns stand in message_from_row's order, and collect_messages passes the rows
 * through that mapper by position. Writes of a message end in the single upsert statement of a
 * Connection& overload; the Db& overloads wrap it in the writer or in a transaction. Message reads
 * use a reader connection, while the id checks run on the writer. Lists of ids travel as one JSON
 * bind that json_each unpacks.
 */
#include "db/messages.h"

#include "db/rows.h"
#include "log/log.h"

#include <fmt/format.h>

namespace brindlet::db {

// Columns are taken by position, 0 to 21, so a SELECT that reaches this mapper must keep the order
// of kMessageColumns, even where it puts a constant in a column's place. The first read that fails
// returns at once and the half-filled record is dropped.
Result<records::MessageView> message_from_row(const Statement& row) {
    records::MessageView m;
    struct TextField {
        int col;
        std::string* field;
    };
    // Indexes 11, 12 and 16 to 18 are absent here because they are integers, may be NULL or hold a
    // JSON list; they are read separately below.
    const TextField texts[] = {{0, &m.id},
                               {1, &m.thread_id},
                               {2, &m.from_addr},
                               {3, &m.reply_to},
                               {4, &m.to_addr},
                               {5, &m.cc},
                               {6, &m.subject},
                               {7, &m.date},
                               {8, &m.snippet},
                               {9, &m.body_text},
                               {10, &m.body_html},
                               {13, &m.labels},
                               {14, &m.message_id_header},
                               {15, &m.references},
                               {19, &m.reaction},
                               {20, &m.in_reply_to},
                               {21, &m.bulk}};
    for (const auto& [col, field] : texts) {
        BRINDLET_TRY_ASSIGN(auto text, read_text(row, col));
        *field = std::move(text);
    }
    BRINDLET_TRY_ASSIGN(auto date, read_int(row, 11));
    m.internal_date = date;
    BRINDLET_TRY_ASSIGN(auto unread, read_int(row, 12));
    m.is_unread = unread != 0;
    // NULL is accepted here and for category, unlike in the columns read with read_text.
    BRINDLET_TRY_ASSIGN(auto summary, read_opt_text(row, 16));
    m.summary = std::move(summary);
    BRINDLET_TRY_ASSIGN(auto attachments, read_text(row, 17));
    m.attachments = records::read_list_or_empty<records::Attachment>(attachments);
    BRINDLET_TRY_ASSIGN(auto category, read_opt_text(row, 18));
    m.category = std::move(category);
    return m;
}

Result<std::vector<records::MessageView>> collect_messages(Connection& conn, std::string_view sql,
                                                           Binds binds) {
    return collect_all<records::MessageView>(conn, sql, binds, message_from_row);
}

Status upsert_message(Db& db, const records::MessageView& m) {
    return db.with_writer([&](Connection& conn) { return upsert_message(conn, m); });
}

Status upsert_messages(Db& db, const std::vector<records::MessageView>& messages) {
    // An empty list succeeds without opening a transaction.
    if (messages.empty())
        return {};
    return db.write_transaction([&](Connection& conn) -> Status {
        // Passing the first failed upsert's status out of the callback is what undoes the rows
        // already written in this transaction.
        for (const auto& m : messages)
            BRINDLET_TRY(upsert_message(conn, m));
        return {};
    });
}

// A conflict updates the row in place, so columns the SET list omits survive. Values m holds for
// summary and category are not written, even for a new row. An incoming empty bulk keeps the
// stored one: stored 'a' with incoming '' stays 'a', while incoming 'b' replaces it.
Status upsert_message(Connection& conn, const records::MessageView& m) {
    auto attachments = records::write_list(m.attachments);
    constexpr std::string_view sql =
        "INSERT INTO messages (id, thread_id, from_addr, reply_to, to_addr, cc, subject, date, "
        "snippet, body_text, body_html, internal_date, is_unread, labels, message_id_header, refs, "
        "attachments, reaction, in_reply_to, bulk) VALUES "
        "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20) "
        "ON CONFLICT(id) DO UPDATE SET thread_id=excluded.thread_id, "
        "from_addr=excluded.from_addr, reply_to=excluded.reply_to, to_addr=excluded.to_addr, "
        "cc=excluded.cc, subject=excluded.subject, date=excluded.date, "
        "snippet=excluded.snippet, body_text=excluded.body_text, body_html=excluded.body_html, "
        "internal_date=excluded.internal_date, is_unread=excluded.is_unread, "
        "labels=excluded.labels, message_id_header=excluded.message_id_header, "
        "refs=excluded.refs, attachments=excluded.attachments, reaction=excluded.reaction, "
        "in_reply_to=excluded.in_reply_to, "
        "bulk=CASE WHEN excluded.bulk = '' THEN messages.bulk ELSE excluded.bulk END";
    // The values follow ?1 to ?20, with references going to the refs column. A new column has to
    // be added to the insert list, the placeholders, the SET list and these values together.
    return exec(conn, sql,
                {m.id,
                 m.thread_id,
                 m.from_addr,
                 m.reply_to,
                 m.to_addr,
                 m.cc,
                 m.subject,
                 m.date,
                 m.snippet,
                 m.body_text,
                 m.body_html,
                 m.internal_date,
                 m.is_unread ? 1 : 0,
                 m.labels,
                 m.message_id_header,
                 m.references,
                 attachments,
                 m.reaction,
                 m.in_reply_to,
                 m.bulk});
}

Status upsert_message(Connection& conn, const records::MessageView& m, const IndexTokens& tokens) {
    // The guard needs a name so that it lives until the upsert below has returned; an unnamed
    // temporary would end before the upsert ran.
    const IndexTokensInUse in_use(m, tokens);
    return upsert_message(conn, m);
}

Result<std::optional<records::MessageView>> get_message(Db& db, const std::string& id) {
    auto sql = fmt::format("SELECT {} FROM messages WHERE id = ?1", kMessageColumns);
    BRINDLET_TRY_ASSIGN(auto found, db.with_reader([&](Connection& conn) {
        return collect_messages(conn, sql, {id});
    }));
    // ON CONFLICT(id) in the upsert requires id to be unique, so at most one row comes back. An
    // absent id is a success without a value, distinct from a failed read.
    if (found.empty())
        return std::optional<records::MessageView>{};
    return std::optional<records::MessageView>(std::move(found.front()));
}

Result<std::vector<records::MessageView>> get_messages(Db& db, const std::vector<std::string>& ids,
                                                       std::string_view columns) {
    // One bind carries the whole list, so its length neither changes the SQL nor meets SQLite's
    // limit on bound parameters. A repeated id still yields its row once.
    auto sql = fmt::format("SELECT {} FROM messages WHERE id IN (SELECT value FROM json_each(?1))",
                           columns);
    return db.with_reader(
        [&](Connection& conn) { return collect_messages(conn, sql, {json_texts(ids)}); });
}

bool message_exists(Db& db, const std::string& id) {
    return db.with_writer([&](Connection& conn) {
        // A failed query also answers false, so false does not prove that the id is absent.
        return exists(conn, "SELECT 1 FROM messages WHERE id = ?1", {id}).value_or(false);
    });
}

std::set<std::string> stored_message_ids(Db& db, const std::vector<std::string>& ids) {
    std::set<std::string> stored;
    auto read = db.with_writer([&](Connection& conn) {
        // Ids go into the set while the statement steps, so a failure midway can leave part of the
        // answer behind.
        return query(conn, "SELECT id FROM messages WHERE id IN (SELECT value FROM json_each(?1))",
                     {json_texts(ids)},
                     [&](const Statement& row) { stored.insert(row.column_text(0)); });
    });
    if (read)
        return stored;
    applog::log_line("WARN", fmt::format("stored ids: {}; asking one by one", read.error()));
    // Drops that partial answer, so the fallback's result rests on its own lookups alone.
    stored.clear();
    for (const auto& id : ids)
        if (message_exists(db, id))
            stored.insert(id);
    return stored;
}

Status delete_message(Connection& conn, const std::string& id) {
    return exec(conn, "DELETE FROM messages WHERE id = ?1", {id});
}

Status delete_message(Db& db, const std::string& id) {
    return db.with_writer([&](Connection& conn) { return delete_message(conn, id); });
}

Result<std::vector<records::MessageView>> thread_messages(Db& db, const std::string& thread_id) {
    // Messages with the same internal_date come in no set order, and a thread id without messages
    // gives an empty list, not an error.
    auto sql = fmt::format(
        "SELECT {} FROM messages WHERE thread_id = ?1 ORDER BY internal_date ASC", kMessageColumns);
    return db.with_reader(
        [&](Connection& conn) { return collect_messages(conn, sql, {thread_id}); });
}

} // namespace brindlet::db
