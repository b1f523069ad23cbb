/*
 * Sends JSON arguments through the dispatcher to the rules, projects, category, label and sender
 * commands, and checks whether each succeeds and what text it answers. No Gmail account is signed
 * in, so commands that need the server fail with a fixed message while those working on the local
 * store succeed. The cases run in order against one store, and some read what an earlier one left.
 */
#include "cmd/command_inputs.h"
#include "cmd/dispatch.h"
#include "cmd/mail/commands.h"
#include "cmd/projects/projects.h"
#include "cmd/rules/rules.h"
#include "cmd/sender/sender.h"
#include "unit/mailbox/mailbox_fixture.h"
#include "util/runtime.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

using namespace std::chrono_literals;

// Without a Google sign-in: the arguments are read and each command answers.
class OrganiseDispatch : public testing::MailboxFixture {
protected:
    // Commands have to be registered and given a context before the first dispatch. The context
    // holds plain pointers to the state and the runtime, and m1 in t1 is the one message the
    // thread commands refer to.
    void SetUp() override {
        register_command_inputs();
        mail::register_mail_commands();
        register_sender_commands();
        projects::register_project_commands();
        rules::register_rules_commands();
        set_command_context({nullptr, state.get(), &runtime_});
        store("main", testing::mail("m1", "t1", 10));
    }
    // Clears those pointers while the objects behind them still exist; the fixture is destroyed
    // after this.
    void TearDown() override { set_command_context({}); }

    // Turns the callback into a return value. The callback refers to the local promise, so this
    // function must not return before the answer is in, which future.get() ensures.
    Reply call(const std::string& name, const std::string& args) {
        std::promise<Reply> answered;
        auto future = answered.get_future();
        dispatch_or_reject({name, args, "main", [&](Reply r) {
                                answered.set_value(r);
                            }});
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    Runtime runtime_{RuntimeOptions{2, 2, nullptr}};
};

// The order of the table matters. save_projects and set_thread_project both fail for lack of a
// sign-in, yet the reads after them show the project "A" and the row 0: the local write comes
// first and stays. thread_labels succeeds signed out because there is nothing to add or remove.
TEST_F(OrganiseDispatch, EveryCommandAnswers) {
    const char* signed_out = "Neprisijungta prie Gmail";
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        const char* expected; // a piece of the answer
    } cases[] = {
        {"rules_get", "{}", true, "[]"},
        {"rules_save",
         R"({"list":[{"id":"","field":"from","value":" ona ","action":"category","target":"info"}]})",
         true, R"("value":"ona")"},
        {"rules_apply", R"({"all":true,"account":"a1"})", true, "0"},
        {"rules_apply", R"({"account":"zz"})", false, "Tokios dėžutės nėra"},
        {"list_projects", "{}", true, "[]"},
        {"save_projects", R"({"projects":[{"name":" A "}],"reassign":false})", false, signed_out},
        {"list_projects", "{}", true, R"("name":"A")"},
        {"thread_project", R"({"threadId":"t1"})", true, "null"},
        {"set_thread_project", R"({"threadId":"t1","projectId":0})", false, signed_out},
        {"thread_project", R"({"threadId":"t1"})", true, "0"},
        {"set_thread_category",
         R"({"threadId":"t1","category":"info","remember":true,"account":null})", true, "null"},
        {"set_thread_category", R"({"threadId":"t1","category":"Info","remember":false})", false,
         "Nežinoma kategorija"},
        {"categorize_inbox", R"({"account":"zz"})", false, "Tokios dėžutės nėra"},
        {"categorize_inbox", R"({"account":null})", true, "0"},
        {"assign_projects", R"({"limit":null})", true, "0"},
        {"labels", "{}", true, "[]"},
        {"create_label", R"({"name":"x"})", false, signed_out},
        {"rename_label", R"({"id":"L","name":"x"})", false, signed_out},
        {"delete_label", R"({"id":"L"})", false, signed_out},
        {"label_color", R"({"id":"L","color":"#fff"})", false, signed_out},
        {"thread_labels", R"({"threadId":"t1","add":[],"remove":[]})", true, "null"},
        {"unsubscribe_info", R"({"messageId":"m1"})", false, signed_out},
    };
    // A rejected call carries its error text in the same json field, so one search serves both
    // outcomes.
    for (const auto& c : cases) {
        Reply reply = call(c.name, c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.name << ": " << reply.json;
        EXPECT_NE(reply.json.find(c.expected), std::string::npos) << c.name << ": " << reply.json;
    }
}

} // namespace
} // namespace brindlet::cmd
