/*
 * Exercises the settings, preferences and cache commands on real database files and a secret
 * store, both supplied by StoreEnv. save_settings spreads one input over the secret store, the
 * main database and, for another active mailbox, that mailbox's own file; get_settings gathers
 * them into one view. The tests therefore read stored rows directly as well as through the view.
 * Several inject failures to pin the order of the writes and what survives when one of them fails.
 */
#include "accounts/settings.h"
#include "cmd/store_commands.h"
#include "db/settings.h"
#include "support/db_fault/db_fault.h"
#include "unit/store/store_env.h"

#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

using testing::read_file;

// Fills just the fields that input must have and leaves the optional ones unset. The blanks around
// the values let a test see which ones are trimmed on saving.
records::SettingsInput required_only() {
    records::SettingsInput in;
    in.google_client_id = "  gid  ";
    in.ai_provider = " openai ";
    in.model = " gpt ";
    in.user_name = " Jonas ";
    in.signature = " -- J ";
    in.summary_lang = " anglų ";
    return in;
}

class Commands : public testing::StoreEnv {
protected:
    // The marker keeps a missing row apart from a row that holds an empty string, a difference
    // several tests depend on.
    std::string main_setting(std::string_view name) {
        return db::db_get_setting(*state->main_db, name).value_or("<absent>");
    }
};

TEST_F(Commands, FreshSettingsView) {
    // The whole text is compared, so a new field, another order or a changed default has to be
    // repeated here.
    EXPECT_EQ(records::write(get_settings(ctx(), *secret_store)),
              R"({"google_client_id":"","has_google_secret":false,"builtin_google":false,)"
              R"("ms_client_id":"","builtin_ms":false,"has_anthropic_key":false,)"
              R"("has_openai_key":false,"has_gemini_key":false,"has_custom_key":false,)"
              R"("custom_base_url":"","ai_provider":"api","model":"claude-haiku-5-5",)"
              R"("user_name":"","signature":"","summary_lang":"lietuvių","account_email":"",)"
              R"("templates":[],"signatures":[],"style_guide":"","auto_categorize":true,)"
              R"("signature_html":"","sig_default":""})");
}

TEST_F(Commands, SaveStoresTrimmedValuesAndNeverShowsSecrets) {
    records::SettingsInput in = required_only();
    in.anthropic_key = "  sk-test  ";
    ASSERT_TRUE(save_settings(ctx(), *secret_store, in).ok());
    EXPECT_EQ(main_setting("google_client_id"), "gid");
    // The signature keeps its blanks, unlike the client id above.
    EXPECT_EQ(main_setting("signature"), " -- J ");
    // An optional field that was not sent writes no row.
    EXPECT_EQ(main_setting("ms_client_id"), "<absent>");
    EXPECT_EQ(secret_store->get_secret("anthropic_api_key"), "sk-test");

    records::SettingsView view = get_settings(ctx(), *secret_store);
    EXPECT_TRUE(view.has_anthropic_key);
    const std::string answer = records::write(view);
    EXPECT_EQ(answer.find("sk-test"), std::string::npos);
    // The files are searched as raw text, so the key must not be stored there in readable form.
    for (const auto& file : {"vorlen.sqlite3", "secrets.json"})
        EXPECT_EQ(read_file(dir / file).find("sk-test"), std::string::npos) << file;

    // An unset, blank or empty key keeps the stored one, so settings can be saved again without
    // entering the key.
    const std::vector<std::optional<std::string>> blanks = {std::nullopt, "  ", ""};
    for (const auto& blank : blanks) {
        records::SettingsInput again = required_only();
        again.anthropic_key = blank;
        ASSERT_TRUE(save_settings(ctx(), *secret_store, again).ok());
        EXPECT_EQ(secret_store->get_secret("anthropic_api_key"), "sk-test");
    }
}

TEST_F(Commands, OptionalFieldsAndTheDefaultSignature) {
    records::SettingsInput in = required_only();
    // For this field an empty string is a value and is stored, unlike an unset one. In the same
    // way, an empty list is stored as "[]".
    in.ms_client_id = "";
    in.templates = std::vector<records::Snippet>{};
    in.signatures = std::vector<records::Snippet>{{"S", "<p>s</p>"}};
    in.auto_categorize = false;
    in.signature_html = " <p>old</p> ";
    in.sig_default = "S";
    ASSERT_TRUE(save_settings(ctx(), *secret_store, in).ok());
    EXPECT_EQ(main_setting("ms_client_id"), "");
    EXPECT_EQ(main_setting("templates"), "[]");
    EXPECT_EQ(main_setting("signatures"), R"([{"name":"S","body":"<p>s</p>"}])");
    EXPECT_EQ(main_setting("auto_categorize"), "0");
    // The HTML that was sent is not kept once a default signature is named. The view takes its
    // HTML from the signature called "S" instead, so there is one source for it.
    EXPECT_EQ(accounts::get_setting(ctx(), "signature_html"), "");
    records::SettingsView view = get_settings(ctx(), *secret_store);
    EXPECT_FALSE(view.auto_categorize);
    EXPECT_EQ(view.sig_default, "S");
    EXPECT_EQ(view.signature_html, "<p>s</p>");
    EXPECT_EQ(view.model, "gpt");
}

// The secrets go first and alone decide: a failed one writes no row at all.
TEST_F(Commands, AFailedSecretWriteWritesNothing) {
    // Makes writes to the secret store fail; the set_secret call below confirms that before the
    // save is tried.
    key_switches->unreachable = true;
    ASSERT_TRUE(db::db_set_setting(*state->main_db, "custom_base_url", "kept").ok());
    ASSERT_FALSE(secret_store->set_secret("x", "y").ok());
    records::SettingsInput in = required_only();
    in.style_guide = "style";
    in.anthropic_key = "sk";
    in.openai_key = "sk-o";
    in.custom_base_url = "http://new";
    auto result = save_settings(ctx(), *secret_store, in);
    EXPECT_TRUE(result.error().starts_with("Nepavyko užšifruoti raktų (")) << result.error();
    EXPECT_EQ(main_setting("style_guide"), "<absent>");
    // Every save carries ai_provider, so its absence shows that the rows were not reached.
    // custom_base_url had a row beforehand, which shows that old values are not touched either.
    EXPECT_EQ(main_setting("ai_provider"), "<absent>");
    EXPECT_EQ(main_setting("custom_base_url"), "kept");
}

// Every row of a save is one transaction: a failure at any of its writes leaves the old save.
TEST_F(Commands, ASaveFailingAtAnyRowKeepsTheOldOne) {
    records::SettingsInput old_save = required_only();
    old_save.style_guide = "old style";
    ASSERT_TRUE(save_settings(ctx(), *secret_store, old_save).ok());
    records::SettingsInput new_save = required_only();
    new_save.ai_provider = "gemini";
    new_save.user_name = "Ona";
    new_save.style_guide = "new style";
    new_save.custom_base_url = "http://new";
    // The fault has to sit on the connection the save writes through, so its address is taken from
    // with_writer and used after the callback returns.
    db::Connection* writer = nullptr;
    state->main_db->with_writer([&](db::Connection& conn) { return writer = &conn; });
    int points = 0;
    {
        // Without a number the fault only counts the writes. The inner scope removes it before a
        // numbered one is placed.
        testing::DbFault counting(*writer, testing::Fault::abort_write);
        ASSERT_TRUE(save_settings(ctx(), *secret_store, old_save).ok());
        points = counting.seen();
    }
    // Guards the loop below, which would prove nothing if no writes had been counted.
    ASSERT_GT(points, 8);
    // Fails write 1, then write 2, and so on up to the count. The new save sets every field of the
    // old one and custom_base_url besides, so each number falls within its writes. A failed round
    // leaves the old values, so the next round starts from the same state.
    for (int n = 1; n <= points; ++n) {
        SCOPED_TRACE(n);
        {
            testing::DbFault armed(*writer, testing::Fault::abort_write, n);
            EXPECT_FALSE(save_settings(ctx(), *secret_store, new_save).ok());
        }
        EXPECT_EQ(main_setting("ai_provider"), "openai");
        EXPECT_EQ(main_setting("user_name"), "Jonas");
        EXPECT_EQ(main_setting("style_guide"), "old style");
        EXPECT_EQ(main_setting("custom_base_url"), "<absent>");
    }
}

// Another mailbox's own rows live in its own file: they travel as a pending record in the main
// transaction, and a start after a crash between the two commits writes them.
TEST_F(Commands, AnotherMailboxsRowsArriveWithTheSave) {
    add_account(testing::imap_account("a1", "ona@x.lt"));
    ASSERT_TRUE(accounts::activate_account(*state, "a1").ok());
    // Reads from the file of a1 itself, whichever mailbox is active.
    auto mailbox = [&](std::string_view key) {
        auto db = accounts::account_db(*state, testing::imap_account("a1"));
        return db::db_get_setting(**db, key).value_or("<absent>");
    };
    records::SettingsInput in = required_only();
    in.signature_html = "<p>a1</p>";
    ASSERT_TRUE(save_settings(ctx(), *secret_store, in).ok());
    // The signature belongs to the active mailbox, so it lands in a1's file and not in main. The
    // pending record is gone again once it has been delivered.
    EXPECT_EQ(mailbox("signature_html"), "<p>a1</p>");
    EXPECT_EQ(main_setting("signature_html"), "<absent>");
    EXPECT_EQ(main_setting("settings_pending"), "<absent>");

    // What a crash after the main commit leaves.
    set_main("settings_pending",
             R"({"account":"a1","rows":[["sig_default","S"],["signature_html",""]]})");
    // Delivers the rows and then removes the record. An empty string is delivered as a value: it
    // replaces the HTML saved above.
    accounts::settle_pending_settings(*state);
    EXPECT_EQ(mailbox("sig_default"), "S");
    EXPECT_EQ(mailbox("signature_html"), "");
    EXPECT_EQ(main_setting("settings_pending"), "<absent>");
    // No account a9 exists. The record is dropped rather than kept for another start, and a1 keeps
    // its own value.
    set_main("settings_pending", R"({"account":"a9","rows":[["sig_default","X"]]})");
    accounts::settle_pending_settings(*state);
    EXPECT_EQ(main_setting("settings_pending"), "<absent>") << "its mailbox is gone";
    EXPECT_EQ(mailbox("sig_default"), "S");
}

TEST_F(Commands, GetSettingsLanguageFallsBackToUiLang) {
    ASSERT_TRUE(db::db_set_setting(*state->main_db, "ui_lang", "de").ok());
    // No summary language was saved, so it follows the interface language: "de" gives the
    // Lithuanian word for German. With neither set, the fresh view above shows "lietuvių".
    EXPECT_EQ(get_settings(ctx(), *secret_store).summary_lang, "vokiečių");
}

TEST(SettingsInputReader, RefusesBadInput) {
    // Left without its braces so that a case can append fields to it.
    const std::string six = R"("google_client_id":"g","ai_provider":"a","model":"m",)"
                            R"("user_name":"u","signature":"s","summary_lang":"l")";
    // With both model and user_name missing, model is the one reported. The case with a null model
    // names that key twice; the parser keeps the last value, so null is what gets read. Values are
    // not converted: "false" and 1 are refused as booleans.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"google_client_id":"g","ai_provider":"a","signature":"s","summary_lang":"l"})",
         "missing field `model`"},
        {"{" + six + R"(,"auto_categorize":"false"})",
         "invalid type: string \"false\", expected a boolean"},
        {"{" + six + R"(,"auto_categorize":1})", "invalid type: integer `1`, expected a boolean"},
        {"{" + six + R"(,"templates":["x"]})",
         "invalid type: string \"x\", expected struct Snippet"},
        {"{" + six + R"(,"templates":[{"name":"n"}]})", "missing field `body`"},
        {"{" + six + R"(,"model":null})", "invalid type: null, expected a string"},
        {R"("text")", "invalid type: string \"text\", expected struct SettingsInput"},
    };
    for (const auto& [text, want] : cases) {
        auto read = records::read_value<records::SettingsInput>(nlohmann::json::parse(text));
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error(), want);
    }
    // null in an optional field counts as not sent, and an unknown key such as "x" is ignored.
    auto ok = records::read_value<records::SettingsInput>(
        nlohmann::json::parse("{" + six + R"(,"templates":null,"auto_categorize":null,"x":[1]})"));
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_FALSE(ok->templates.has_value());
    EXPECT_FALSE(ok->auto_categorize.has_value());
    EXPECT_FALSE(ok->anthropic_key.has_value());
}

TEST_F(Commands, PrefsKeepAnyValue) {
    auto prefs = nlohmann::json::parse(R"({"theme":"dark","syncInterval":30,"x":[1.5,null]})");
    ASSERT_TRUE(save_prefs(ctx(), prefs).ok());
    EXPECT_EQ(get_prefs(ctx()).value_or(nullptr), prefs);
    ASSERT_TRUE(save_prefs(ctx(), nullptr).ok());
    EXPECT_EQ(db::db_get_setting(*state->main_db, "prefs"), "null");
    // The fallback is 1, so a missing result could not pass for the stored null.
    EXPECT_EQ(get_prefs(ctx()).value_or(1), nullptr);
    // Text that does not parse gives an empty object instead of an error. The whole text has to be
    // one JSON value, so a valid object followed by " x" is refused too.
    for (const char* bad : {"", "not json", R"({"a":1} x)", "{"}) {
        ASSERT_TRUE(db::db_set_setting(*state->main_db, "prefs", bad).ok());
        EXPECT_EQ(get_prefs(ctx()).value_or(nullptr), nlohmann::json::object()) << bad;
    }
}

TEST_F(Commands, ClearCacheEmptiesMailAndHistoryOnly) {
    add_account(testing::imap_account("a1", "b@x.lt"));
    // Runs once with main active and once with a1, since the command works on the mailbox that is
    // current.
    for (const char* id : {"main", "a1"}) {
        ASSERT_TRUE(accounts::activate_account(*state, id).ok());
        // Fetched after the switch, because the handle belongs to the mailbox that is active at
        // that moment.
        db::DbHandle db = accounts::current_db(ctx());
        ASSERT_TRUE(db->with_writer([](db::Connection& c) {
                          return db::exec_batch(
                              c, "INSERT INTO messages (id, thread_id) VALUES ('m', 't');"
                                 "INSERT INTO projects (name) VALUES ('P');");
                      }).ok());
        ASSERT_TRUE(accounts::set_setting(ctx(), "history_id", "42").ok());
        ASSERT_TRUE(accounts::set_setting(ctx(), "imap_state", "{}").ok());
        ASSERT_TRUE(clear_cache(ctx()).ok());
        auto count = [&](const char* sql) {
            return db->with_writer([&](db::Connection& c) { return *db::query_int64(c, sql); });
        };
        EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0) << id;
        EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1) << id;
        // The mail history mark goes together with the messages, while the project row and
        // imap_state stay.
        EXPECT_EQ(accounts::get_setting(ctx(), "history_id"), "");
        EXPECT_EQ(accounts::get_setting(ctx(), "imap_state"), "{}");
    }
}

} // namespace
} // namespace brindlet::cmd
