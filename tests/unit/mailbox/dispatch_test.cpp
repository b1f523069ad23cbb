/*
 * Sends commands by name with JSON arguments through the dispatcher, as the interface would, and
 * checks the JSON that comes back. Setup registers the handlers, hands them a shared context and
 * stores one unread message that most answers refer to. A helper turns the callback answer into a
 * plain return value. There is no Gmail token or IMAP password, so local commands must answer from
 * the store and server commands must refuse with a clear error.
 */
#include "cmd/contacts/contacts.h"
#include "cmd/dispatch.h"
#include "cmd/mail/commands.h"
#include "cmd/sender/sender.h"
#include "platform/fake/fake_framework.h"
#include "unit/mailbox/mailbox_fixture.h"
#include "util/runtime.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd {
namespace {

using namespace std::chrono_literals;

// Owns the framework and the runtime that the command context points to, so both last as long as a
// test does.
class MailboxDispatch : public testing::MailboxFixture {
protected:
    void SetUp() override {
        mail::register_mail_commands();
        register_contacts_commands();
        register_sender_commands();
        // The context holds plain pointers into this fixture and must be set before the first
        // dispatch.
        set_command_context({&framework_.handle(), state.get(), &runtime_});
        set_main_email("me@x.lt");
        auto m = testing::mail("m1", "t1", 10, "INBOX,UNREAD");
        m.body_text = "labas pasauli";
        store("main", m);
    }
    // Clears the context while the runtime and framework still exist; their destructors run after
    // TearDown.
    void TearDown() override { set_command_context({}); }

    // Dispatches one command and waits for its answer, which may arrive on another thread. The
    // callback refers to the local promise, so this function must not return before the answer is
    // in; future.get() sees to that.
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
    platform::fake::FakeFramework framework_;
};

// Rows run in order on one store, so their order matters: the blocked list is empty until
// block_sender adds an address, and the later blocked_senders row expects it. Threads "x" and "y"
// aren't held by a1, so both come back as failed ids.
TEST_F(MailboxDispatch, EveryCommandAnswers) {
    struct Case {
        const char* name;
        const char* args;
        const char* expected; // a piece of the answer
    } cases[] = {
        {"list_unified", R"({"folder":"inbox","search":"","before":null})",
         R"("account_id":"main")"},
        {"list_messages", R"({"folder":"inbox","search":" labas "})", R"("thread_id":"t1")"},
        {"threads_by_id", R"({"ids":["t1"]})", R"("thread_id":"t1")"},
        {"message_local", R"({"id":"m1"})", R"("id":"m1")"},
        {"message_local", R"({"id":"none"})", "null"},
        {"thread_local", R"({"threadId":"t1"})", R"("id":"m1")"},
        {"sent_texts", "{}", "[]"},
        {"login_codes", "{}", "[]"},
        {"counts", "{}", R"("inbox_unread":1)"},
        {"counts_unified", "{}", R"("inbox_unread":1,"scheduled":0)"},
        {"search_excerpts", R"({"threads":["t1"],"terms":["pasaul"]})",
         R"({"t1":"Tema m1 labas pasauli"})"},
        {"search_tab_counts", R"({"search":"pasaul","unified":false})",
         R"({"cat:info":0,"cat:newsletter":0,"cat:other":0,"cat:people":0,"inbox":1})"},
        {"search_tab_counts", R"({"search":"pasaul","unified":true})", R"("inbox":1)"},
        {"list_contacts", "{}", R"("email":"ona@uab.lt")"},
        {"blocked_senders", "{}", "[]"},
        {"unblock_sender", R"({"email":"x@y.lt"})", "[]"},
        {"sender_thread_count", R"({"email":"ona@uab.lt","inbox":true,"account":"main"})", "1"},
        // IMAP mailboxes need no server for these answers.
        {"threads_action", R"({"threadIds":["x","y"],"action":"read","account":"a1"})",
         R"(["x","y"])"},
        {"archive_sender", R"({"email":"ona@uab.lt","account":"a1"})", "0"},
        {"block_sender", R"({"email":"Ona <ona@uab.lt>","existing":false,"account":"zz"})", "0"},
        {"blocked_senders", "{}", R"(["ona@uab.lt"])"},
        // Without a Gmail token opening answers the stored rows.
        {"open_thread", R"({"threadId":"t1","markRead":false})", R"("id":"m1")"},
        {"open_thread", R"({"threadId":"t1"})", R"("is_unread":true)"},
        {"sync_others", "{}", "0"},
    };
    for (const auto& c : cases) {
        Reply reply = call(c.name, c.args);
        EXPECT_TRUE(reply.ok) << c.name << ": " << reply.json;
        // Only a piece of the answer is compared, so fields a row doesn't care about can change
        // without breaking it.
        EXPECT_NE(reply.json.find(c.expected), std::string::npos) << c.name << ": " << reply.json;
    }
    // The server commands reach the Gmail token slot, empty here.
    for (const auto& [name, args] : std::vector<std::pair<const char*, const char*>>{
             {"sync", "{}"},
             {"fill_folder", R"({"folder":"inbox","before":5,"account":"main"})"},
             {"search_remote", R"({"query":"labas","page":null})"},
             {"thread_action", R"({"threadId":"t1","action":"read","account":null})"}}) {
        Reply reply = call(name, args);
        EXPECT_FALSE(reply.ok) << name;
        // Errors are JSON strings too, so the quotation marks are part of the expected text.
        EXPECT_EQ(reply.json, R"("Neprisijungta prie Gmail")") << name;
    }
    // A thread the named account does not hold is refused before its server is asked.
    Reply not_held = call("thread_action", R"({"threadId":"t1","action":"read","account":"a1"})");
    EXPECT_EQ(not_held.json, R"("Laiškas nerastas")");
    // The same thread id now exists in a1 as well. The request gets past the ownership check and
    // stops at the next step, the missing password.
    store("a1", testing::mail("a1-m", "t1", 10));
    Reply no_password =
        call("thread_action", R"({"threadId":"t1","action":"read","account":"a1"})");
    EXPECT_EQ(no_password.json, R"("Nėra IMAP slaptažodžio – pridėk dėžutę iš naujo")");
    // An account id that doesn't exist is an error, not a count of zero.
    Reply unknown =
        call("sender_thread_count", R"({"email":"a@b.lt","inbox":false,"account":"x"})");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.json, R"("Tokios dėžutės nėra")");
}

} // namespace
} // namespace brindlet::cmd
