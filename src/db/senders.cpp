/*
 * Stores rules per sender and draws statistics about senders from the stored messages. Rules are
 * keyed by what text::sender_address makes of the input, and the single and batch lookups must
 * share that key with the writer. The message queries find an address as a substring of the
 * lower-cased From value, which can also hit a longer address containing it; only
 * sender_thread_rows compares exactly afterwards. Batch lookups pass their whole list as one JSON
 * array parameter, so the SQL text does not depend on the list's length.
 */
#include "db/senders.h"

#include "db/rows.h"
#include "util/address.h"
#include "util/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

namespace brindlet::db {

std::optional<std::string> get_sender_rule(Db& db, std::string_view sender,
                                           const std::string& kind) {
    // This must stay the same normalisation as in set_sender_rule and get_sender_rules, or stored
    // rules would no longer be found.
    auto key = text::sender_address(sender);
    return db.with_writer([&](Connection& conn) {
        return first_text(conn, "SELECT value FROM sender_rules WHERE sender = ?1 AND kind = ?2",
                          {key, kind});
    });
}

Status set_sender_rule(Db& db, std::string_view sender, const std::string& kind,
                       const std::string& value) {
    auto key = text::sender_address(sender);
    return db.with_writer([&](Connection& conn) {
        // A second rule of the same kind for a sender overwrites the value; rules of other kinds
        // stay.
        return exec(conn,
                    "INSERT INTO sender_rules (sender, kind, value) VALUES (?1, ?2, ?3) ON "
                    "CONFLICT(sender, kind) DO UPDATE SET value = excluded.value",
                    {key, kind, value});
    });
}

Result<std::vector<std::string>> sender_thread_rows(Db& db, std::string_view sender,
                                                    bool inbox_only) {
    auto address = text::to_lower(text::trim(sender));
    // Without an @ the text cannot be an address, and a bare word would match many From values.
    // The answer is an empty list, not an error.
    if (address.find('@') == std::string::npos)
        return std::vector<std::string>{};
    using Row = std::pair<std::string, std::string>;
    BRINDLET_TRY_ASSIGN(auto rows, db.with_writer([&](Connection& conn) {
        // The commas around labels make the test match whole labels: INBOX,TRASHY becomes
        // ,INBOX,TRASHY, and does not contain ,TRASH, so the row stays. With ?2 at 0 the inbox
        // test is switched off. LIMIT counts substring matches, before the exact comparison below.
        return collect_all<Row>(
            conn,
            "SELECT thread_id, from_addr FROM messages WHERE instr(lower(from_addr), ?1) > 0 AND "
            "instr(',' || labels || ',', ',TRASH,') = 0 AND (?2 = 0 OR instr(',' || labels || "
            "',', ',INBOX,') > 0) ORDER BY internal_date DESC LIMIT 5000",
            {address, inbox_only ? 1 : 0}, [](const Statement& row) -> Result<Row> {
                BRINDLET_TRY_ASSIGN(auto thread, read_text(row, 0));
                BRINDLET_TRY_ASSIGN(auto from, read_text(row, 1));
                return Row{std::move(thread), std::move(from)};
            });
    }));
    std::vector<std::string> threads;
    // The exact comparison drops rows where the address was only part of a longer one. Rows come
    // newest first and a thread is added at its first match, so threads are ordered by their
    // newest matching message.
    for (auto& [thread, from] : rows)
        if (text::sender_address(from) == address &&
            std::find(threads.begin(), threads.end(), thread) == threads.end())
            threads.push_back(std::move(thread));
    return threads;
}

std::optional<std::string> sender_usual_category(Db& db, const std::string& address) {
    return db.with_writer([&](Connection& conn) {
        // The address must already be lower case, since only the column is lowered here. The
        // largest group wins; the order between equal counts is not fixed.
        return first_text(conn,
                          "SELECT category FROM messages WHERE category IS NOT NULL AND category "
                          "!= 'reply' AND instr(lower(from_addr), ?1) > 0 GROUP BY category ORDER "
                          "BY COUNT(*) DESC LIMIT 1",
                          {address});
    });
}

Result<std::vector<FromCategoryCount>> from_category_counts(Db& db) {
    // Grouped by the stored value first, so lower() runs once per group, not per message.
    return db.with_reader([&](Connection& conn) {
        // Two From values that differ only in case are grouped apart and then lowered: counts of 3
        // and 2 arrive as two entries with the same from and category, which the caller has to add
        // up.
        return collect_all<FromCategoryCount>(
            conn,
            "SELECT lower(from_addr), category, n FROM (SELECT from_addr, category, COUNT(*) AS n "
            "FROM messages WHERE category IS NOT NULL AND category != 'reply' GROUP BY "
            "from_addr, category)",
            {}, [](const Statement& row) -> Result<FromCategoryCount> {
                RowReader read(row);
                FromCategoryCount group{read.text(0), read.text(1), read.integer(2)};
                // The members are filled in the order of the SELECT list, lowered From, category,
                // count; a change to one needs the same change to the other.
                return std::move(read).result(std::move(group));
            });
    });
}

Result<std::vector<FromCategoryCount>>
address_category_counts(Db& db, const std::vector<std::string>& addresses) {
    // The index finds the rows whose From may hold the address; sender_usual_category's own
    // conditions then decide.
    auto sql = fmt::format(
        "SELECT a.value, m.category, COUNT(*) FROM json_each(?1) a CROSS JOIN msg_fts_senders f "
        "CROSS JOIN messages m WHERE f.msg_fts_senders MATCH {} AND m.rowid = f.rowid AND "
        "m.category IS NOT NULL AND m.category != 'reply' AND instr(lower(m.from_addr), a.value) "
        "> 0 GROUP BY a.value, m.category",
        trigram_phrase_sql("a.value"));
    // SQLite keeps the written order for CROSS JOIN, so each address drives one index lookup and
    // the messages are then fetched by rowid. A trigram index finds nothing for texts under three
    // characters. An address listed twice would be counted twice, because both copies fall into
    // one group, so pass each once. Addresses without a match give no entry.
    return db.with_reader([&](Connection& conn) {
        return collect_all<FromCategoryCount>(
            conn, sql, {json_texts(addresses)},
            [](const Statement& row) -> Result<FromCategoryCount> {
                RowReader read(row);
                FromCategoryCount group{read.text(0), read.text(1), read.integer(2)};
                return std::move(read).result(std::move(group));
            });
    });
}

Result<std::vector<std::pair<std::string, std::string>>>
get_sender_rules(Db& db, const std::vector<std::string>& senders, const std::string& kind) {
    std::vector<std::string> keys;
    for (const auto& sender : senders)
        keys.push_back(text::sender_address(sender));
    using Pair = std::pair<std::string, std::string>;
    return db.with_reader([&](Connection& conn) {
        // Several senders can reduce to the same key; DISTINCT keeps them from returning the same
        // rule twice. Senders without a rule are simply absent, and the result has no fixed order.
        return collect_all<Pair>(
            conn,
            "SELECT r.sender, r.value FROM (SELECT DISTINCT value FROM json_each(?1)) k JOIN "
            "sender_rules r ON r.sender = k.value AND r.kind = ?2",
            {json_texts(keys), kind}, [](const Statement& row) -> Result<Pair> {
                BRINDLET_TRY_ASSIGN(auto sender, read_text(row, 0));
                BRINDLET_TRY_ASSIGN(auto value, read_text(row, 1));
                return Pair{std::move(sender), std::move(value)};
            });
    });
}

std::optional<std::int64_t> sender_project_counts(Db& db, const std::string& pattern,
                                                  std::int64_t minimum) {
    using Pair = std::pair<std::int64_t, std::int64_t>;
    auto pairs = db.with_writer([&](Connection& conn) {
        // The join yields one row per message, so DISTINCT is what counts a thread with four
        // messages once. Only rows with manual = 1 and a positive project id take part.
        return collect_skipping<Pair>(
            conn,
            "SELECT tp.project_id, COUNT(DISTINCT tp.thread_id) FROM thread_project tp JOIN "
            "messages m ON m.thread_id = tp.thread_id WHERE tp.manual = 1 AND tp.project_id > 0 "
            "AND instr(lower(m.from_addr), ?1) > 0 GROUP BY tp.project_id",
            {pattern}, [](const Statement& row) -> Result<Pair> {
                BRINDLET_TRY_ASSIGN(auto id, read_int(row, 0));
                BRINDLET_TRY_ASSIGN(auto count, read_int(row, 1));
                return Pair{id, count};
            });
    });
    // Two projects mean no clear answer, however uneven: 5 threads in one and 1 in another give
    // none. A single project with 2 threads gives none too when minimum is 3. A failed query ends
    // here as well.
    if (!pairs || pairs->size() != 1 || pairs->front().second < minimum)
        return std::nullopt;
    return pairs->front().first;
}

} // namespace brindlet::db
