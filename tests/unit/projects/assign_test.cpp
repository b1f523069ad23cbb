// Automatic sorting through the commands' routines: rule and newsletter placements before the
// model, the progress of its batches, the first error, the folder labels afterwards, and the
// inbox categories when the model has no key.
#include "ai/categorize.h"
#include "cmd/projects/projects.h"
#include "cmd/projects/sorting.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "db/messages.h"
#include "db/projects.h"
#include "fake_cloud/ai.h"
#include "rules/rules.h"
#include "secrets/fake_key_source.h"
#include "secrets/secret_store.h"
#include "unit/projects/gmail_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd {
namespace {

using Json = nlohmann::json;
using Events = std::vector<std::pair<std::size_t, std::size_t>>;

// Mailbox with a fake Gmail and a fake model behind the same cloud object. Tests seed threads,
// script the model's answer, call run, and then compare the stored placements, the recorded
// progress and the requests the fake received.
class Assign : public testing::GmailMailbox {
protected:
    Assign() {
        std::vector<std::unique_ptr<secrets::KeySource>> sources;
        sources.push_back(std::make_unique<secrets::FakeKeySource>(
            std::make_shared<secrets::FakeKeySource::Switches>()));
        // The store asks for its path through this lambda, which hands out a pointer to a member;
        // secrets_path is declared before secret_store and therefore outlives it.
        secret_store = std::make_unique<secrets::SecretStore>(
            [this] { return &secrets_path; },
            std::make_shared<secrets::Protector>(std::move(sources)));
        set_ai("custom");
        // Counting the requests for a Google token lets a test show that an IMAP account gets by
        // without one.
        state->mailbox.google_token = [this](const std::string&) -> Result<std::string> {
            ++token_asks;
            return std::string("test-token");
        };
    }
    // ASSERT_TRUE needs a function returning void, so the constructor cannot hold these checks
    // itself. The base URL points at the fake for each provider name, but no key is stored, which
    // is what makes "openai" unusable here.
    void set_ai(std::string_view provider) {
        ASSERT_TRUE(db::db_set_setting(*state->main_db, "ai_provider", provider));
        ASSERT_TRUE(
            db::db_set_setting(*state->main_db, "custom_base_url", cloud.url() + "/custom/v1"));
        ASSERT_TRUE(db::db_set_setting(*state->main_db, "model", "m"));
    }
    db::Db& db() { return db_of("main"); }
    // Two projects with their folder labels on the fake.
    std::pair<std::int64_t, std::int64_t> two_projects() {
        // Id 0 goes in for a new project and the stored ids come back. Tests need these real ids,
        // both for rule targets and for the model's answers.
        auto saved = projects::save_projects(
            ctx(), api, {{0, "Statyba", "namai", 0}, {0, "Kita", "", 0}}, false);
        EXPECT_TRUE(saved && saved->size() == 2u);
        return saved ? std::pair{(*saved)[0].id, (*saved)[1].id} : std::pair{0L, 0L};
    }
    // Threads t<i> from senders without any history, newest first in index order.
    void threads(int count, int from = 0) {
        // The date falls as the index grows, so t0 is the newest. Each sender has a domain of its
        // own, which keeps a rule for one domain from catching the others.
        for (int i = from; i < from + count; ++i)
            seed("m" + std::to_string(i), "t" + std::to_string(i), {"INBOX"}, 100'000 - i,
                 "Ona <ona" + std::to_string(i) + "@uab" + std::to_string(i) + ".lt>");
    }
    // Progress arrives as (done, total) pairs. The vector has no lock, so this relies on the calls
    // coming one at a time and ending before assign_projects returns.
    Result<std::uint64_t> run(std::optional<std::int64_t> limit, const accounts::StoreCtx& scope) {
        ai::FeatureEnv env{ai, scope, *secret_store};
        return projects::assign_projects(
            env, api, limit, [this](std::size_t d, std::size_t t) { events.emplace_back(d, t); });
    }
    // Counts from the start of the test or the last clear_requests, not per run.
    std::size_t ai_calls() const { return cloud.requests_of(fake::kCustomRoute).size(); }

    std::filesystem::path secrets_path = dir / "secrets.json";
    std::unique_ptr<secrets::SecretStore> secret_store;
    ai::AiEnv ai{runtime, client, state->ai, [] { return std::string(); }, ""};
    Events events;
    int token_asks = 0;
};

// Sixty threads split three ways: t0 to t9 match the rule, t10 to t14 carry a newsletter or info
// category, and the remaining 45 go to the model in batches of 25 and 20.
TEST_F(Assign, RulesNewslettersThenTheModel) {
    const auto [statyba, kita] = two_projects();
    threads(60);
    // Stores the first ten messages again with a sender the rule below matches; the other fifty
    // keep theirs.
    for (int i = 0; i < 10; ++i) {
        auto row = testing::mail("m" + std::to_string(i), "t" + std::to_string(i), 100'000 - i);
        row.from_addr = "Rangovas <r@statyba.lt>";
        store("main", row);
    }
    ASSERT_TRUE(db::db_set_setting(db(), "mail_rules",
                                   Json::array({{{"field", "from"},
                                                 {"value", "statyba.lt"},
                                                 {"action", "folder"},
                                                 {"target", std::to_string(statyba)}}})
                                       .dump()));
    // Even numbers become newsletter and odd ones info. Both kinds skip the model and end in
    // project 0.
    for (int i = 10; i < 15; ++i)
        ASSERT_TRUE(db::update_thread_category(db(), "t" + std::to_string(i),
                                               i % 2 ? "info" : "newsletter"));
    // t15 has its id as a number and t16 as a string, and both forms must be accepted. The entry
    // for t0 contradicts the rule and must lose, since t0 was placed before the model was asked.
    cloud.share<fake::AiShare>().set_answer(
        "Tu skirstai", Json{{"t15", statyba}, {"t16", std::to_string(kita)}, {"t0", kita}}.dump());

    // The delay makes requests overlap long enough for the peak to show the real limit, and the
    // reset leaves out the requests made while setting up projects.
    cloud.set_delay(std::chrono::milliseconds(30));
    cloud.reset_peak();
    auto placed = run(60, ctx());
    ASSERT_TRUE(placed) << placed.error();
    // Ten by the rule plus t15 and t16; threads put in project 0 are not counted.
    EXPECT_EQ(*placed, 12u);
    EXPECT_EQ(ai_calls(), 2u);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (std::pair<std::size_t, std::size_t>{0, 45}));
    // The two batches run side by side, so either may finish first.
    EXPECT_TRUE(events[1].first == 25 || events[1].first == 20) << events[1].first;
    EXPECT_EQ(events[2], (std::pair<std::size_t, std::size_t>{45, 45}));

    struct Row {
        const char* thread;
        std::int64_t project;
    };
    // Row 0 means looked at and left without a project. t17 and t59 are absent from the model's
    // answer and still get it, which keeps them from being offered again.
    for (const Row& r : {Row{"t0", statyba},
                         {"t9", statyba},
                         {"t10", 0},
                         {"t11", 0},
                         {"t15", statyba},
                         {"t16", kita},
                         {"t17", 0},
                         {"t59", 0}})
        EXPECT_EQ(db::thread_project_row(db(), r.thread), r.project) << r.thread;
    // Every head now has a row: a second run has nothing to send.
    events.clear();
    // value_or(99) turns an error into a number no case expects, so a failed run cannot pass for
    // zero placements.
    EXPECT_EQ(run(60, ctx()).value_or(99), 0u);
    EXPECT_EQ(events, (Events{{0, 0}}));
    EXPECT_EQ(ai_calls(), 2u);

    // Folder labels are changed in the background after run has returned, so the peak and the
    // server's labels can be read only once that work is idle.
    ASSERT_TRUE(folders::wait_background_idle(state->mailbox, std::chrono::seconds(10)));
    EXPECT_EQ(cloud.peak_in_flight(), 5); // the 12 relabellings, 5 at a time
    const std::string label = label_id("Folders/Statyba");
    for (const char* id : {"m0", "m15"})
        EXPECT_NE(std::find(server(id).begin(), server(id).end(), label), server(id).end()) << id;
    EXPECT_EQ(server("m17"), Labels{"INBOX"});
}

// A failed model call does not stop the other batches, and the run returns an error only when no
// batch got through.
TEST_F(Assign, BatchFailures) {
    const auto [statyba, kita] = two_projects();
    static_cast<void>(kita);
    threads(100);
    cloud.set_delay(std::chrono::milliseconds(50));
    cloud.reset_peak();
    cloud.script(fake::kCustomRoute, -1, fake::Reply{500, R"({"error":{"message":"down"}})"});
    auto failed = run(100, ctx());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().find("down") != std::string::npos, true) << failed.error();
    EXPECT_EQ(cloud.peak_in_flight(), 3);
    // The opening report plus one for each of the four batches: a batch that failed at the model
    // still counts as done, so progress reaches 100 of 100.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.back(), (std::pair<std::size_t, std::size_t>{100, 100}));

    // Failed batches wrote nothing: the same heads are offered again, and one placement wins.
    cloud.reset_share(cloud.share<fake::AiShare>());
    // Three failures for four batches leave one to succeed. A result of exactly 1 also shows that
    // a failed request is not repeated within the run, as a repeat would find the scripted
    // failures used up.
    cloud.script(fake::kCustomRoute, 3, fake::Reply{500, R"({"error":{"message":"down"}})"});
    Json answer = Json::object();
    // The indexes 0, 25, 50 and 75 each fall in a different batch, so the count is 1 whichever
    // batch succeeds.
    for (int i = 0; i < 100; ++i)
        answer["t" + std::to_string(i)] = i % 25 == 0 ? statyba : 0; // one in each batch
    cloud.share<fake::AiShare>().set_answer("Tu skirstai", answer.dump());
    events.clear();
    EXPECT_EQ(run(100, ctx()).value_or(99), 1u);
}

// Unlike a failed model call, a failed write ends the run even if other batches were already
// stored.
TEST_F(Assign, AStoreFailureEndsTheRunAtOnce) {
    const auto [statyba, kita] = two_projects();
    static_cast<void>(kita);
    threads(100);
    Json answer = Json::object();
    for (int i = 0; i < 100; ++i)
        answer["t" + std::to_string(i)] = statyba;
    cloud.share<fake::AiShare>().set_answer("Tu skirstai", answer.dump());
    // The trigger rejects one row, t30, which belongs to the second batch of 25.
    ASSERT_TRUE(db().with_writer([](db::Connection& conn) {
        return db::exec(conn, "CREATE TRIGGER no_t30 BEFORE INSERT ON thread_project WHEN "
                              "NEW.thread_id = 't30' BEGIN SELECT RAISE(ABORT, 'boom'); END");
    }));
    cloud.clear_requests();
    auto failed = run(100, ctx());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("boom"), std::string::npos) << failed.error();
    ASSERT_FALSE(events.empty());
    EXPECT_LT(events.size(), 5u); // the failed batch and those after it report nothing
    EXPECT_LT(events.back().first, 100u);
    // Waiting first gives any relabelling time to reach the fake, so that the zero below means
    // something.
    ASSERT_TRUE(folders::wait_background_idle(state->mailbox, std::chrono::seconds(10)));
    EXPECT_EQ(count("POST /threads/{id}/modify"), 0u); // no labels after a failed run
}

TEST_F(Assign, NothingToDoAndImap) {
    threads(3);
    // With no projects the run stops before its first report, so there are no events, not even the
    // {0, 0} seen when projects exist but no thread is left.
    EXPECT_EQ(run(std::nullopt, ctx()).value_or(99), 0u);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ai_calls(), 0u);

    auto imap = accounts::scope_for(ctx(), std::string_view("a1"));
    ASSERT_TRUE(imap);
    // Projects belong to an account's own database; main still has none.
    ASSERT_TRUE(db::replace_projects(db_of("a1"), {{0, "Statyba", "", 0}}, false));
    for (int i = 0; i < 3; ++i)
        store("a1", testing::mail("i" + std::to_string(i), "it" + std::to_string(i), i));
    auto id = db::projects_with_counts(db_of("a1")).value_or({}).at(0).id;
    cloud.share<fake::AiShare>().set_answer("Tu skirstai", Json{{"it1", id}}.dump());
    token_asks = 0;
    EXPECT_EQ(run(std::nullopt, *imap).value_or(99), 1u);
    EXPECT_EQ(token_asks, 0);
    EXPECT_EQ(db::thread_project_row(db_of("a1"), "it1"), id);

    // Without a usable AI configuration only the rules place threads; no batch is made.
    set_ai("openai");
    // it0 to it2 were settled by the run above, so a new thread is needed to have something a
    // model could have been asked about.
    store("a1", testing::mail("i9", "it9", 9));
    events.clear();
    EXPECT_EQ(run(std::nullopt, *imap).value_or(99), 0u);
    EXPECT_EQ(events, (Events{{0, 0}}));
}

TEST_F(Assign, CategoriesStoredBeforeAFailedAiAnswerAreTheAnswer) {
    threads(5);
    seed("n1", "tn1", {"INBOX"}, 200'000, "Parduotuvė <noreply@shop.lt>");
    auto loaded = rules::load_mail_rules(db());
    ASSERT_TRUE(loaded) << loaded.error();
    const auto& rules = *loaded;
    std::size_t decided = 0;
    for (const auto& h : db::uncategorized_thread_heads(db(), 200).value_or({}))
        decided += rules::category_for_message(db(), rules, h).has_value();
    // Both bounds matter: with nothing decided locally the expected count would be 0, and with all
    // six decided the model would not be needed.
    ASSERT_GE(decided, 1u);
    ASSERT_LT(decided, 6u) << "some thread is left to the AI";
    // Not JSON, so the model's part fails after the local decisions have been stored. The result
    // is then their count, not an error.
    cloud.share<fake::AiShare>().set_answer("Tu rūšiuoji", "ne JSON");
    const accounts::StoreCtx scope = ctx();
    ai::FeatureEnv env{ai, scope, *secret_store};
    auto stored = ai::ai_categorize(env);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, decided);
    EXPECT_EQ(db::uncategorized_thread_heads(db(), 200).value_or({}).size(), 6 - decided);
    // No newer mail within the hour: the failed AI is not asked again, nothing more is stored.
    EXPECT_EQ(ai::ai_categorize(env).value_or(99), 0u);
}

// Without a key the local decisions are still stored. Once a provider works, the newest 60
// undecided threads go out in three requests of 20.
TEST_F(Assign, CategoriesWithoutAKeyAndTheNewest60) {
    threads(250);
    auto loaded = rules::load_mail_rules(db());
    ASSERT_TRUE(loaded) << loaded.error();
    const auto& rules = *loaded;
    auto heads = db::uncategorized_thread_heads(db(), 200).value_or({});
    ASSERT_EQ(heads.size(), 200u);
    std::vector<std::string> open;
    for (const auto& h : heads)
        if (!rules::category_for_message(db(), rules, h))
            open.push_back(h.thread_id);
    // Fewer than 60 undecided threads would make the counts further down meaningless.
    ASSERT_GE(open.size(), 60u);
    const std::size_t decided = heads.size() - open.size();

    set_ai("openai"); // no key stored
    const accounts::StoreCtx scope = ctx();
    ai::FeatureEnv env{ai, scope, *secret_store};
    EXPECT_EQ(ai::ai_categorize(env).value_or(99), decided);
    EXPECT_EQ(ai_calls(), 0u);

    set_ai("custom");
    Json answer = Json::object();
    for (int i = 0; i < 250; ++i)
        answer["t" + std::to_string(i)] = "info";
    cloud.share<fake::AiShare>().set_answer("Tu rūšiuoji", answer.dump());
    // The keyless run does not hold this one back, although no mail has arrived since; a failed
    // answer, as in the test above, does.
    EXPECT_EQ(ai::ai_categorize(env).value_or(0), 60u);
    ASSERT_EQ(ai_calls(), 3u);
    for (const auto& request : cloud.requests_of(fake::kCustomRoute)) {
        const std::string user = Json::parse(request.body)["messages"][1]["content"];
        // Nineteen line breaks make 20 lines, one for each thread in the request.
        EXPECT_EQ(std::count(user.begin(), user.end(), '\n'), 19);
    }
    EXPECT_EQ(db::thread_messages(db(), open[59]).value_or({}).at(0).category, "info");
    // The 61st undecided thread must stay without a category. If there are exactly 60, the index
    // wraps to 0, a thread that did get "info", so the lookup stays in range and the expected
    // value changes with it.
    EXPECT_EQ(db::thread_messages(db(), open[60 % open.size()]).value_or({}).at(0).category,
              open.size() > 60 ? std::nullopt : std::optional<std::string>("info"));
}

} // namespace
} // namespace brindlet::cmd
