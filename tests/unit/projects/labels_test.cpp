/*
 * Checks that projects in the store and "Folders/..." labels on Gmail follow each other in both
 * directions. Changes start from a saved project list, from a thread assignment or from a label
 * listing, which creates labels for unlinked projects and adopts labels it finds. The tests then
 * compare the stored projects, the stored message labels and the fake server. Work that a listing
 * or a relabelling starts in the background has to be waited for before its result is read.
 * Several tests clear the request log first, so that a count of zero speaks only for the step
 * under test.
 */
#include "cmd/mail/labels.h"
#include "cmd/projects/projects.h"
#include "db/projects.h"
#include "db/settings.h"
#include "folders/labels.h"
#include "unit/projects/gmail_fixture.h"

#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

using records::Project;

class ProjectLabels : public testing::GmailMailbox {
protected:
    db::Db& db() { return db_of("main"); }
    // A failed read gives an empty list here, so tests assert the size before they index into it.
    std::vector<db::ProjectLabel> stored() { return db::project_labels(db()).value_or({}); }
    std::vector<std::string> names(const std::vector<records::Label>& labels) {
        std::vector<std::string> out;
        for (const auto& l : labels)
            out.push_back(l.name);
        return out;
    }
    void add_label(const std::string& id, const std::string& name) {
        cloud.gmail().add_label({{"id", id}, {"name", name}, {"type", "user"}});
    }
    // Builds a successful listing holding just these labels, whatever the fake itself has. This
    // lets a test play a list that lags behind the labels already created.
    fake::Reply label_list(const std::vector<std::pair<std::string, std::string>>& labels) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [id, name] : labels)
            list.push_back({{"id", id}, {"name", name}, {"type", "user"}});
        return {200, nlohmann::json{{"labels", list}}.dump()};
    }
};

TEST_F(ProjectLabels, ProjectsMirrorAsFolderLabels) {
    seed("m1", "t1", {"INBOX"});
    // Id 0 asks for a new project. The stored name is trimmed but keeps its slash, while the label
    // turns the slash into a hyphen: "  Acme / Beta " is stored as "Acme / Beta" and labelled
    // "Folders/Acme - Beta". A slash left in the label would read as one more level of nesting.
    auto saved = projects::save_projects(ctx(), api, {Project{0, "  Acme / Beta ", "", 0}}, false);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ((*saved)[0].name, "Acme / Beta");
    const std::int64_t acme = (*saved)[0].id;
    const std::string label = label_id("Folders/Acme - Beta");
    ASSERT_FALSE(label.empty());
    EXPECT_FALSE(label_id("Folders").empty());
    EXPECT_EQ(stored()[0].gmail_label, label);

    auto listed = mail::list_mailbox_labels(ctx(), api);
    ASSERT_TRUE(listed);
    EXPECT_EQ(names(*listed), (std::vector<std::string>{"Folders", "Folders/Acme - Beta"}));
    // The listing also fills the cache, which is what a mailbox without a token is answered from.
    EXPECT_EQ(mail::cached_labels(db()), *listed);

    ASSERT_TRUE(projects::set_thread_project(ctx(), api, "t1", acme));
    EXPECT_EQ(server("m1"), (Labels{"INBOX", label}));
    EXPECT_EQ(local("m1"), (Labels{"INBOX", label}));
    EXPECT_EQ(projects::thread_project(ctx(), "t1"), acme);

    // A rename keeps the label id; the threads are not asked again.
    cloud.clear_requests();
    // A known id makes this a rename in place. Since the label keeps its id, threads that carry it
    // need no change, and the modify count stays at zero.
    ASSERT_TRUE(projects::save_projects(ctx(), api, {Project{acme, "Gama", "", 0}}, false));
    EXPECT_EQ(label_id("Folders/Gama"), label);
    EXPECT_EQ(count("POST /threads/{id}/modify"), 0u);

    // Out of every project by hand: a manual 0, and the label goes.
    ASSERT_TRUE(projects::set_thread_project(ctx(), api, "t1", 0));
    EXPECT_EQ(server("m1"), Labels{"INBOX"});
    EXPECT_EQ(projects::thread_project(ctx(), "t1"), 0);
    // The two answers differ: 0 is a stored choice of no project, and nullopt means nothing is
    // stored for the thread.
    EXPECT_EQ(projects::thread_project(ctx(), "no-row"), std::nullopt);

    // Deleting the project deletes its label on Gmail and in the store.
    ASSERT_TRUE(projects::set_thread_project(ctx(), api, "t1", acme));
    // The saved list is the whole set of projects, so one that is left out is deleted. An empty
    // list deletes them all.
    ASSERT_TRUE(projects::save_projects(ctx(), api, {}, false));
    EXPECT_EQ(label_id("Folders/Gama"), "");
    EXPECT_EQ(local("m1"), Labels{"INBOX"});
}

// An assignment names a stored thread and a listed project; anything else stores nothing.
TEST_F(ProjectLabels, UnknownThreadsAndProjectsAreRefused) {
    seed("m1", "t1", {"INBOX"});
    auto id = db::insert_project(db(), "Esamas", "");
    ASSERT_TRUE(id);
    // The last case shows that taking a thread out of its project, with project 0, still needs a
    // stored thread. Negative ids are refused like unknown ones, so 0 is the one special value.
    struct Case {
        const char* thread;
        std::int64_t project;
        const char* refusal;
    } cases[] = {
        {"no-such-thread", *id, mail::kThreadUnknown},
        {"t1", *id + 100, projects::kProjectUnknown},
        {"t1", -1, projects::kProjectUnknown},
        {"no-such-thread", 0, mail::kThreadUnknown},
    };
    for (const auto& c : cases) {
        auto set = projects::set_thread_project(ctx(), api, c.thread, c.project);
        ASSERT_FALSE(set) << c.thread << " " << c.project;
        EXPECT_EQ(set.error(), c.refusal);
        EXPECT_EQ(projects::thread_project(ctx(), c.thread), std::nullopt);
    }
    // The refusals come before any label change is sent to Gmail, so a bad assignment cannot leave
    // the server and the store apart.
    EXPECT_EQ(count("POST /threads/{id}/modify"), 0u);
    ASSERT_TRUE(projects::set_thread_project(ctx(), api, "t1", *id));
    EXPECT_EQ(projects::thread_project(ctx(), "t1"), *id);
}

TEST_F(ProjectLabels, ListingLabelsTheThreadsOfNewlyLinkedProjects) {
    seed("m1", "t1", {"INBOX"});
    seed("m2", "t2", {"INBOX"});
    auto id = db::insert_project(db(), "Senas", "");
    ASSERT_TRUE(id);
    // Written straight to the store while the project has no label, so the thread is assigned but
    // Gmail knows nothing of it. The listing has to create the label and then catch up on such
    // threads; t2 has no assignment and must stay as it was.
    ASSERT_TRUE(db::assign_thread_project(db(), "t1", *id, false));
    auto listed = mail::list_mailbox_labels(ctx(), api);
    ASSERT_TRUE(listed);
    EXPECT_EQ(names(*listed), (std::vector<std::string>{"Folders", "Folders/Senas"}));
    // The listing returns before the threads are labelled. Without this wait the checks below
    // would race with the background moves.
    ASSERT_TRUE(folders::wait_background_idle(state->mailbox, std::chrono::seconds(10)));
    const std::string label = label_id("Folders/Senas");
    EXPECT_EQ(server("m1"), (Labels{"INBOX", label}));
    EXPECT_EQ(local("m1"), (Labels{"INBOX", label}));
    EXPECT_EQ(server("m2"), Labels{"INBOX"});
}

TEST_F(ProjectLabels, RelabellingAfterSortingAddsEachLabel) {
    add_label("Label_A", "Folders/A");
    auto a = db::insert_project(db(), "A", "Label_A");
    auto plain = db::insert_project(db(), "B", "");
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    // Threads t0 to t6 go to the labelled project and t7 to the one without a label. t7 therefore
    // has nothing to add and keeps just INBOX.
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        seed("m" + n, "t" + n, {"INBOX"});
        pairs.emplace_back("t" + n, i == 7 ? *plain : *a);
    }
    pairs.emplace_back("unknown-thread", *a); // Gmail refuses it; the others go on
    projects::relabel_assigned_threads(*state, accounts::current_db(ctx()), api, "test-token",
                                       pairs);
    ASSERT_TRUE(folders::wait_background_idle(state->mailbox, std::chrono::seconds(10)));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(local("m" + std::to_string(i)), (Labels{"INBOX", "Label_A"})) << i;
    EXPECT_EQ(server("m7"), Labels{"INBOX"});
    // Seven labelled threads and the unknown one make eight moves, more than the five allowed at
    // once, so the limit is really put to work.
    EXPECT_LE(cloud.peak_in_flight(), 5);
}

TEST_F(ProjectLabels, AnIncompleteListDeletesNoProject) {
    add_label("Label_K", "Folders/Keep");
    ASSERT_TRUE(db::insert_project(db(), "Keep", "Label_K"));
    ASSERT_TRUE(db::insert_project(db(), "Naujas", ""));
    // The first two listings as the fake has them, the one after the creations fails.
    cloud.script(fake::gmail_route("GET /labels"), 2, label_list({{"Label_K", "Folders/Keep"}}));
    cloud.script(fake::gmail_route("GET /labels"), 1, {500, R"({"error":{"message":"x"}})"});
    // The creation of "Folders/Naujas" succeeds but the list in hand predates it. Adopting from
    // that list would take the new project for one whose label was deleted, so both projects must
    // survive and the new one must already hold its label id.
    auto first = mail::list_mailbox_labels(ctx(), api);
    ASSERT_TRUE(first);
    EXPECT_EQ(names(*first), std::vector<std::string>{"Folders/Keep"});
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_FALSE(stored()[1].gmail_label.empty());

    // The scripted replies are used up, so this listing sees the fake's real labels, including the
    // parent "Folders" made during the first call.
    auto second = mail::list_mailbox_labels(ctx(), api);
    ASSERT_TRUE(second);
    EXPECT_EQ(names(*second),
              (std::vector<std::string>{"Folders", "Folders/Keep", "Folders/Naujas"}));
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(ProjectLabels, APartWaySyncWaitsForTheNextListing) {
    add_label("Label_R", "Folders");
    ASSERT_TRUE(db::insert_project(db(), "A", ""));
    ASSERT_TRUE(db::insert_project(db(), "B", ""));
    // The scripted reply hands out Label_A without the fake adding such a label, so A is linked to
    // an id that no list contains. The next creation fails, which stops the sync between A and B.
    cloud.script(fake::gmail_route("POST /labels"), 1,
                 {200, R"({"id":"Label_A","name":"Folders/A","type":"user"})"});
    cloud.script(fake::gmail_route("POST /labels"), 1, {500, R"({"error":{"message":"x"}})"});
    auto first = mail::list_mailbox_labels(ctx(), api);
    ASSERT_TRUE(first);
    EXPECT_EQ(names(*first), std::vector<std::string>{"Folders"});
    ASSERT_EQ(stored().size(), 2u) << "A's label is unknown to the list, yet A stays";
    EXPECT_EQ(stored()[0].gmail_label, "Label_A");

    // The second listing repairs both: B gets its label, and A's link moves from Label_A to the id
    // the fake really gave "Folders/A". A missing label on its own must not delete the project
    // while a sync is unfinished.
    auto second = mail::list_mailbox_labels(ctx(), api);
    ASSERT_TRUE(second);
    EXPECT_EQ(names(*second), (std::vector<std::string>{"Folders", "Folders/A", "Folders/B"}));
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].gmail_label, label_id("Folders/A"));
}

// Of the labels without a project, only "Folders/ Gap " becomes one. The bare "Folders", a blank
// name, the deeper "Folders/Sales/2024" and the lower-case "folders/Sales" are passed over. "Old
// name" takes the name of its label, Plans, and "Gone" is deleted because Label_X is not in the
// list.
TEST_F(ProjectLabels, AdoptionFromGmail) {
    seed("m1", "t1", {"INBOX", "Label_W"});
    add_label("Label_W", "Folders/Work");
    add_label("Label_P", "Folders/Plans");
    add_label("Label_G", "Folders/ Gap ");
    add_label("Label_D", "Folders/Sales/2024");
    add_label("Label_L", "folders/Sales");
    add_label("Label_E", "Folders/  ");
    add_label("Label_F", "Folders");
    ASSERT_TRUE(db::insert_project(db(), "Work", "Label_W"));
    ASSERT_TRUE(db::insert_project(db(), "Old name", "Label_P"));
    ASSERT_TRUE(db::insert_project(db(), "Gone", "Label_X"));
    auto other = db::insert_project(db(), "Other", "Label_O");
    add_label("Label_O", "Folders/Other");
    // The assignment is an automatic one to Other, while the message carries the label of Work.
    // Adoption moves the thread to Work, since a label on the message outranks an automatic
    // choice.
    ASSERT_TRUE(db::assign_thread_project(db(), "t1", *other, false));
    auto listed = mail::list_mailbox_labels(ctx(), api);
    ASSERT_TRUE(listed);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& row : stored())
        got.emplace_back(row.name, row.gmail_label);
    // The name keeps its blanks, so the next listing finds it equal and renames nothing.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Work", "Label_W"},
                                                                     {"Plans", "Label_P"},
                                                                     {"Other", "Label_O"},
                                                                     {" Gap ", "Label_G"}}));
    EXPECT_EQ(db::thread_project_id(db(), "t1"), stored()[0].id) << "the label wins, manual";
    // The result tells whether anything changed. A repeat over the same list must say false, or
    // every listing would count as a change.
    auto again = folders::adopt_folder_labels(db(), *listed);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

TEST_F(ProjectLabels, AnUnlinkedProjectOfTheSameNameTakesTheLabel) {
    ASSERT_TRUE(db::insert_project(db(), "Kita", ""));
    ASSERT_TRUE(db::insert_project(db(), "work", ""));
    // Names are compared without outer blanks and without regard to case, so " Work " matches
    // "work". The project keeps its own spelling and just gains the label id; a second project of
    // the same name would be a duplicate.
    auto changed =
        folders::adopt_folder_labels(db(), {{"Label_W", "Folders/ Work ", std::nullopt}});
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed);
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[1].name, "work");
    EXPECT_EQ(stored()[1].gmail_label, "Label_W");
    EXPECT_FALSE(*folders::adopt_folder_labels(db(), {{"Label_W", "Folders/work", std::nullopt}}));
}

TEST_F(ProjectLabels, CommandsAndTheirRefusals) {
    ASSERT_TRUE(db::db_set_setting(db(), "labels_cache", R"([["Label_1","Work"]])"));
    // With no token source the listing falls back to the cache. A cached pair has an id and a name
    // but no colour, hence the nullopt.
    state->mailbox.google_token = nullptr;
    EXPECT_EQ(mail::list_mailbox_labels(ctx(), api).value_or({}),
              (std::vector<records::Label>{{"Label_1", "Work", std::nullopt}}));
    ASSERT_TRUE(db::db_set_setting(db(), "labels_cache", "{oops"));
    // The fallback holds one label, so a failed call would not look empty. This proves that an
    // unreadable cache gives an empty list and not an error.
    EXPECT_TRUE(mail::list_mailbox_labels(ctx(), api).value_or({{"x", "y", {}}}).empty());
    state->mailbox.google_token = [](const std::string&) -> Result<std::string> {
        return std::string("test-token");
    };

    auto work = mail::create_label(ctx(), api, "  Work ");
    ASSERT_TRUE(work);
    EXPECT_EQ(work->name, "Work");
    EXPECT_EQ(mail::create_label(ctx(), api, "  ").error(), "Įrašyk žymos pavadinimą");
    EXPECT_EQ(mail::rename_label(ctx(), api, work->id, " ").error(), "Įrašyk žymos pavadinimą");
    ASSERT_TRUE(mail::label_color(ctx(), api, work->id, "#16a766"));
    auto patch = cloud.requests_of(fake::gmail_route("PATCH /labels/{id}"));
    ASSERT_EQ(patch.size(), 1u);
    // The caller names just the background; the text colour sent with it is chosen by the command,
    // white for this green.
    EXPECT_EQ(
        nlohmann::json::parse(patch[0].body),
        (nlohmann::json{{"color", {{"backgroundColor", "#16a766"}, {"textColor", "#ffffff"}}}}));

    seed("m1", "t1", {"INBOX"});
    cloud.clear_requests();
    // Nothing to add and nothing to remove succeeds without a request.
    ASSERT_TRUE(mail::thread_labels(ctx(), api, "t1", {}, {}));
    EXPECT_TRUE(cloud.requests().empty());
    ASSERT_TRUE(mail::thread_labels(ctx(), api, "t1", {work->id, "UNREAD"}, {"INBOX"}));
    EXPECT_EQ(server("m1"), (Labels{work->id, "UNREAD"}));
    EXPECT_EQ(local("m1"), server("m1"));
    // The store keeps a read flag beside the labels, and adding UNREAD has to update both.
    EXPECT_TRUE(db::get_message(db(), "m1").value()->is_unread);

    ASSERT_TRUE(mail::delete_label(ctx(), api, work->id));
    EXPECT_EQ(local("m1"), Labels{"UNREAD"});
    // A refusal by Gmail reaches the caller with its status, so deleting a label twice is an error
    // and not a silent success.
    auto again = mail::delete_label(ctx(), api, work->id);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().starts_with("Gmail klaida (404")) << again.error();

    // The a1 mailbox is not on Gmail. Listing its labels gives an empty list, while each change is
    // refused, and none of these calls may reach the server.
    auto imap = accounts::scope_for(ctx(), "a1");
    ASSERT_TRUE(imap);
    cloud.clear_requests();
    EXPECT_TRUE(mail::list_mailbox_labels(*imap, api).value_or({{"x", "y", {}}}).empty());
    EXPECT_EQ(mail::create_label(*imap, api, "W").error(), "Žymos veikia tik su Gmail dėžute");
    EXPECT_EQ(mail::rename_label(*imap, api, "L", "W").error(), "Ši dėžutė ne Gmail");
    EXPECT_EQ(mail::delete_label(*imap, api, "L").error(), "Ši dėžutė ne Gmail");
    EXPECT_EQ(mail::label_color(*imap, api, "L", "#fff").error(), "Ši dėžutė ne Gmail");
    EXPECT_EQ(mail::thread_labels(*imap, api, "t", {"L"}, {}).error(), "Ši dėžutė ne Gmail");
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(ProjectLabels, MovesBetweenProjectsTouchOnlyLabelledOnes) {
    seed("m1", "t1", {"INBOX"});
    add_label("Label_3", "Folders/Trys");
    auto three = db::insert_project(db(), "Trys", "Label_3");
    auto five = db::insert_project(db(), "Penki", "");
    auto six = db::insert_project(db(), "Šeši", "");
    // The last two arguments are the project left and the project entered, and 0 stands for none,
    // so this move only adds a label.
    ASSERT_TRUE(folders::move_thread_label(db(), api, "test-token", "t1", 0, *three));
    EXPECT_EQ(server("m1"), (Labels{"INBOX", "Label_3"}));
    cloud.clear_requests();
    // Neither project has a label, so there is nothing to change on Gmail. The next call leaves
    // and enters the same project; removing and adding the one label would be pointless, so it too
    // sends nothing.
    ASSERT_TRUE(folders::move_thread_label(db(), api, "test-token", "t1", *five, *six));
    ASSERT_TRUE(folders::move_thread_label(db(), api, "test-token", "t1", *three, *three));
    EXPECT_TRUE(cloud.requests().empty());
    // The target has no label, so the move comes down to removing Label_3 on both sides.
    ASSERT_TRUE(folders::move_thread_label(db(), api, "test-token", "t1", *three, *five));
    EXPECT_EQ(server("m1"), Labels{"INBOX"});
    EXPECT_EQ(local("m1"), Labels{"INBOX"});
}

} // namespace
} // namespace brindlet::cmd
