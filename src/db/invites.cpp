/*
 * Stores calendar invites, one row per message, and answers which of them share a uid, are due for
 * a reminder or have yet to be read from a message. Full rows are written and read through one
 * column list, whose order ties the SQL to invite_from_row. The reads here also run on the writer
 * connection. Status updates skip rows that are already cancelled, though upsert_invite replaces a
 * row whatever its status.
 */
#include "db/invites.h"

#include "db/rows.h"

#include <fmt/format.h>

namespace brindlet::db {

namespace {

// The order is fixed in two more places: the column numbers in invite_from_row, counted from 0,
// and the values bound in upsert_invite, counted from ?1. A new column belongs at the end, with
// all three changed together.
constexpr std::string_view kInviteColumns =
    "message_id, uid, method, summary, location, organizer, start_ms, end_ms, all_day, status, "
    "gcal_id, imported, error, ics, internal_date, reminded";

Result<records::InviteRow> invite_from_row(const Statement& row) {
    records::InviteRow out;
    struct TextField {
        int col;
        std::string* field;
    };
    const TextField texts[] = {{0, &out.message_id}, {1, &out.uid},      {2, &out.method},
                               {3, &out.summary},    {4, &out.location}, {5, &out.organizer},
                               {9, &out.status},     {10, &out.gcal_id}, {12, &out.error},
                               {13, &out.ics}};
    for (const auto& [col, field] : texts) {
        BRINDLET_TRY_ASSIGN(auto text, read_text(row, col));
        *field = std::move(text);
    }
    struct IntField {
        int col;
        std::int64_t* field;
    };
    // These flags are stored as integers, so they are read into locals first and any value but 0
    // becomes true.
    std::int64_t all_day = 0, imported = 0, reminded = 0;
    const IntField ints[] = {{6, &out.start_ms}, {7, &out.end_ms},         {8, &all_day},
                             {11, &imported},    {14, &out.internal_date}, {15, &reminded}};
    for (const auto& [col, field] : ints) {
        BRINDLET_TRY_ASSIGN(auto value, read_int(row, col));
        *field = value;
    }
    out.all_day = all_day != 0;
    out.imported = imported != 0;
    out.reminded = reminded != 0;
    return out;
}

// The result has no place for an error, so a caller sees only a row or none.
std::optional<records::InviteRow> first_invite(Db& db, const std::string& sql, Binds binds) {
    return db.with_writer([&](Connection& conn) {
        return first_or(conn, sql, binds, std::optional<records::InviteRow>{},
                        [](const Statement& row) -> Result<std::optional<records::InviteRow>> {
                            BRINDLET_TRY_ASSIGN(auto invite, invite_from_row(row));
                            return std::optional<records::InviteRow>(std::move(invite));
                        });
    });
}

} // namespace

Status upsert_invite(Db& db, const records::InviteRow& i) {
    // REPLACE swaps the whole row, so status, gcal_id and reminded also take the values in i; a
    // caller that wants to keep the stored ones has to read them first.
    auto sql = fmt::format("INSERT OR REPLACE INTO invites ({}) VALUES "
                           "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)",
                           kInviteColumns);
    return db.with_writer([&](Connection& conn) {
        return exec(conn, sql,
                    {i.message_id, i.uid, i.method, i.summary, i.location, i.organizer, i.start_ms,
                     i.end_ms, i.all_day ? 1 : 0, i.status, i.gcal_id, i.imported ? 1 : 0, i.error,
                     i.ics, i.internal_date, i.reminded ? 1 : 0});
    });
}

std::optional<records::InviteRow> get_invite(Db& db, const std::string& message_id) {
    return first_invite(db,
                        fmt::format("SELECT {} FROM invites WHERE message_id = ?1", kInviteColumns),
                        {message_id});
}

std::optional<records::InviteRow> other_invite_for_uid(Db& db, const std::string& uid,
                                                       const std::string& message_id) {
    // Of several other messages with this uid, the newest that is not a CANCEL wins.
    return first_invite(db,
                        fmt::format("SELECT {} FROM invites WHERE uid = ?1 AND message_id != ?2 "
                                    "AND method != 'CANCEL' ORDER BY internal_date DESC LIMIT 1",
                                    kInviteColumns),
                        {uid, message_id});
}

Result<std::vector<records::InviteRow>> other_invites_for_uid(Db& db, const std::string& uid,
                                                              const std::string& message_id) {
    const auto sql = fmt::format("SELECT {} FROM invites WHERE uid = ?1 AND message_id != ?2 AND "
                                 "method != 'CANCEL' ORDER BY internal_date DESC",
                                 kInviteColumns);
    return db.with_writer([&](Connection& conn) {
        return collect_all<records::InviteRow>(conn, sql, {uid, message_id}, invite_from_row);
    });
}

Status set_invite_status(Db& db, const std::string& message_id, const std::string& status) {
    return db.with_writer([&](Connection& conn) {
        // A cancelled invite stays cancelled, so an answer that arrives late cannot bring it back.
        return exec(conn,
                    "UPDATE invites SET status = ?2 WHERE message_id = ?1 AND status NOT IN "
                    "('cancelled')",
                    {message_id, status});
    });
}

Status sync_invite_status(Db& db, const std::string& uid, const std::string& status,
                          const std::string& message_id) {
    return db.with_writer([&](Connection& conn) {
        // Carries an answer to the other messages about the same event; the row of message_id
        // itself is left out.
        return exec(conn,
                    "UPDATE invites SET status = ?2 WHERE uid = ?1 AND message_id != ?3 AND status "
                    "NOT IN ('cancelled')",
                    {uid, status, message_id});
    });
}

Result<std::vector<records::InviteRow>> due_invite_reminders(Db& db, std::int64_t now,
                                                             std::int64_t lead) {
    // All times are in milliseconds. With start_ms 1000000 and a lead of 600000, an invite is due
    // from now = 400000 until just before 1300000, so a reminder can still come up to five minutes
    // after the start. Declined and cancelled invites are not among the statuses taken.
    auto sql =
        fmt::format("SELECT {} FROM invites WHERE reminded = 0 AND all_day = 0 AND method IN "
                    "('REQUEST', 'PUBLISH') AND status IN ('needsAction', 'accepted', "
                    "'tentative') AND start_ms - ?2 <= ?1 AND start_ms > ?1 - 300000 ORDER "
                    "BY internal_date DESC",
                    kInviteColumns);
    return db.with_writer([&](Connection& conn) {
        return collect_skipping<records::InviteRow>(conn, sql, {now, lead}, invite_from_row);
    });
}

Status mark_invite_reminded(Db& db, const std::string& uid) {
    return db.with_writer([&](Connection& conn) {
        // Marks by uid, since several messages can describe one event and each would otherwise be
        // due by itself.
        return exec(conn, "UPDATE invites SET reminded = 1 WHERE uid = ?1", {uid});
    });
}

Result<std::vector<std::string>> invite_candidate_ids(Db& db, std::int64_t since,
                                                      std::int64_t limit) {
    return db.with_writer([&](Connection& conn) {
        // The label list is wrapped in commas so only a whole element matches: ',INBOX,SENT,'
        // holds ',SENT,' but ',SENTINEL,' does not. The quote after .ics ties the match to the end
        // of a quoted value. A message leaves the candidates once invites has a row for it, so
        // repeated calls with a limit move on from the oldest.
        return collect_skipping<std::string>(
            conn,
            "SELECT id FROM messages WHERE internal_date >= ?1 AND (attachments LIKE "
            "'%text/calendar%' OR attachments LIKE '%application/ics%' OR lower(attachments) LIKE "
            "'%.ics\"%') AND instr(',' || labels || ',', ',SENT,') = 0 AND instr(',' || labels || "
            "',', ',TRASH,') = 0 AND instr(',' || labels || ',', ',SPAM,') = 0 AND id NOT IN "
            "(SELECT message_id FROM invites) ORDER BY internal_date ASC LIMIT ?2",
            {since, limit}, [](const Statement& row) { return read_text(row, 0); });
    });
}

} // namespace brindlet::db
