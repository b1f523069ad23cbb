/*
 * Sends commands with raw JSON arguments through the dispatcher and checks either the exact
 * refusal text or what the handler received after decoding. SetUp registers the command inputs, a
 * context and one echo handler per command. The call helper clears received_, dispatches, waits
 * for the reply and then reads what the handler left in received_. That field is the one channel
 * from handler to test, and mutex_ guards it so that a handler may run on another thread. TearDown
 * takes the handlers and the context away again, since both point into the fixture.
 */
#include "cmd/command_inputs.h"
#include "cmd/dispatch.h"
#include "records/accounts.h"
#include "records/inputs.h"
#include "records/labels.h"
#include "records/send_input.h"
#include "records/views.h"
#include "util/runtime.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace brindlet::records {
namespace {

using namespace std::chrono_literals;

// Each command's handler writes back what it received, so a test sees both
// whether it ran and what the reader decoded.
class Wiring : public ::testing::Test {
protected:
    void SetUp() override {
        cmd::register_command_inputs();
        // The address of an int is passed where an AppState is expected. The handlers registered
        // below read just the call, so a new one that looks into the state would need a real
        // AppState here.
        cmd::set_command_context({nullptr, reinterpret_cast<state::AppState*>(&state_), &runtime_});
        echo("send_email", [](const cmd::Call& c) { return write(c.record<SendInput>("input")); });
        echo("add_imap_account", [](const cmd::Call& c) {
            // Built by hand from the address and the two ports, so the expected text is short:
            // "a@b:993/465" shows that both ports arrived as numbers and were not swapped.
            const auto& in = c.record<ImapInput>("input");
            return in.email + ":" + std::to_string(in.imap_port) + "/" +
                   std::to_string(in.smtp_port);
        });
        echo("save_projects",
             [](const cmd::Call& c) { return write(c.records<Project>("projects")); });
        echo("rules_save", [](const cmd::Call& c) { return write(c.records<Rule>("list")); });
        // Flattens the turns to "q=a;" in order, so one turn with q "1" and a "2" gives "1=2;".
        echo("ask_mail", [](const cmd::Call& c) {
            std::string out;
            for (const auto& t : c.records<AskTurn>("history"))
                out += t.q + "=" + t.a + ";";
            return out;
        });
        echo("cal_save", [](const cmd::Call& c) { return write(c.record<NewEvent>("input")); });
    }

    // The handlers capture this and the context holds pointers to state_ and runtime_, so neither
    // may outlive the test. A command added in SetUp has to be added to this list as well.
    void TearDown() override {
        for (const char* name : {"send_email", "add_imap_account", "save_projects", "rules_save",
                                 "ask_mail", "cal_save"})
            cmd::register_handler(name, {});
        cmd::set_command_context({});
    }

    // The handler stores the text made by f and answers null, so the reply tells just success or
    // refusal. f runs with mutex_ held and therefore must not lock it again.
    void echo(const char* name, std::function<std::string(const cmd::Call&)> f) {
        cmd::register_handler(name, [this, f](const cmd::Call& call) -> Result<std::string> {
            std::lock_guard lock(mutex_);
            received_ = f(call);
            return cmd::json_null();
        });
    }

    // The error text of a refused call, or "ran: " and what the handler received.
    std::string call(const std::string& name, const std::string& args) {
        {
            // Cleared before each dispatch, because several calls share one fixture and an old
            // value would look as if a refused command had run. The lock ends with the block,
            // before the handler needs it.
            std::lock_guard lock(mutex_);
            received_.reset();
        }
        // The reply callback refers to this local promise, so call must not return before the
        // reply has come.
        std::promise<cmd::Reply> answered;
        auto future = answered.get_future();
        cmd::dispatch_or_reject({name, args, "main", [&](cmd::Reply r) {
                                     answered.set_value(r);
                                 }});
        // A timeout marks the test as failed but does not leave the function: get below still
        // waits, which keeps the promise alive for a late reply.
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        cmd::Reply reply = future.get();
        std::lock_guard lock(mutex_);
        // A refusal must come before the handler, so nothing may have been received. The error is
        // itself a JSON string; parsing it removes the quotes and escapes, and the table below can
        // hold plain text.
        if (!reply.ok) {
            EXPECT_FALSE(received_) << name;
            return nlohmann::json::parse(reply.json).get<std::string>();
        }
        // "<nothing>" marks a command that was answered with success although its handler stored
        // no text.
        return "ran: " + received_.value_or("<nothing>");
    }

    Runtime runtime_{RuntimeOptions{2, 1, nullptr}};
    int state_ = 0;
    std::mutex mutex_;
    std::optional<std::string> received_;
};

// The texts are compared whole, so the wording, the argument name and the expected type are all
// part of what callers get.
TEST_F(Wiring, BadRecordArgumentsNeverReachTheHandler) {
    struct Row {
        const char* name;
        const char* args;
        const char* answer;
    };
    // When several things are wrong, one is reported: with `to` 5, `body` 7 and `cc` missing, the
    // answer is about the 7. Whole floats such as 2.0 and digits in quotes are refused for
    // integers. 70000 has the right type but exceeds the u16 limit of 65535, hence "invalid value"
    // instead of "invalid type". A null all_day is refused, although leaving the key out is
    // accepted in the next test.
    for (
        const auto& row : std::vector<Row>{
            {"send_email", R"({"input":{"to":"a","subject":"s","body":"b"}})",
             "invalid args `input` for command `send_email`: missing field `cc`"},
            {"send_email", R"({"input":{"to":5,"body":7}})",
             "invalid args `input` for command `send_email`: invalid type: integer `7`, expected a "
             "string"},
            {"send_email",
             R"({"input":{"to":"a","cc":"","subject":"s","body":"b","followup_days":2.0}})",
             "invalid args `input` for command `send_email`: invalid type: floating point `2.0`, "
             "expected u32"},
            {"add_imap_account",
             R"({"input":{"email":"a@b","imap_host":"h","imap_port":993,"smtp_host":"h","smtp_port":70000,"password":"p"}})",
             "invalid args `input` for command `add_imap_account`: invalid value: integer `70000`, "
             "expected u16"},
            {"add_imap_account",
             R"({"input":{"email":"a@b","imap_host":"h","imap_port":"993","smtp_host":"h","smtp_port":465,"password":"p"}})",
             "invalid args `input` for command `add_imap_account`: invalid type: string \"993\", "
             "expected u16"},
            {"save_projects", R"({"projects":[{"id":12.0,"name":"A"}],"reassign":false})",
             "invalid args `projects` for command `save_projects`: invalid type: floating point "
             "`12.0`, expected i64"},
            {"save_projects", R"({"projects":[{"id":"12","name":"A"}],"reassign":false})",
             "invalid args `projects` for command `save_projects`: invalid type: string \"12\", "
             "expected i64"},
            {"rules_save", R"({"list":[{"field":"from","action":"folder"}]})",
             "invalid args `list` for command `rules_save`: missing field `value`"},
            {"ask_mail", R"({"question":"q","history":["x"]})",
             "invalid args `history` for command `ask_mail`: invalid type: string \"x\", expected "
             "struct AskTurn"},
            {"cal_save",
             R"({"id":null,"input":{"title":"T","start":"s","end":"e","attendees":"a, b"}})",
             "invalid args `input` for command `cal_save`: invalid type: string \"a, b\", expected "
             "a sequence"},
            {"cal_save",
             R"({"id":null,"input":{"title":"T","start":"s","end":"e","all_day":null}})",
             "invalid args `input` for command `cal_save`: invalid type: null, expected a boolean"},
        })
        EXPECT_EQ(call(row.name, row.args), row.answer) << row.args;
}

TEST_F(Wiring, GoodRecordArgumentsArriveDecoded) {
    // The subject is given twice and the later one, "t", wins. A null thread_id gives the same
    // result as an absent optional, and a missing bcc becomes an empty string, unlike cc, which is
    // required.
    EXPECT_EQ(
        call(
            "send_email",
            R"({"input":{"to":"a","cc":"","subject":"s","body":"b","subject":"t","thread_id":null}})"),
        std::string("ran: ") +
            R"({"to":"a","cc":"","bcc":"","subject":"t","body":"b","thread_id":null,"reply_to_message_id":null,"attachments":[],"forward_from":null,"forward_head":null,"quote_html":null,"quote_text":null,"quote_head":null,"quote_from":null,"draft_id":null,"signature_html":null,"inline_images":[],"body_html":null,"followup_days":null})");
    EXPECT_EQ(
        call(
            "add_imap_account",
            R"({"input":{"email":"a@b","imap_host":"h","imap_port":993,"smtp_host":"h","smtp_port":465,"password":"p"}})"),
        "ran: a@b:993/465");
    // A project without an id arrives with 0, and the missing description and thread count take
    // their defaults too.
    EXPECT_EQ(call("save_projects", R"({"projects":[{"name":"A"}],"reassign":true})"),
              R"(ran: [{"id":0,"name":"A","description":"","threads":0}])");
    // A rule may come without an id and then carries an empty one, whereas a missing value is
    // refused in the test above.
    EXPECT_EQ(call("rules_save",
                   R"({"list":[{"field":"from","value":"a","action":"folder","target":"1"}]})"),
              R"(ran: [{"id":"","field":"from","value":"a","action":"folder","target":"1"}])");
    EXPECT_EQ(call("ask_mail", R"({"question":"q","history":[{"q":"1","a":"2"}]})"), "ran: 1=2;");
    // Title, start and end are enough for an event: attendees becomes an empty list, the flags
    // false, and color and category null.
    EXPECT_EQ(
        call("cal_save", R"({"id":"e1","input":{"title":"T","start":"s","end":"e"}})"),
        std::string("ran: ") +
            R"({"title":"T","description":"","location":"","all_day":false,"start":"s","end":"e","time_zone":"","attendees":[],"meet":false,"color":null,"category":null})");
}

} // namespace
} // namespace brindlet::records
