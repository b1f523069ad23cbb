/*
 * Runs the account settings functions over real databases in which a second mailbox stands beside
 * the main one. Values are planted in two ways: set_main writes straight into the main database,
 * while set_setting goes through a scope that picks the database by key. The functions under test
 * read them back, partly together with the secret store, and derive client pairs, signature sets
 * and AI configurations. Rows of a table test share one store, so a row has to set every key it
 * depends on, even to an empty text.
 */
#include "accounts/settings.h"
#include "db/settings.h"
#include "unit/store/store_env.h"

#include <gtest/gtest.h>

namespace brindlet::accounts {
namespace {

class Settings : public testing::StoreEnv {
protected:
    // Adds the second mailbox that scope routing needs. It is not the active one until a test
    // activates it.
    Settings() { add_account(testing::imap_account("a1", "b@x.lt")); }
};

TEST_F(Settings, AccountKeysFollowTheScope) {
    ASSERT_TRUE(activate_account(*state, "a1").ok());
    // This scope is bound to main, whereas ctx() is unscoped and follows the active account, now
    // a1. The same key history_id therefore ends up in two databases, while user_name, though
    // written through ctx(), lands in the main one because it belongs to the whole program.
    auto b = scope_for(ctx(), "main");
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE(set_setting(*b, "history_id", "in-main").ok());
    ASSERT_TRUE(set_setting(ctx(), "history_id", "in-a1").ok());
    ASSERT_TRUE(set_setting(ctx(), "user_name", "Jonas").ok());
    EXPECT_EQ(get_setting(*b, "history_id"), "in-main");
    EXPECT_EQ(get_setting(ctx(), "history_id"), "in-a1");
    EXPECT_EQ(db::db_get_setting(*state->main_db, "user_name"), "Jonas");
    EXPECT_EQ(get_setting(ctx(), "HISTORY_ID"), "") << "routing is case-sensitive; absent is empty";
}

TEST_F(Settings, GoogleClientNeverMixesHalves) {
    EXPECT_EQ(google_client(ctx(), *secret_store).id, builtin_google_client().id);
    // The spaces are deliberate: once the secret is there too, both halves come back exactly as
    // stored, untrimmed.
    set_main("google_client_id", " my-id ");
    EXPECT_EQ(google_client(ctx(), *secret_store).id, builtin_google_client().id)
        << "a stored id without a secret gives the built-in pair";
    ASSERT_TRUE(secret_store->set_secret("google_client_secret", " s ").ok());
    auto pair = google_client(ctx(), *secret_store);
    EXPECT_EQ(pair.id, " my-id ");
    EXPECT_EQ(pair.secret, " s ");
}

TEST_F(Settings, SignatureSet) {
    struct Case {
        std::string signatures, sig_default, html, email;
        std::vector<records::Snippet> want;
        std::string want_default;
    };
    // In the first row the plain body is escaped and its line break becomes <br>, while a body
    // that already holds markup stays as it is. The older signature_html joins the list under the
    // first label of the address's domain in capitals, or PARAŠAS without an address. A taken name
    // gets a number, so MAIL becomes MAIL 2, but a body already in the list is not added twice.
    // With no default stored, the entry holding that HTML becomes the default; a stored default
    // that matches no entry gives an empty name.
    const std::vector<Case> cases = {
        {R"([{"name":"A","body":"a & b\nc"},{"name":"H","body":"<b>x</b>"}])",
         "H",
         "",
         "",
         {{"A", "a &amp; b<br>c"}, {"H", "<b>x</b>"}},
         "H"},
        {"", "", "<p>old</p>", "me@mail.example.co.uk", {{"MAIL", "<p>old</p>"}}, "MAIL"},
        {"", "", "<p>old</p>", "", {{"PARAŠAS", "<p>old</p>"}}, "PARAŠAS"},
        {R"([{"name":"MAIL","body":"x"}])",
         "",
         "<p>o</p>",
         "a@mail.lt",
         {{"MAIL", "x"}, {"MAIL 2", "<p>o</p>"}},
         "MAIL 2"},
        {R"([{"name":"S","body":"<p>o</p>"}])", "", "<p>o</p>", "a@b.lt", {{"S", "<p>o</p>"}}, "S"},
        {R"([{"name":"S","body":"x"}])", "nope", "", "", {{"S", "x"}}, ""},
        {"not json", "", "", "", {}, ""},
    };
    for (const auto& c : cases) {
        // Empty texts are written too, so nothing from the row before stays in force.
        set_main("signatures", c.signatures);
        ASSERT_TRUE(set_setting(ctx(), "sig_default", c.sig_default).ok());
        ASSERT_TRUE(set_setting(ctx(), "signature_html", c.html).ok());
        ASSERT_TRUE(set_setting(ctx(), "account_email", c.email).ok());
        SignatureSet set = signature_set(ctx());
        EXPECT_EQ(set.signatures, c.want) << c.signatures << " / " << c.email;
        EXPECT_EQ(set.default_name, c.want_default) << c.signatures << " / " << c.email;
    }
    // The last row stored text that cannot be parsed. It gave an empty set, and the stored text is
    // still there for the user.
    EXPECT_EQ(get_setting(ctx(), "signatures"), "not json") << "nothing is written back";
}

TEST_F(Settings, AiConfig) {
    struct Case {
        std::string provider, model, feature, key_name, key, base_url;
        std::string want_model, want_error;
    };
    // The feature can override the chosen model: gemini-pro holds for a draft, but thread_summary
    // gets gemini-2.5-flash. Provider names match exactly, so "OpenAI" is not recognised and the
    // Anthropic key is asked for although an OpenAI key is stored. The custom provider needs an
    // address but no key, and claude_code needs neither.
    const std::vector<Case> cases = {
        {"gemini", "gemini-pro", "thread_summary", "gemini_api_key", "k", "", "gemini-2.5-flash",
         ""},
        {"gemini", "gemini-pro", "draft", "gemini_api_key", "k", "", "gemini-pro", ""},
        {"", "", "summary", "anthropic_api_key", "k", "", "claude-haiku-5-5", ""},
        {"OpenAI", "", "draft", "openai_api_key", "k", "", "",
         "Nustatymuose → AI įvesk Anthropic API raktą"},
        {"openai", "", "draft", "", "", "", "", "Nustatymuose → AI įvesk OpenAI API raktą"},
        {"gemini", "", "draft", "", "", "", "", "Nustatymuose → AI įvesk Gemini API raktą"},
        {"custom", "m", "digest", "custom_ai_key", "k", "", "",
         "Nustatymuose → AI įvesk modelio adresą"},
        {"custom", "", "digest", "", "", " http://h/v1 ", "", ""},
        {"claude_code", "", "ask", "", "", "", "haiku", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh secret file per case: keys of earlier cases must not leak in.
        secrets_path = dir / ("secrets-" + std::to_string(n++) + ".json");
        set_main("ai_provider", c.provider);
        set_main("model", c.model);
        set_main("custom_base_url", c.base_url);
        // Rows without a key name store no secret, which is how the missing-key answers are
        // reached.
        if (!c.key_name.empty()) {
            ASSERT_TRUE(secret_store->set_secret(c.key_name, c.key).ok());
        }
        auto config = ai_config(ctx(), *secret_store, c.feature);
        if (!c.want_error.empty()) {
            ASSERT_FALSE(config.ok()) << c.provider;
            EXPECT_EQ(config.error(), c.want_error);
            // A failed result has no configuration to look into, so the checks below are for
            // successful rows.
            continue;
        }
        ASSERT_TRUE(config.ok()) << c.provider << ": " << config.error();
        EXPECT_EQ(config->model, c.want_model) << c.provider << " " << c.feature;
        EXPECT_EQ(config->api_key, c.key);
        EXPECT_EQ(config->feature, c.feature);
    }
}

TEST_F(Settings, AiConfigFillsThePersonalParts) {
    ASSERT_TRUE(secret_store->set_secret("anthropic_api_key", "k").ok());
    set_main("user_name", " Jonas ");
    set_main("ui_lang", "de");
    set_main("style_guide", "short");
    set_main("signatures", R"([{"name":"S","body":"<p>x</p>"}])");
    ASSERT_TRUE(set_setting(ctx(), "sig_default", "S").ok());
    // No provider is stored here, and the result is the api one. The user name is trimmed, the
    // language code becomes its Lithuanian name, and the signature arrives as a marker instead of
    // its HTML.
    auto config = ai_config(ctx(), *secret_store, "draft");
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->user_name, "Jonas");
    EXPECT_EQ(config->summary_language, "vokiečių");
    EXPECT_EQ(config->signature, "__AUTO_SIGNATURE__");
    EXPECT_EQ(config->style_guide, "short");
    EXPECT_EQ(config->provider, AiProvider::api);
}

TEST_F(Settings, TypedDefaults) {
    EXPECT_EQ(microsoft_client_id(ctx()), builtin_microsoft_client_id());
    set_main("ms_client_id", " abc ");
    EXPECT_EQ(microsoft_client_id(ctx()), "abc");
    // A name made of spaces counts as no name, so the answer falls back to user_name, trimmed.
    state->store.accounts[0].name = "   ";
    set_main("user_name", " Ona ");
    EXPECT_EQ(current_user_name(ctx()), "Ona");
    EXPECT_EQ(ai_base_url(ctx(), AiProvider::openai), "https://api.openai.com/v1");
    // This provider has no web address, which is answered with an empty text and not with an
    // error.
    EXPECT_EQ(ai_base_url(ctx(), AiProvider::codex), "");
}

} // namespace
} // namespace brindlet::accounts
