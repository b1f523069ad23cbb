// Questions about the mail over a small stored mailbox and the fake AI share.
#include "ai/ask.h"
#include "ai/text.h"
#include "db/messages.h"
#include "db/projects.h"
#include "integration/ai/ai_fixture.h"
#include "integration/ai/prompt_fixture.h"
#include "util/http.h"
#include "util/runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::ai {
namespace {

using Json = nlohmann::json;

// Drives ask_mail through the custom provider and checks both the answer it returns and the
// requests the fake received. A question over stored mail costs two requests, first a plan that
// yields search keywords and then the answer over the mails found, and set_answer picks a reply by
// the opening of the system prompt. The constructor supplies the plan reply, its JSON wrapped in
// prose, so a test has to set just the answer reply. Tests store mails, ask, then read the prompts
// back by request index.
class Ask : public testing::AiFixture {
protected:
    Ask() {
        cloud.share<fake::AiShare>().set_answer("Tu padedi rasti",
                                                R"(Planas: {"keywords": ["sutart*"]} – tiek.)");
    }
    void store(std::string id, std::string thread, std::int64_t at) {
        records::MessageView m;
        m.id = std::move(id);
        m.thread_id = std::move(thread);
        m.internal_date = at;
        m.from_addr = "Ona <ona@uab.lt>";
        m.subject = "Sutartis " + m.id;
        m.body_text = "Sutarties kaina 100 eurų.";
        m.labels = "INBOX";
        // ASSERT_TRUE returns from this helper alone, so a failed store marks the test as failed
        // but the caller carries on.
        ASSERT_TRUE(db::upsert_message(*state->main_db, m).ok());
    }
    Result<records::AskAnswer> ask(std::string_view question,
                                   std::vector<records::AskTurn> history = {}) {
        return ask_mail(env, question, history, std::nullopt, {});
    }
    // Message 0 is the system text and 1 the user text. An index past the last request gives an
    // empty string, so a missing request shows up as a failed comparison instead of a bad access.
    std::string text_of(std::size_t request, int which) {
        auto all = cloud.requests_of(fake::kCustomRoute);
        return request < all.size()
                   ? Json::parse(all[request].body)["messages"][which]["content"].get<std::string>()
                   : std::string();
    }
    // With no requests the unsigned size wraps to a huge index, which text_of answers with an
    // empty string.
    std::string last_user() { return text_of(cloud.requests_of(fake::kCustomRoute).size() - 1, 1); }
};

TEST(AskWords, QuestionWordsAndCitations) {
    // Kada, su and dėl are dropped, and long words lose their last two letters for a prefix
    // search, so "sutarties" becomes "sutarti*". The short "jonu" stays whole, as does the
    // address, without the full stop after it.
    EXPECT_EQ(question_words("Kada susitikimą su Jonu dėl sutarties? jonas@x.lt."),
              (std::vector<std::string>{"susitiki*", "jonu", "sutarti*", "jonas@x.lt"}));
    struct Case {
        const char* answer;
        std::size_t count;
        std::vector<std::size_t> want;
    };
    // Numbers come back in order of first mention without repeats, and those outside 1 to count
    // are ignored, including one too long for an integer. A bracket left open still counts.
    const Case cases[] = {
        {"Taip [2], žr. [1][4] ir vėl [2]", 5, {2, 1, 4}},
        {"[7] ir [0] ir [99999999999999999999999]", 5, {}},
        {"[3 be skliausto", 5, {3}},
        {"be nuorodų", 5, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cited_numbers(c.answer, c.count), c.want) << c.answer;
}

TEST_F(Ask, MergeCitesAndFallsBack) {
    EXPECT_EQ(ask("   ").error(), "Įrašyk klausimą");
    EXPECT_TRUE(cloud.requests_of(fake::kCustomRoute).empty());

    // The mailbox is empty here, so the plan finds nothing and no answer request follows.
    auto nothing = ask("Kokia sutarties kaina?");
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(nothing->searched, 0u);
    EXPECT_TRUE(nothing->sources.empty());
    EXPECT_EQ(cloud.requests_of(fake::kCustomRoute).size(), 1u); // the plan only

    for (int i = 0; i < 5; ++i)
        store("a" + std::to_string(i), "big", 1000 + i);
    for (int i = 0; i < 4; ++i)
        store("b" + std::to_string(i), "t" + std::to_string(i), 2000 + i);
    // The five "big" mails are cut to three and the four single ones stay, which makes seven
    // numbered mails. [8] therefore points at nothing, and the repeated [2] yields one source.
    cloud.share<fake::AiShare>().set_answer("Tu esi vartotojo", "Kaina 100 [2] ir [8] ir [2].");
    auto cited =
        ask("Kokia sutarties kaina?",
            {{"q1", "a1"}, {"q2", "a2"}, {"q3", "a3"}, {"q4", "a4"}, {"q5", "a5"}, {"q6", "a6"}});
    ASSERT_TRUE(cited) << cited.error();
    EXPECT_EQ(cited->answer, "Kaina 100 [2] ir [8] ir [2].");
    ASSERT_EQ(cited->sources.size(), 1u);
    EXPECT_EQ(cited->sources[0].n, 2u);
    // Of the six earlier turns the prompt keeps the last four, q3 to q6.
    const std::string user = last_user();
    EXPECT_EQ(user.find("q2"), std::string::npos);
    EXPECT_NE(user.find("Klausimas: q3\nAtsakymas: a3"), std::string::npos);
    std::size_t from_big = 0;
    for (std::size_t at = user.find("Tema: Sutartis a"); at != std::string::npos;
         at = user.find("Tema: Sutartis a", at + 1))
        ++from_big;
    EXPECT_EQ(from_big, 3u); // at most three of one thread

    cloud.share<fake::AiShare>().set_answer("Tu esi vartotojo", "Nežinau.");
    // An answer without citations falls back to five sources, newest first, so b3 at 2003 leads.
    auto uncited = ask("Kokia sutarties kaina?");
    ASSERT_TRUE(uncited);
    ASSERT_EQ(uncited->sources.size(), 5u);
    EXPECT_EQ(uncited->sources[0].date_ms, 2003);
    EXPECT_GE(uncited->searched, 7u);
}

TEST_F(Ask, GoldenPrompts) {
    using testing::prompt_fixture;
    using testing::replace_all;
    ASSERT_TRUE(
        db::replace_projects(*state->main_db, {{0, "Statyba", "namai ir remontas", 0}}, false)
            .ok());
    // The database assigns the project id, so the expected plan prompt carries @P@ in its place.
    const auto project = db::projects_with_counts(*state->main_db).value_or({}).at(0).id;
    const std::int64_t at[] = {1'760'000'000'000, 1'760'100'000'000};
    for (int i = 0; i < 2; ++i) {
        records::MessageView m;
        m.id = "g" + std::to_string(i + 1);
        m.thread_id = "tg";
        m.internal_date = at[i];
        m.from_addr = "Ona <ona@uab.lt>";
        m.to_addr = "ann@x.lt";
        m.subject = "Sutartis " + m.id;
        m.body_text =
            fmt::format("Sutarties kaina {}00 eurų.\n\nOn Mon, Ann wrote:\n> kaina?", i + 1);
        m.labels = "INBOX";
        ASSERT_TRUE(db::upsert_message(*state->main_db, m).ok());
    }
    cloud.share<fake::AiShare>().set_answer("Tu esi vartotojo", "Kaina [1].");
    // The question and the fourth argument are padded with spaces on purpose, as the stored
    // prompts are compared byte for byte.
    auto answer = ask_mail(env, " Kokia sutarties kaina? ", {{"Kiek?", "100."}},
                           std::string(" 2026.10.23 14:30 "), {});
    ASSERT_TRUE(answer) << answer.error();
    std::string plan_system = prompt_fixture("ask_mail.plan.system.txt");
    replace_all(plan_system, "@TODAY@", today());
    replace_all(plan_system, "@P@", std::to_string(project));
    EXPECT_EQ(text_of(0, 0), plan_system);
    EXPECT_EQ(text_of(0, 1), prompt_fixture("ask_mail.plan.user.txt"));
    std::string answer_system = prompt_fixture("ask_mail.answer.system.txt");
    replace_all(answer_system, "@TODAY@", today());
    EXPECT_EQ(text_of(1, 0), answer_system);
    std::string answer_user = prompt_fixture("ask_mail.answer.user.txt");
    // Mail times are printed in local time, so the expected text is filled in at run time to hold
    // in whatever time zone the test runs.
    replace_all(answer_user, "@1@", local_time_text(at[0], "%Y-%m-%d %H:%M"));
    replace_all(answer_user, "@2@", local_time_text(at[1], "%Y-%m-%d %H:%M"));
    EXPECT_EQ(text_of(1, 1), answer_user);
}

} // namespace
} // namespace brindlet::ai
