// The AI features over a small stored mailbox, with the custom provider at the fake cloud:
// golden prompts compared byte for byte with what the fake received, and the features' own
// rules around the call.
#include "ai/drafts.h"
#include "ai/rewrite.h"
#include "ai/style.h"
#include "ai/summary.h"
#include "cmd/updates/ai_setup.h"
#include "db/messages.h"
#include "fake_cloud/reply.h"
#include "integration/ai/ai_fixture.h"
#include "integration/ai/prompt_fixture.h"
#include "util/http.h"
#include "util/runtime.h"
#include "util/text.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::ai {
namespace {

using Json = nlohmann::json;
using testing::prompt_fixture;

// Runs the drafting, rewriting, grammar, translation, summary, style and model list features
// against the fake and checks what they send, return and store. This helper just builds a mail;
// Features::store saves it, and the constructor leaves every test with mail m1 in thread t1. A
// test usually sets a reply for one system prompt opening, calls the feature, and reads the last
// request through sent(), which has to happen before the next call replaces it. Settings and
// secrets changed along the way stay in force for the rest of that test.
records::MessageView mail(std::string id, std::string thread, std::int64_t at,
                          std::string labels = "INBOX") {
    records::MessageView m;
    m.id = std::move(id);
    m.thread_id = std::move(thread);
    m.internal_date = at;
    m.from_addr = "Ona <ona@uab.lt>";
    m.to_addr = "ann@x.lt";
    m.date = "Mon, 1 Jan 2024 10:00:00 +0200";
    m.subject = "Sąskaita";
    m.body_text = "Sveiki, siunčiu sąskaitą.";
    m.labels = std::move(labels);
    return m;
}

class Features : public testing::AiFixture {
protected:
    Features() {
        // The guide is padded so that the golden prompts show what becomes of the outer spaces.
        set_main("style_guide", "  Trumpai, be įžangų. ");
        auto first = mail("m1", "t1", 1000);
        // The attachments cover four cases: an ordinary file of exactly 2.5 MiB (2,621,440 bytes),
        // one with a blank name, an image with its last field set, and one of size zero.
        first.attachments = {{"a1", "saskaita.pdf", "application/pdf", 2621440, std::nullopt},
                             {"a2", " ", "text/plain", 10, std::nullopt},
                             {"a3", "logo.png", "image/png", 10, std::string("cid1")},
                             {"a4", "a.txt", "text/plain", 0, std::nullopt}};
        store(first);
    }
    // A function of its own because ASSERT_TRUE returns from where it stands and cannot be used in
    // a constructor. A failure here ends this helper, not the test.
    void store(const records::MessageView& m) {
        ASSERT_TRUE(db::upsert_message(*state->main_db, m).ok());
    }
    // Anthropic's branch hands the reply back untrimmed, blank ones too.
    void use_anthropic() {
        set_main("ai_provider", "api");
        ASSERT_TRUE(secret_store->set_secret("anthropic_api_key", "k").ok());
        // Requests now go to another route of the fake, so sent() and calls(), which read the
        // custom route, no longer see them.
        ai.endpoints.anthropic = cloud.url();
    }
};

TEST_F(Features, GoldenPrompts) {
    // The tone is capitalised and both free texts are blank, so the golden files also fix how such
    // input is treated.
    ASSERT_TRUE(draft_reply(env, "t1", "Formal", "  ", std::string(" \n ")));
    EXPECT_EQ(sent().first, prompt_fixture("draft_reply.system.txt"));
    EXPECT_EQ(sent().second, prompt_fixture("draft_reply.user.txt"));

    ASSERT_TRUE(compose_draft(env, " ", "jonas@x.lt", std::string("  Labas, ateisiu.\n")));
    EXPECT_EQ(sent().first, prompt_fixture("compose_draft.system.txt"));
    EXPECT_EQ(sent().second, prompt_fixture("compose_draft.user.txt"));

    ASSERT_TRUE(summarize_thread(env, "t1", false, false));
    EXPECT_EQ(sent().first, prompt_fixture("summarize_thread.system.txt"));
    EXPECT_EQ(sent().second, prompt_fixture("summarize_thread.user.txt"));

    ASSERT_TRUE(rewrite_part(env, "dalis", "fix", "", "laiškas"));
    EXPECT_EQ(sent().first, prompt_fixture("rewrite_part.system.txt"));
    ASSERT_TRUE(check_grammar(env, "tekstas"));
    EXPECT_EQ(sent().first, prompt_fixture("check_grammar.system.txt"));
    ASSERT_TRUE(translate_message(env, "m1", "English"));
    EXPECT_EQ(sent().first, prompt_fixture("translate_message.system.txt"));

    // learn_style needs at least three usable sent mails. It also saves its reply as style_guide,
    // so it has to stay after the prompts above, which are built while the constructor's guide is
    // still stored.
    for (int i = 0; i < 3; ++i) {
        auto m = mail("s" + std::to_string(i), "ts" + std::to_string(i), 2000 + i, "SENT");
        m.body_text = "Laba diena, siunčiu dokumentus, kaip sutarėme. " + std::to_string(i);
        store(m);
    }
    ASSERT_TRUE(learn_style(env, {}));
    EXPECT_EQ(sent().first, prompt_fixture("learn_style.system.txt"));

    // An empty language setting gives Lithuanian. Both messages of the request are kept in one
    // golden file, joined by a --- line.
    for (const auto& [lang, name] : {std::pair{"", "test_ai_lt.txt"}, {"en", "test_ai_en.txt"}}) {
        set_main("ui_lang", lang);
        EXPECT_EQ(cmd::test_ai(ai, scope, *secret_store).value_or(""),
                  lang[0] ? "Works" : "Veikia");
        EXPECT_EQ(sent().first + "\n---\n" + sent().second, prompt_fixture(name));
    }
}

TEST_F(Features, DraftCleaningAndComposeSplit) {
    // The wrapping tag, the heading mark, the bold marks and the backticks must all go, while the
    // line break between the two sentences stays.
    cloud.share<fake::AiShare>().set_answer(
        "Tu rašai el. laiško", "<juodrastis>\n## Sveiki\n**Ačiū**, `gerai`.\n</juodrastis>");
    EXPECT_EQ(draft_reply(env, "t1", "short", "", std::nullopt).value_or(""),
              "Sveiki\nAčiū, gerai.");
    EXPECT_EQ(draft_reply(env, "none", "short", "", std::nullopt).error(), "Gija tuščia");

    struct Case {
        const char* reply;
        const char* subject;
        const char* body;
    };
    // The subject is split off only when the reply has an upper-case "TEMA:" line followed by a
    // --- line. Otherwise the whole reply becomes the body and the subject stays empty, so no text
    // is lost.
    const Case cases[] = {
        {"TEMA:  Susitikimas \n---\n\nLabas,\n**iki**\n", "Susitikimas", "Labas,\niki"},
        {"Tema: X\n---\nY", "", "Tema: X\n---\nY"},
        {"TEMA: X, be brūkšnių", "", "TEMA: X, be brūkšnių"},
    };
    for (const auto& c : cases) {
        cloud.share<fake::AiShare>().set_answer("Tu rašai naują", c.reply);
        auto got = compose_draft(env, "parašyk", "a@b.lt", std::nullopt);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->subject, c.subject) << c.reply;
        EXPECT_EQ(got->body, c.body) << c.reply;
    }
}

TEST_F(Features, RewriteGrammarTranslateEdges) {
    set_main("ai_provider", "openai"); // no key stored: a call would fail
    // Blank text comes back unchanged without a call. The fallback "x" would show if the feature
    // had tried the provider and failed.
    EXPECT_EQ(rewrite_part(env, "   ", "fix", "", "").value_or("x"), "   ");
    EXPECT_EQ(check_grammar(env, "\n ").value_or("x"), "\n ");
    set_main("ai_provider", "custom");

    struct Case {
        const char* opening;
        const char* reply;
        const char* want;
    };
    // An empty pair of tags is a successful empty result, not an error, which the fallback
    // "failed" below tells apart.
    const Case cases[] = {
        {"You edit", "<dalis>\nNaujas tekstas\n</dalis>", "Naujas tekstas"},
        {"You edit", "<dalis></dalis>", ""},
        {"Tu esi kalbos", "\n\n<tekstas>\nPataisyta\n</tekstas>\n", "Pataisyta"},
    };
    for (const auto& c : cases) {
        cloud.share<fake::AiShare>().set_answer(c.opening, c.reply);
        // The first letter of the opening selects the feature: "You edit" belongs to rewrite_part
        // and the Lithuanian one to check_grammar.
        auto got = c.opening[0] == 'Y' ? rewrite_part(env, "p", "Shorter", "", "f")
                                       : check_grammar(env, "t");
        EXPECT_EQ(got.value_or("failed"), c.want) << c.reply;
    }
    // A custom rewrite with a blank instruction falls back to the general improvement task. The
    // surrounding letter is cut from 5,000 to 4,000 characters.
    ASSERT_TRUE(rewrite_part(env, "p", "custom", "  ", std::string(5000, 'f')));
    const std::string user = sent().second;
    EXPECT_TRUE(user.starts_with(
        "Task: Improve it: clearer, smoother and correct, keeping the meaning.\n\n<laiskas>\n" +
        std::string(4000, 'f') + "\n</laiskas>"));

    auto html = mail("h1", "th", 5000);
    // A blank plain text makes translation take the text from the HTML body, without its tags.
    html.body_text = " ";
    html.body_html = "<p>Labas <b>rytas</b></p>";
    store(html);
    ASSERT_TRUE(translate_message(env, "h1", "English"));
    EXPECT_EQ(text::trim(sent().second), "Labas rytas");
    auto longer = mail("l1", "tl", 6000);
    longer.body_text = std::string(9000, 'z');
    store(longer);
    ASSERT_TRUE(translate_message(env, "l1", "English"));
    // The user message is the mail text alone, cut at 8,000 characters.
    EXPECT_EQ(sent().second, std::string(8000, 'z'));
    EXPECT_EQ(translate_message(env, "nope", "English").error(), "Laiškas nerastas");
}

TEST_F(Features, SummaryCache) {
    cloud.share<fake::AiShare>().set_answer("Tu esi el. pašto", "Santrauka 1");
    // The third argument asks for a fresh summary and the fourth for a stored one without calling
    // the provider. With nothing stored the result is a success holding no value, which the
    // fallback "x" keeps apart from an error.
    EXPECT_EQ(summarize_thread(env, "t1", false, true).value_or("x"), std::nullopt);
    EXPECT_EQ(summarize_thread(env, "t1", false, false).value_or(""), "Santrauka 1");
    const std::size_t after_first = calls();
    store(mail("d1", "t1", 2000, "DRAFT"));
    EXPECT_EQ(summarize_thread(env, "t1", false, false).value_or(""), "Santrauka 1");
    EXPECT_EQ(summarize_thread(env, "t1", false, true).value_or(""), "Santrauka 1");
    EXPECT_EQ(calls(), after_first); // a later draft leaves the summary valid

    // A mail that is not a draft makes the stored summary out of date, so the lookup finds nothing
    // until a new one is written.
    store(mail("m2", "t1", 3000));
    EXPECT_EQ(summarize_thread(env, "t1", false, true).value_or("x"), std::nullopt);
    cloud.share<fake::AiShare>().set_answer("Tu esi el. pašto", "Santrauka 2");
    EXPECT_EQ(summarize_thread(env, "t1", false, false).value_or(""), "Santrauka 2");
    cloud.share<fake::AiShare>().set_answer("Tu esi el. pašto", "Santrauka 3");
    EXPECT_EQ(summarize_thread(env, "t1", true, false).value_or(""), "Santrauka 3");
    // Asking for a fresh summary while forbidding a call gives no value, even though Santrauka 3
    // is stored.
    EXPECT_EQ(summarize_thread(env, "t1", true, true).value_or("x"), std::nullopt);

    use_anthropic();
    // A blank reply is an error and must not overwrite the stored summary, so the next line still
    // gets Santrauka 3 from the cache. An unknown thread gives no value instead of an error.
    cloud.share<fake::AiShare>().set_answer("Tu esi el. pašto", "  \n");
    EXPECT_EQ(summarize_thread(env, "t1", true, false).error(), "AI grąžino tuščią atsakymą");
    EXPECT_EQ(summarize_thread(env, "t1", false, false).value_or(""), "Santrauka 3");
    EXPECT_EQ(summarize_thread(env, "none", false, false).value_or("x"), std::nullopt);
}

TEST_F(Features, StyleNeedsThreeSamples) {
    const auto sent_mail = [&](std::string id, std::string body, std::int64_t at) {
        // The id is copied, not moved, because the order in which arguments are evaluated is
        // unspecified and a move could empty it before "t" + id reads it.
        auto m = mail(id, "t" + id, at, "SENT");
        m.body_text = std::move(body);
        store(m);
    };
    // The user's own part is just "Ačiū!" and the longer text is quoted, so this mail is no
    // sample. With s2 and s3 that leaves two, one short of the minimum.
    sent_mail("s1", "Ačiū!\n\nOn Mon, Jonas wrote:\n> labai ilgas senas laiškas čia", 1);
    sent_mail("s2", "Laba diena, siunčiu jums prašytus dokumentus.", 2);
    sent_mail("s3", "Sveiki, susitikime rytoj dešimtą valandą.", 3);
    bool refreshed = false;
    EXPECT_EQ(learn_style(env, [&] { refreshed = true; }).error(),
              "Per mažai išsiųstų laiškų stiliui išmokti (reikia bent 3)");
    // The callback has run even though learning failed, so it does not depend on there being
    // enough samples.
    EXPECT_TRUE(refreshed);
    sent_mail("s4", "Labas, ačiū už greitą atsakymą, viskas tinka.", 4);
    use_anthropic();
    cloud.share<fake::AiShare>().set_answer("Išanalizuok", " Stilius: trumpai. ");
    // The reply is returned and stored with its outer spaces.
    EXPECT_EQ(learn_style(env, {}).value_or(""), " Stilius: trumpai. ");
    EXPECT_EQ(db::db_get_setting(*state->main_db, "style_guide").value_or(""),
              " Stilius: trumpai. ");
    // Samples go newest first, so s4 opens the request.
    auto asked = Json::parse(cloud.requests_of(fake::kAnthropicRoute).back().body);
    EXPECT_TRUE(
        asked["messages"][0]["content"].get<std::string>().starts_with("<laiskas>\nLabas, ačiū"));
    // An empty reply fails and leaves the guide learned before in place.
    cloud.share<fake::AiShare>().set_answer("Išanalizuok", "");
    EXPECT_FALSE(learn_style(env, {}));
    EXPECT_EQ(db::db_get_setting(*state->main_db, "style_guide").value_or(""),
              " Stilius: trumpai. ");
}

TEST_F(Features, ModelLists) {
    struct RemoteBase { // the published OpenAI and Gemini bases at the fake, for this test only
        explicit RemoteBase(const std::string& url) {
            ::setenv("BRINDLET_TEST_REMOTE_BASE", url.c_str(), 1);
        }
        // Runs on an early return from a failed assertion too. The variable belongs to the whole
        // process, so later tests would otherwise be sent to a fake that is gone.
        ~RemoteBase() { ::unsetenv("BRINDLET_TEST_REMOTE_BASE"); }
    } remote_base(cloud.url());
    for (auto [name, key] :
         {std::pair{"openai_api_key", " sk-o "}, {"gemini_api_key", "gm"}, {"custom_ai_key", "ck"}})
        ASSERT_TRUE(secret_store->set_secret(name, key).ok());
    // Of these names three remain, sorted. Both "models/" prefixes are stripped, the repeated
    // gpt-4o-mini is listed once, and names for embeddings, images, video, speech, moderation,
    // realtime and search use are dropped whatever their letter case.
    cloud.share<fake::AiShare>().set_models(
        {"models/models/gemini-pro", "text-embedding-3-small", "gpt-image-1", "aqa", "gpt-4o-mini",
         "TTS-1", "whisper-1", "omni-moderation-latest", "gpt-4o-realtime-preview",
         "gpt-4o-search-preview", "gpt-4o-Audio", "gpt-4o-transcribe", "dall-e-3", "veo-2",
         "imagen-3", "gpt-4o-mini", "a-model"});
    const std::vector<std::string> chat{"a-model", "gemini-pro", "gpt-4o-mini"};
    struct Case {
        const char* provider;
        std::optional<std::string> base;
        const char* target; // "" when nothing may be sent
        const char* auth;   // "" for no header
    };
    const std::string custom = cloud.url() + "/custom/v1";
    // A base passed for openai is ignored. For custom, a blank base means the stored one, and
    // outer spaces or a trailing slash still count as the same address, so its key goes along; a
    // different address gets no key. The last three providers have no list to ask for.
    const Case cases[] = {
        {"gemini", std::nullopt, "/v1beta/openai/models", "Bearer gm"},
        {"openai", "http://127.0.0.1:1/x", "/v1/models", "Bearer sk-o"},
        {"custom", "  ", "/custom/v1/models", "Bearer ck"},
        {"custom", " " + custom + "/ ", "/custom/v1/models", "Bearer ck"},
        {"custom", cloud.url() + "/v1", "/v1/models", ""}, // not the stored base: no key
        {"api", custom, "", ""},
        {"claude_code", std::nullopt, "", ""},
        {"codex", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the single request expected below belongs to this one.
        cloud.clear_requests();
        auto got = cmd::ai_models(ai, scope, *secret_store, c.provider, c.base);
        const auto sent_now = cloud.requests();
        if (!*c.target) {
            EXPECT_EQ(got.error(), "Įvesk modelio adresą") << c.provider;
            EXPECT_TRUE(sent_now.empty()) << c.provider;
            continue;
        }
        ASSERT_TRUE(got) << c.provider << ": " << got.error();
        EXPECT_EQ(*got, chat) << c.provider;
        ASSERT_EQ(sent_now.size(), 1u) << c.provider;
        EXPECT_EQ(sent_now[0].target, c.target) << c.provider;
        EXPECT_EQ(sent_now[0].header("Authorization"), c.auth) << c.provider;
    }

    cloud.script("GET /custom/v1/models", 1, fake::Reply{401, R"({"error":{"message":"bad"}})"});
    EXPECT_EQ(cmd::ai_models(ai, scope, *secret_store, "custom", std::nullopt).error(),
              "Klaida (401 Unauthorized): bad");
    // A successful reply without a model array is an empty list, not an error; the fallback {"x"}
    // would reveal a failure.
    cloud.script("GET /custom/v1/models", 1, fake::Reply{200, R"({"object":"list"})"});
    EXPECT_EQ(cmd::ai_models(ai, scope, *secret_store, "custom", std::nullopt).value_or({"x"}),
              std::vector<std::string>{});
    // With the stored base blank as well there is nothing to fall back on, so the address is asked
    // for.
    set_main("custom_base_url", " ");
    EXPECT_EQ(cmd::ai_models(ai, scope, *secret_store, "custom", std::string(" ")).error(),
              "Įvesk modelio adresą");
}

} // namespace
} // namespace brindlet::ai
