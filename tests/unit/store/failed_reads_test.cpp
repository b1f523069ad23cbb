// A failed read of a stored value is no missing value: each of these callers acted on "none"
// (wrote back a state missing every other folder, started the mailbox over with a full sync,
// answered defaults the page saves back, filed and swept mail without the user's rules).
#include "cmd/store_commands.h"
#include "db/settings.h"
#include "imap_acc/state.h"
#include "records/imap_state.h"
#include "rules/rules.h"
#include "support/db_fault/db_fault.h"
#include "sync/incremental.h"
#include "unit/store/store_env.h"
#include "util/http.h"
#include "util/runtime.h"

#include <functional>
#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

// The fixture adds nothing of its own. The databases and the scope helpers come from StoreEnv.
class FailedReads : public testing::StoreEnv {};

// Success turns into a text that cannot begin with the database error prefix, so a caller that
// swallows the failed read fails the check below and shows up as "<ok>" in its message.
template <class T> std::string error_of(const Result<T>& result) {
    return result ? std::string("<ok>") : result.error();
}

TEST_F(FailedReads, AnswerTheErrorAndLeaveTheStoredValue) {
    db::Db& db = *state->main_db;
    records::State stored;
    stored.names["inbox"] = "INBOX";
    stored.folders["inbox"] = {"INBOX", 7, 120};
    stored.folders["sent"] = {"Sent", 7, 40};
    set_main("imap_state", records::write(stored));
    set_main("mail_rules",
             R"([{"id":"r1","field":"from","value":"a","action":"folder","target":"2"}])");
    set_main("prefs", R"({"theme":"dark"})");
    set_main("history_id", "77");
    // The values as they stand before any fault. They are compared once after all the cases, so a
    // write by any of the callers shows up there.
    const std::vector<std::pair<std::string, std::string>> before = {
        {"imap_state", records::write(stored)},
        {"mail_rules", *db::db_get_setting(db, "mail_rules")},
        {"prefs", *db::db_get_setting(db, "prefs")},
        {"history_id", "77"}};

    ManualClock clock;
    Runtime runtime{RuntimeOptions{1, 2, &clock}};
    http::Client client;
    gmail::GmailApi api{"http://127.0.0.1:1", client, runtime}; // never reached
    // Differs from the stored state by one name, so the save is asked for a real change and has
    // something to write.
    records::State archive_added = stored;
    archive_added.names["archive"] = "Archive";

    // The callers return different result types. Reducing each to its error text lets them share
    // one table.
    struct Case {
        const char* what;
        std::function<std::string()> run;
    };
    const Case cases[] = {
        {"IMAP state read",
         [&] {
             return error_of(imap_acc::read_imap_state(db));
         }},
        {"IMAP state saved over the read",
         [&] {
             return error_of(imap_acc::save_imap_state(db, stored, archive_added));
         }},
        {"history id",
         [&] {
             return error_of(sync::incremental_sync(api, "t", "a@x.lt", db));
         }},
        {"preferences",
         [&] {
             return error_of(get_prefs(ctx()));
         }},
        {"mail rules",
         [&] {
             return error_of(rules::load_mail_rules(db));
         }},
    };
    // The pointer is carried out of the callback because the fault below has to be set on this
    // very connection while the callers run on their own.
    db::Connection* writer = nullptr;
    db.with_writer([&](db::Connection& conn) { return writer = &conn; });
    for (const Case& c : cases) {
        // The fault lives for one iteration. A new one is set for the next case, and none is left
        // for the final comparisons, which need working reads.
        testing::DbFault fault(*writer, testing::Fault::interrupt_step, 1);
        const std::string error = c.run();
        // Proves that the case really ran into the fault. Without it, an error from somewhere else
        // could be taken for the failed read.
        EXPECT_TRUE(fault.fired()) << c.what;
        EXPECT_TRUE(error.starts_with("DB klaida: ")) << c.what << ": " << error;
    }
    for (const auto& [key, value] : before)
        EXPECT_EQ(db::db_get_setting(db, key), value) << key;
}

} // namespace
} // namespace brindlet::cmd
