// Every writing operation of the store, with a failure at each prepare, each step and each row
// write it reaches: the call reports the store's failure text, the writer is left outside a
// transaction, and the committed state is the old one or the whole new one, never a part.
#include "db/cal_cache.h"
#include "db/db.h"
#include "db/invites.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/projects.h"
#include "db/scheduled.h"
#include "db/senders.h"
#include "db/settings.h"
#include "db/usage.h"
#include "support/db_fault/db_fault.h"
#include "unit/db/fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace brindlet::db::test {
namespace {

using testing::DbFault;
using testing::Fault;

// What a failed call hands back.
enum class Reports {
    text,    // a Status with the store's failure text
    flag,    // false
    nothing, // a failure is logged or documented as lost, never returned
};

// One row of the operation table. run must not depend on an earlier run, because the same Op is
// executed again after every reset. reports decides which checks a failed run gets in check_one.
struct Op {
    const char* name;
    std::function<Status(Db&)> run;
    Reports reports = Reports::text;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Op& op, std::ostream* out) {
    *out << op.name;
}

// Turns a bool result into a Status so it fits Op::run. The error text stays empty because there
// is none to pass on, so such operations carry Reports::flag and skip the text check.
Status flagged(bool done) {
    if (!done)
        return fail("");
    return {};
}

// Keeps only success or failure and drops the value. A take or claim that returns false therefore
// still counts as success here; the comparison of states is what notices that nothing changed.
template <class T> Status status_of(Result<T> result) {
    if (!result)
        return std::move(result).take_error();
    return {};
}

records::InviteRow invite(std::string message_id, std::string uid) {
    records::InviteRow row;
    row.message_id = std::move(message_id);
    row.uid = std::move(uid);
    row.method = "REQUEST";
    row.status = "needsAction";
    row.start_ms = 1000;
    row.end_ms = 2000;
    return row;
}

// Built once, on first use. Each name becomes part of a test name, so it has to be unique and hold
// only letters, digits and underscores. Each operation must also change the rows set up by
// StoreFaults, or WholeOrNothing stops at its check that old and new state differ.
const std::vector<Op>& operations() {
    static const std::vector<Op> ops = {
        {"upsert_message_new",
         [](Db& db) {
             return upsert_message(db, make_message({"m9", "t2", "INBOX", 150, "new one"}));
         }},
        {"upsert_message_changed",
         [](Db& db) {
             // m1 is already stored, so this takes the path for an existing message, while m9
             // above is a new one.
             return upsert_message(db, make_message({"m1", "t1", "INBOX", 100, "changed"}));
         }},
        {"delete_message",
         [](Db& db) {
             return delete_message(db, "m2");
         }},
        {"set_message_labels",
         [](Db& db) {
             return set_message_labels(db, "m1", {"INBOX"});
         }},
        {"modify_message_labels",
         [](Db& db) {
             return modify_message_labels(db, "m1", {"STARRED"}, {"UNREAD"});
         }},
        {"modify_thread_labels",
         [](Db& db) {
             return modify_thread_labels(db, "t1", {"Label_2"}, {"INBOX"});
         }},
        {"remove_label_everywhere",
         [](Db& db) {
             return remove_label_everywhere(db, "Label_1");
         }},
        {"rekey_local_message",
         [](Db& db) { return flagged(rekey_local_message(db, "<x@ex.com>", "s5")); },
         Reports::flag},
        {"rekey_message",
         [](Db& db) {
             return rekey_message(db, "m4", "m4b", "INBOX,STARRED");
         }},
        {"delete_messages_by_prefix",
         [](Db& db) {
             return delete_messages_by_prefix(db, "p:");
         }},
        {"set_thread_snooze",
         [](Db& db) {
             return set_thread_snooze(db, "t1", 5000);
         }},
        {"update_thread_category",
         [](Db& db) {
             return update_thread_category(db, "t1", "people");
         }},
        {"reply_to_people",
         [](Db& db) {
             return reply_to_people(db, "t2");
         }},
        {"insert_project",
         [](Db& db) {
             return status_of(insert_project(db, "C", "Label_3"));
         }},
        {"rename_project",
         [](Db& db) {
             return rename_project(db, 1, " A2 ");
         }},
        {"set_project_gmail_label",
         [](Db& db) {
             return set_project_gmail_label(db, 1, "L9");
         }},
        {"delete_project",
         [](Db& db) {
             return delete_project(db, 1);
         }},
        {"replace_projects",
         [](Db& db) {
             // Covers three changes in one call: project 2 is renamed, the entry with id 0 is
             // inserted as new, and project 1 goes because the list lacks it. A fault between any
             // two of them must undo the rest.
             return replace_projects(db, {{2, "B2", "d", 0}, {0, "N", "", 0}}, true);
         }},
        {"assign_thread_project",
         [](Db& db) {
             return assign_thread_project(db, "t3", 2, true);
         }},
        {"upsert_invite",
         [](Db& db) {
             return upsert_invite(db, invite("m3", "u2"));
         }},
        {"sync_invite_status",
         [](Db& db) {
             // m1 is the message left out, so the row that changes is m2, the other invite with
             // uid u1.
             return sync_invite_status(db, "u1", "accepted", "m1");
         }},
        {"mark_invite_reminded",
         [](Db& db) {
             return mark_invite_reminded(db, "u1");
         }},
        {"delete_cal_event",
         [](Db& db) {
             return delete_cal_event(db, "e1");
         }},
        {"replace_cal_events",
         [](Db& db) {
             // Within the window 0 to 100, e1 is dropped, e2 gets a new end and e4 is added. e3
             // starts at 500, outside the window, and has to stay.
             return replace_cal_events(db, 0, 100, {{"e2", 30, 45, "E2"}, {"e4", 50, 60, "E4"}});
         }},
        {"save_cal_event",
         [](Db& db) {
             return save_cal_event(db, "e3", 500, 700, "E3b");
         }},
        {"insert_scheduled",
         [](Db& db) {
             return status_of(insert_scheduled(db, "send", 3000, "{}", "z"));
         }},
        {"take_scheduled",
         [](Db& db) {
             return status_of(take_scheduled(db, 1));
         }},
        {"delete_scheduled",
         [](Db& db) {
             return delete_scheduled(db, 2);
         }},
        {"claim_scheduled",
         [](Db& db) {
             return status_of(claim_scheduled(db, 1));
         }},
        {"park_scheduled",
         [](Db& db) {
             return park_scheduled(db, 1);
         }},
        {"cancel_scheduled_row",
         [](Db& db) {
             return status_of(cancel_scheduled_row(db, 2));
         }},
        {"save_thread_summary",
         [](Db& db) {
             return save_thread_summary(db, "t1", "m3", "new summary");
         }},
        {"db_set_setting_changed",
         [](Db& db) {
             return db_set_setting(db, "history_id", "6");
         }},
        {"db_set_setting_new",
         [](Db& db) {
             return db_set_setting(db, "theme", "dark");
         }},
        {"set_sender_rule",
         [](Db& db) {
             return set_sender_rule(db, "Bob <bob@ex.com>", "category", "people");
         }},
        {"insert_ai_usage",
         [](Db& db) {
             return insert_ai_usage(db, {"draft", "anthropic", "m", 7000, 3, 4, 0.5, false});
         }},
        {"flush_ai_usage",
         [](Db& db) {
             // The entry is queued inside run, so that every run has something to flush.
             // flush_ai_usage returns no result, which is why the lambda reports success whatever
             // happened and the operation is marked Reports::nothing.
             enqueue_ai_usage({"summary", "anthropic", "m", 8000, 1, 2, 0.1, true});
             flush_ai_usage(db);
             return Status{};
         },
         Reports::nothing},
        {"wipe_mail_tables",
         [](Db& db) {
             return wipe_mail_tables(db);
         }},
        {"wipe_database",
         [](Db& db) {
             return wipe_database(db);
         }},
    };
    return ops;
}

// The first line of got that want lacks, for a short failure message.
std::string first_difference(const std::string& got, const std::string& want) {
    // Finds the first differing character, then widens it to the whole line of got. For got
    // "a\nbc\n" and want "a\nbd\n" the difference is at 3, the line starts at 2 and the result is
    // "bc".
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    // The search starts one character before the difference, so when the difference is itself a
    // newline the line it ends is returned, not the next one.
    const auto start = got.rfind('\n', at == 0 ? 0 : at - 1);
    const auto from = start == std::string::npos ? 0 : start + 1;
    return got.substr(from, got.find('\n', from) - from);
}

// Holds a filled store and an in-memory copy of it taken once at construction. reset puts that
// copy back before each run, so every fault starts from identical rows, and state turns the
// database into text that can be compared.
class StoreFaults : public ::testing::TestWithParam<Op> {
protected:
    StoreFaults() {
        // Durability is not under test; the walk runs each operation many times.
        store.sql("PRAGMA synchronous = OFF");
        store.add({
            {"m1", "t1", "INBOX,UNREAD,Label_1", 100, "plan", "Alice <alice@ex.com>"},
            {"m2", "t1", "INBOX,Label_1", 110, "Re: plan", "bob@ex.com"},
            {"m3", "t1", "SENT", 120, "Re: plan", "me@ex.com"},
            {"m4", "t2", "INBOX", 130, "question", "carol@ex.com"},
            {"p:m5", "t3", "SENT", 140, "sent here", "me@ex.com"},
            {"s5", "t3", "SENT", 140, "sent here", "me@ex.com"},
        });
        // p:m5 and s5 get the same message id header because rekey_local_message looks a message
        // up by it. The other rows give the deleting, replacing and updating operations something
        // to work on.
        store.sql("UPDATE messages SET message_id_header = '<x@ex.com>' WHERE id IN ('p:m5', 's5');"
                  "UPDATE messages SET category = 'reply' WHERE thread_id = 't2';"
                  "INSERT INTO projects (id, name, position) VALUES (1, 'A', 0), (2, 'B', 1);"
                  "INSERT INTO thread_project VALUES ('t1', 1, 1), ('t2', 2, 0);"
                  "INSERT INTO cal_events VALUES ('e1', 10, 20, 'E1'), ('e2', 30, 40, 'E2'), "
                  "('e3', 500, 600, 'E3');"
                  "INSERT INTO scheduled (kind, run_at, payload) VALUES ('undo_send', 1, '{}'), "
                  "('snooze', 2, 't1');"
                  "INSERT INTO thread_summary VALUES ('t1', 'm2', 'old summary');"
                  "INSERT INTO settings VALUES ('history_id', '5');"
                  "INSERT INTO sender_rules (sender, kind, value) VALUES ('bob@ex.com', "
                  "'category', 'info');"
                  "INSERT INTO ai_usage (ts, feature, provider, model) VALUES (1, 'f', 'p', 'm');");
        // Two invites share the uid u1, so sync_invite_status has a second row to update when m1
        // is left out.
        EXPECT_TRUE(upsert_invite(db(), invite("m1", "u1")).ok());
        EXPECT_TRUE(upsert_invite(db(), invite("m2", "u1")).ok());
        // Keeps the connection's address beyond the callback, since arming faults, copying and
        // checking autocommit all need the raw writer. The store owns the connection, so the
        // pointer is good only as long as store lives.
        writer = db().with_writer([](Connection& conn) { return &conn; });
        EXPECT_EQ(sqlite3_open(":memory:", &pristine), SQLITE_OK);
        // Has to come last in the constructor: rows added later would be missing after the first
        // reset.
        copy(writer->handle(), pristine);
    }
    ~StoreFaults() override { sqlite3_close(pristine); }

    Db& db() { return store.db(); }

    // The rollback must come before the copy, because SQLite refuses to start a backup into a
    // database that has a transaction open.
    void reset() {
        // A fault may have left a transaction open; that was reported already.
        if (!sqlite3_get_autocommit(writer->handle()))
            sqlite3_exec(writer->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        copy(pristine, writer->handle());
        // The copy makes the writer read the schema again; read it now, so the walk counts the
        // operation's own prepares and steps only.
        EXPECT_TRUE(exec(*writer, "SELECT 1 FROM sqlite_master LIMIT 1").ok());
    }

    // Every stored row of every table (row ids and AUTOINCREMENT counters included) as the
    // reader sees it, and whether the full-text index agrees with the messages.
    std::string state() {
        std::string out;
        // Reads through the reader connection, so only committed rows show up and changes pending
        // on the writer do not. The full-text tables are filtered out of the list and checked
        // separately at the end.
        Status read = db().with_reader([&](Connection& conn) -> Status {
            std::vector<std::pair<std::string, bool>> tables;
            BRINDLET_TRY(query(conn,
                               "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND "
                               "type = 'table' AND name NOT LIKE 'msg_fts%' AND name NOT LIKE "
                               "'sqlite_schema' ORDER BY name",
                               [&](const Statement& row) {
                                   tables.emplace_back(row.column_text(0), row.column_int64(1));
                               }));
            for (const auto& [table, without_rowid] : tables) {
                // The table name is written even when the table has no rows, so a table that
                // disappears also changes the text.
                out += table + ":\n";
                // A table without row ids is read in its primary key's order.
                BRINDLET_TRY(query(
                    conn,
                    without_rowid ? "SELECT * FROM \"" + table + "\""
                                  : "SELECT rowid, * FROM \"" + table + "\" ORDER BY rowid",
                    [&](const Statement& row) {
                        // Each value is followed by a bar, so the assignment of t1 ends as
                        // "t1|1|1|". NULL is spelled out and so stays distinct from an empty
                        // string.
                        for (int col = 0; col < row.column_count(); ++col)
                            out += (row.column_is_null(col) ? "NULL" : row.column_text(col)) + "|";
                        out += "\n";
                    }));
            }
            return {};
        });
        // Errors go into the text instead of ending the test here, so they appear as a difference
        // in the comparison that called state.
        if (!read)
            out += "read failed: " + read.error();
        // The full-text module takes commands as inserts into the column named after the table, so
        // this check needs the writer and not the reader.
        if (auto fts = exec(*writer, "INSERT INTO msg_fts(msg_fts) VALUES ('integrity-check')");
            !fts)
            out += "full-text index: " + fts.error();
        return out;
    }

    // One failure at the nth point of the kind; checks the outcome against old and new.
    void check_one(const Op& op, Fault fault, int n, const std::string& old_state,
                   const std::string& new_state) {
        reset();
        // result and fired live outside the block because the fault object is gone by the time
        // they are checked. That scope also keeps the reads in state apart from the armed fault.
        Status result;
        bool fired = false;
        {
            DbFault armed(*writer, fault, n);
            result = op.run(db());
            fired = armed.fired();
        }
        SCOPED_TRACE(::testing::Message()
                     << op.name << ", " << fault_name(fault) << " #" << n
                     << (result ? ": reported success" : ": " + result.error()));
        // The nth point was counted in a run without a fault. If it is not reached now, the
        // operation took another path and this round proved nothing.
        EXPECT_TRUE(fired);
        EXPECT_TRUE(sqlite3_get_autocommit(writer->handle())) << "a transaction was left open";
        const std::string now = state();
        // An operation may get past a fault and report success, but then all of its change must be
        // there. Reports::nothing is excluded because its success says nothing about the write.
        if (result && op.reports != Reports::nothing) {
            EXPECT_TRUE(now == new_state) << "success reported, but not the whole new state: "
                                          << first_difference(now, new_state);
            return;
        }
        if (!result && op.reports == Reports::text) {
            EXPECT_TRUE(result.error().starts_with("DB klaida: "));
        }
        // A reported failure may still leave the whole new state, for instance when the fault
        // strikes after the commit. Only a mixture of the two is wrong.
        EXPECT_TRUE(now == old_state || now == new_state)
            << "a partial write: " << first_difference(now, old_state);
    }

    StoreTest store;
    Connection* writer = nullptr;
    sqlite3* pristine = nullptr;

private:
    // Copies the database with SQLite's backup interface, page by page, so row ids and
    // AUTOINCREMENT counters come back exactly. The ASSERT leaves only this function, not the test
    // that called it.
    static void copy(sqlite3* from, sqlite3* to) {
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        ASSERT_NE(backup, nullptr) << sqlite3_errmsg(to);
        // -1 asks for all pages in one step, so anything but SQLITE_DONE means the copy is
        // incomplete.
        EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
        EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
    }
};

// Runs the operation once without a fault to learn the old and new states, then for each kind of
// fault counts the points it passes and fails them one at a time.
TEST_P(StoreFaults, WholeOrNothing) {
    const Op& op = GetParam();
    // The old state is read after a reset, so it has been through the same copying as the state
    // before each faulted run.
    reset();
    const std::string old_state = state();
    const Status clean = op.run(db());
    ASSERT_TRUE(clean.ok()) << clean.error();
    const std::string new_state = state();
    // With equal states the check for "old or new" would accept everything.
    ASSERT_NE(new_state, old_state) << "the operation changed nothing to test";
    for (Fault fault : {Fault::deny_prepare, Fault::interrupt_step, Fault::abort_write}) {
        reset();
        int points = 0;
        {
            // Without a number the fault object only counts, so the operation must still succeed
            // here. The count has to be read before the block ends.
            DbFault counting(*writer, fault);
            ASSERT_TRUE(op.run(db()).ok());
            points = counting.seen();
        }
        // Every operation prepares and steps at least one statement, but it need not reach a row
        // write that abort_write can see, so zero is accepted for that kind alone.
        if (fault != Fault::abort_write) {
            EXPECT_GT(points, 0) << fault_name(fault);
        }
        // Points are numbered from 1. If counting saw 3 of them, the operation runs three more
        // times, failing at the first, the second and then the third.
        for (int n = 1; n <= points; ++n)
            check_one(op, fault, n, old_state, new_state);
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, StoreFaults, ::testing::ValuesIn(operations()),
                         [](const ::testing::TestParamInfo<Op>& op) {
                             // Replaces the default numeric suffix, so a failing case reads like
                             // Writes/StoreFaults.WholeOrNothing/delete_project.
                             return std::string(op.param.name);
                         });

} // namespace
} // namespace brindlet::db::test
