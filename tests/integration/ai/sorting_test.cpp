// Project placement and inbox categorisation against the fake AI share.
#include "ai/categorize.h"
#include "ai/projects.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "db/messages.h"
#include "fake_cloud/ai.h"
#include "fake_cloud/reply.h"
#include "integration/ai/prompt_fixture.h"
#include "rules/rules.h"
#include "unit/store/store_env.h"
#include "util/http.h"
#include "util/runtime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::ai {
namespace {

using Json = nlohmann::json;

records::MessageView head(std::string thread, std::int64_t at) {
    records::MessageView m;
    m.id = "m-" + thread;
    m.thread_id = std::move(thread);
    m.internal_date = at;
    m.from_addr = "Ona Onaitė <ona@uab.lt>";
    m.subject = "Sutartis " + m.thread_id;
    m.body_text = "Sveiki, ar galėtume susitikti?";
    m.labels = "INBOX";
    return m;
}

class Sorting : public testing::StoreEnv {
protected:
    Sorting() {
        set_main("ai_provider", "custom");
        set_main("custom_base_url", cloud.url() + "/custom/v1");
        set_main("model", "m");
    }
    accounts::AiConfig config() {
        return accounts::ai_config(scope, *secret_store, "projects").value_or({});
    }
    std::string last_text(int which) {
        auto all = cloud.requests_of(fake::kCustomRoute);
        return all.empty() ? "" : Json::parse(all.back().body)["messages"][which]["content"];
    }
    std::string last_system() { return last_text(0); }

    fake::FakeCloud cloud;
    Runtime runtime{RuntimeOptions{.blocking_threads = 3}};
    http::Client client;
    AiEnv ai{runtime, client, state->ai, [] { return std::string(); }, ""};
    accounts::StoreCtx scope = ctx();
    FeatureEnv env{ai, scope, *secret_store};
    const std::vector<records::Project> projects{{3, "Statyba", "namas", 0}, {4, "Kita", "", 0}};
};

TEST_F(Sorting, AssignmentValues) {
    cloud.share<fake::AiShare>().set_answer(
        "Tu skirstai", R"(Štai: {"t1": 3, "t2": " 4 ", "t3": 99, "t4": "abc", "t6": 3.5, "1": 3})");
    std::vector<records::MessageView> batch;
    for (int i = 1; i <= 6; ++i)
        batch.push_back(head("t" + std::to_string(i), i));
    auto result = ai_assign_threads(ai, config(), projects, {{"a@b", "x", 7}}, batch);
    EXPECT_EQ(result.threads, 6u);
    ASSERT_TRUE(result.placements) << result.placements.error();
    const Placements want{{"t1", 3}, {"t2", 4}, {"t3", 0}, {"t4", 0}, {"t5", 0}, {"t6", 0}};
    EXPECT_EQ(*result.placements, want);
    EXPECT_EQ(last_system().find("Naudotojas pats"), std::string::npos);
    ASSERT_TRUE(ai_assign_threads(ai, config(), projects, {{"a@b", "Tema", 4}}, batch).placements);
    EXPECT_NE(last_system().find("3: Statyba – namas\n4: Kita – \n\nNaudotojas pats taip priskyrė "
                                 "šiuos laiškus – laikykis tos pačios logikos (tas pats siuntėjas "
                                 "ar tema – tas pats projektas):\nNuo: a@b | Tema: Tema → 4\n\n"),
              std::string::npos)
        << last_system();

    cloud.share<fake::AiShare>().set_answer("Tu skirstai", "be objekto");
    auto bad = ai_assign_threads(ai, config(), projects, {}, batch);
    EXPECT_EQ(bad.threads, 6u);
    EXPECT_EQ(bad.placements.error(), "AI grąžino netinkamą atsakymą");
}

TEST_F(Sorting, BatchesStreamThreeAtATime) {
    cloud.share<fake::AiShare>().set_answer("Tu skirstai", "{}");
    cloud.set_delay(std::chrono::milliseconds(100));
    cloud.script(fake::kCustomRoute, 1, fake::Reply{500, R"({"error":"down"})"});
    std::vector<records::MessageView> heads;
    for (int i = 0; i < 7 * 25 - 3; ++i)
        heads.push_back(head("t" + std::to_string(i), i));
    std::size_t done = 0, errors = 0, seen = 0;
    auto results =
        project_batch_stream(ai, config(), projects, {}, heads, [&](const BatchResult& batch) {
            ++seen;
            done += batch.threads;
            errors += batch.placements ? 0 : 1;
        });
    EXPECT_EQ(results.size(), 7u);
    EXPECT_EQ(seen, 7u);
    EXPECT_EQ(done, heads.size());
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(cloud.peak_in_flight(), 3);
}

TEST_F(Sorting, SuggestionsNeedFiveHeads) {
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(db::upsert_message(*state->main_db, head("t" + std::to_string(i), i)).ok());
    EXPECT_EQ(suggest_projects(env, {}).error(), "Per mažai laiškų aplankams pasiūlyti");
    EXPECT_TRUE(cloud.requests_of(fake::kCustomRoute).empty());
    ASSERT_TRUE(db::upsert_message(*state->main_db, head("t4", 4)).ok());
    cloud.share<fake::AiShare>().set_answer(
        "Tu padedi",
        "```json\n[{\"name\":\" \",\"description\":\"x\"},{\"name\":\"Statyba\"}]\n```");
    auto got = suggest_projects(env, {});
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].name, "Statyba");
    EXPECT_EQ((*got)[0].description, "");
}

TEST_F(Sorting, CategoriesAfterTheRules) {
    for (int i = 0; i < 80; ++i) {
        auto h = head("t" + std::to_string(i), 1000 + i);
        h.from_addr = "Ona <ona@uab" + std::to_string(i) + ".lt>"; // no shared sender history
        ASSERT_TRUE(db::upsert_message(*state->main_db, h).ok());
    }
    auto loaded = rules::load_mail_rules(*state->main_db);
    ASSERT_TRUE(loaded) << loaded.error();
    const auto& rules = *loaded;
    auto heads = db::uncategorized_thread_heads(*state->main_db, 200).value_or({});
    std::vector<std::string> open;
    for (const auto& h : heads)
        if (!rules::category_for_message(*state->main_db, rules, h))
            open.push_back(h.thread_id);
    ASSERT_FALSE(open.empty());
    Json answer = Json::object();
    const char* values[] = {" Reply ", "INFO", "spam", "newsletter"};
    for (std::size_t i = 0; i < open.size(); ++i)
        answer[open[i]] = values[i % 4];
    answer["no-such-thread"] = "info";
    cloud.share<fake::AiShare>().set_answer("Tu rūšiuoji", answer.dump());
    auto count = ai_categorize(env);
    ASSERT_TRUE(count) << count.error();
    const std::size_t sent = std::min<std::size_t>(open.size(), 60);
    EXPECT_EQ(*count, heads.size() - open.size() + sent);
    EXPECT_EQ(cloud.requests_of(fake::kCustomRoute).size(), (sent + 19) / 20);
    auto first = db::thread_messages(*state->main_db, open[0]).value_or({});
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].category.value_or(""), "people");

    cloud.share<fake::AiShare>().set_answer("Tu rūšiuoji", R"({"x": 1})");
    if (open.size() > 60) {
        auto unreadable = ai_categorize(env);
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.error().rfind("Nepavyko perskaityti AI atsakymo: ", 0), 0u);
    }
}

TEST_F(Sorting, GoldenPrompts) {
    using testing::prompt_fixture;
    cloud.share<fake::AiShare>().set_answer("Tu skirstai", "{}");
    std::vector<records::MessageView> batch;
    for (const char* thread : {"t1", "t2"}) {
        batch.push_back(head(thread, 1));
        batch.back().body_text = "Sveiki, ar galėtume susitikti?\nRytoj.\n\n> senas laiškas";
    }
    ASSERT_TRUE(ai_assign_threads(ai, config(), projects,
                                  {{"a@b.lt", "Tema", 4}, {"x@y.lt", "Kita", 9}}, batch)
                    .placements);
    EXPECT_EQ(last_system(), prompt_fixture("assign_projects.system.txt"));
    EXPECT_EQ(last_text(1), prompt_fixture("assign_projects.user.txt"));

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(db::upsert_message(*state->main_db, head("s" + std::to_string(i), i)).ok());
    static_cast<void>(suggest_projects(env, {}));
    EXPECT_EQ(last_system(), prompt_fixture("suggest_projects.system.txt"));

    const std::size_t before = cloud.requests_of(fake::kCustomRoute).size();
    static_cast<void>(ai_categorize(env));
    ASSERT_GT(cloud.requests_of(fake::kCustomRoute).size(), before); // some head left open
    EXPECT_EQ(last_system(), prompt_fixture("categorize_inbox.system.txt"));
}

TEST(Categorize, RetryAfterAFailure) {
    const state::SortingFailure failed{10'000'000, 5'000};
    struct Case {
        std::optional<state::SortingFailure> failure;
        std::int64_t now, newest;
        bool ask;
    };
    const Case cases[] = {
        {std::nullopt, 0, 0, true},
        {failed, 10'000'000, 5'000, false},
        {failed, 10'000'000 + kSortingRetryMs - 1, 5'000, false},
        {failed, 10'000'000 + kSortingRetryMs, 5'000, true},
        {failed, 10'000'001, 5'001, true}, // newer mail
        {failed, 10'000'001, 4'000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorting_may_ask(c.failure, c.now, c.newest), c.ask) << c.now << " " << c.newest;
}

TEST_F(Sorting, FailureBacksOffUntilNewMailOrAnHour) {
    std::int64_t now = 1'000'000'000;
    state->mailbox.clock = [&now] {
        return now;
    };
    const auto add = [&](const std::string& thread, std::int64_t at) {
        auto h = head(thread, at);
        h.from_addr = "Ona <ona@" + thread + ".lt>"; // no shared sender history
        ASSERT_TRUE(db::upsert_message(*state->main_db, h).ok());
    };
    add("t1", 100);
    add("t2", 200);
    const auto calls = [&] {
        return cloud.requests_of(fake::kCustomRoute).size();
    };
    const auto fails = [&] {
        cloud.script(fake::kCustomRoute, 100, fake::Reply{500, "{}"});
    };

    fails();
    auto first = ai_categorize(env);
    ASSERT_FALSE(first);
    const std::size_t after_failure = calls();
    ASSERT_GT(after_failure, 0u);

    now += kSortingRetryMs - 1;
    auto quiet = ai_categorize(env);
    ASSERT_TRUE(quiet) << quiet.error(); // the failure is told once, not at every sync
    EXPECT_EQ(calls(), after_failure);

    add("t3", 300); // new mail: asked again, and failing again starts a new wait
    EXPECT_FALSE(ai_categorize(env));
    const std::size_t after_new_mail = calls();
    EXPECT_GT(after_new_mail, after_failure);
    EXPECT_TRUE(ai_categorize(env));
    EXPECT_EQ(calls(), after_new_mail);

    now += kSortingRetryMs; // an hour on: asked again; a success ends the back-off
    cloud.reset();
    cloud.share<fake::AiShare>().set_answer("Tu rūšiuoji", "{}");
    EXPECT_TRUE(ai_categorize(env));
    const std::size_t after_success = calls();
    EXPECT_GT(after_success, 0u);
    EXPECT_TRUE(ai_categorize(env)); // the heads left open are offered at once
    EXPECT_GT(calls(), after_success);
}

TEST(Categorize, Line) {
    auto h = head("t", 1);
    h.body_text = "> tik\r\n> citata";
    EXPECT_EQ(format_categorize_line(h),
              "t | Nuo: Ona Onaitė <ona@uab.lt> | Tema: Sutartis t | > tik\r > citata");
}

} // namespace
} // namespace brindlet::ai
