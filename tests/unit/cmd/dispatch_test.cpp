/*
 * Drives commands from request to reply through a table of handlers, with small fakes in place of
 * the real ones. A request is looked up by name, the state is checked, the arguments are decoded,
 * and the handler's result or an error text goes to the reply callback as JSON. The tests pin that
 * order, the thread each kind of command runs on, and that a request is answered once. Handlers,
 * context and record readers are shared by the whole process, so every test starts from the
 * fixture's context and must leave the registries empty.
 */
#include "cmd/dispatch.h"
#include "util/bounded_gather.h"
#include "util/runtime.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindlet::cmd {
namespace {

using namespace std::chrono_literals;

struct Seen {
    std::string name;
    std::string window;
    std::thread::id thread;
};

// Installs a context with a runtime of its own for each test and gives helpers to register
// recording handlers and to wait for replies. Tests that need another runtime or no state replace
// the context after SetUp.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { set_command_context({nullptr, fake_state(), &runtime_}); }

    void TearDown() override {
        // The recorded handlers capture this fixture, so each slot is emptied before the fixture
        // goes away. The context is dropped as well, since it points at runtime_.
        for (const auto& c : command_table())
            register_handler(c.name, {});
        set_command_context({});
    }

    // Never dereferenced: the handlers under test only need the slot to be filled.
    state::AppState* fake_state() { return reinterpret_cast<state::AppState*>(&state_storage_); }

    // Puts a handler into the slot that records the call and answers `answer`.
    void record(
        std::string_view name, std::function<Result<std::string>(const Call&)> answer =
                                   [](const Call&) { return json_null(); }) {
        // The answer function is copied into the handler because the handler outlives this call.
        // The lock is needed as async handlers run on worker threads. It stays held while answer
        // runs, so an answer must not call seen(), which would lock the same mutex again.
        register_handler(name, [this, answer](const Call& call) {
            std::lock_guard lock(mutex_);
            seen_.push_back(
                {std::string(call.name()), std::string(call.window()), std::this_thread::get_id()});
            return answer(call);
        });
    }

    // Returns a copy made under the lock, so a test can inspect it while workers still record.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Dispatches and waits for the one answer.
    Reply call(const std::string& name, const std::string& args,
               const std::string& window = "main") {
        std::promise<Reply> answered;
        auto future = answered.get_future();
        // Just the first reply fills the promise, since a second set_value would throw. Further
        // replies merely raise the counter, which the check below then reports as more than 1.
        auto count = std::make_shared<std::atomic<int>>(0);
        dispatch_or_reject({name, args, window, [&answered, count](Reply r) {
                                if (count->fetch_add(1) == 0)
                                    answered.set_value(std::move(r));
                            }});
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << name;
        EXPECT_EQ(count->load(), 1);
        return future.get();
    }

    // The first option is the number of workers, here two.
    Runtime runtime_{RuntimeOptions{2, 1, nullptr}};
    std::mutex mutex_;
    std::vector<Seen> seen_;
    // Gives fake_state() a non-null address to hand out.
    int state_storage_ = 0;
};

// Errors reach the page as JSON strings, so expected texts get the same quoting and escaping.
std::string error_text(const std::string& text) {
    return json_string(text);
}

TEST_F(Dispatch, UnknownNamesAreNotFound) {
    record("sync");
    // command_dispatch returns false for an unknown name and leaves the callback alone, so its
    // caller can try something else. dispatch_or_reject, used by call(), turns that into a "not
    // found" error.
    for (const char* name : {"Sync", "sync ", "list-messages", "", "plugin:x|y"}) {
        bool called = false;
        EXPECT_FALSE(command_dispatch({name, "{}", "main", [&](Reply) {
                                           called = true;
                                       }}));
        EXPECT_FALSE(called);
        EXPECT_EQ(call(name, "{}").json, error_text(std::string("Command ") + name + " not found"));
    }
    // "sync" had a handler all along, so an empty record shows that "Sync" and "sync " did not
    // reach it.
    EXPECT_TRUE(seen().empty());
    Reply found = call("sync", "{}");
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(found.json, "null");
}

TEST_F(Dispatch, EveryCommandIsNotFoundUntilItHasAHandler) {
    // A name that is in the table but has no handler gets the same answer as a name that is not in
    // the table.
    for (const auto& c : command_table()) {
        Reply before = call(std::string(c.name), "{}");
        EXPECT_FALSE(before.ok);
        EXPECT_EQ(before.json, error_text("Command " + std::string(c.name) + " not found"));
    }
    for (const auto& c : command_table())
        record(c.name, [](const Call&) { return json_string("answered"); });
    for (const auto& c : command_table()) {
        // Bad arguments are answered by the command too; only the slot matters here.
        Reply after = call(std::string(c.name), "{}");
        EXPECT_NE(after.json, error_text("Command " + std::string(c.name) + " not found"));
    }
}

TEST_F(Dispatch, MissingRequiredKeyNeverReachesTheHandler) {
    record("set_autostart");
    bool answered = false;
    Reply reply;
    // The callback refers to locals of this test, which works because a sync command replies
    // before the call returns.
    EXPECT_TRUE(command_dispatch({"set_autostart", "{}", "main", [&](Reply r) {
                                      answered = true;
                                      reply = std::move(r);
                                  }}));
    // Sync: answered before command_dispatch returned.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, error_text("invalid args `enabled` for command `set_autostart`: command "
                                     "set_autostart missing required key enabled"));
    EXPECT_TRUE(seen().empty());
}

struct EdgeCase {
    const char* command;
    const char* args;
    const char* want; // the decoded values seen by the handler, or the error text
    bool ok;
};

TEST_F(Dispatch, ArgumentEdgeCases) {
    // One handler serves several commands and picks the keys by command name. It joins the decoded
    // values with bars, so an empty search without "before" reads "inbox||none".
    auto show = [](const Call& call) -> Result<std::string> {
        std::string out;
        // std::to_string turns a bool into 0 or 1, so force=false with cachedOnly=true shows as
        // "0|1".
        auto opt = [](auto v) {
            return v ? std::to_string(*v) : std::string("none");
        };
        if (call.name() == "list_messages")
            out = call.str("folder") + "|" + call.str("search") + "|" + opt(call.opt_i64("before"));
        else if (call.name() == "summarize_thread")
            out = call.str("threadId") + "|" + opt(call.opt_bool("force")) + "|" +
                  opt(call.opt_bool("cachedOnly"));
        else if (call.name() == "set_tray_unread")
            out = opt(call.count("count")) + "|" + call.opt_str("label").value_or("none");
        else if (call.name() == "save_prefs")
            out = call.any("prefs").dump();
        else if (call.name() == "open_thread")
            out = call.str("threadId") + "|" + opt(call.opt_bool("markRead"));
        return json_string(out);
    };
    for (const char* name :
         {"list_messages", "summarize_thread", "set_tray_unread", "save_prefs", "open_thread"})
        record(name, show);

    // Keys match exactly, with different results for the two kinds: "thread_id" leaves the
    // required threadId missing and fails, while "cached_only" is ignored and the optional
    // cachedOnly reads as none.
    const EdgeCase cases[] = {
        {"list_messages", R"({"folder":"inbox","search":""})", "inbox||none", true},
        {"list_messages", R"({"folder":"inbox","search":"","before":null})", "inbox||none", true},
        {"list_messages", R"({"folder":"inbox","search":"x","before":1700000000000})",
         "inbox|x|1700000000000", true},
        {"list_messages", R"({"folder":"inbox","search":"","before":1.5})",
         "invalid args `before` for command `list_messages`: invalid type: floating point `1.5`, "
         "expected i64",
         false},
        {"open_thread", R"({"thread_id":"t1"})",
         "invalid args `threadId` for command `open_thread`: command open_thread missing required "
         "key threadId",
         false},
        {"summarize_thread", R"({"threadId":"t1","cached_only":true})", "t1|none|none", true},
        {"summarize_thread", R"({"threadId":"t1","force":false,"cachedOnly":true})", "t1|0|1",
         true},
        {"set_tray_unread", R"({"count":-1})",
         "invalid args `count` for command `set_tray_unread`: invalid value: integer `-1`, "
         "expected u32",
         false},
        {"set_tray_unread", R"({"count":4294967296})",
         "invalid args `count` for command `set_tray_unread`: invalid value: integer "
         "`4294967296`, expected u32",
         false},
        {"set_tray_unread", R"({"count":null,"label":null})", "none|none", true},
        {"set_tray_unread", R"({"count":3,"label":"3 nauji"})", "3|3 nauji", true},
        {"save_prefs", R"({"prefs":null})", "null", true},
        {"save_prefs", R"({"prefs":{"undoSendSec":5,"markRead":true}})",
         R"({"markRead":true,"undoSendSec":5})", true},
        {"save_prefs", R"({})",
         "invalid args `prefs` for command `save_prefs`: command save_prefs missing required key "
         "prefs",
         false},
        // The reserved context names are never read from the page's object.
        {"open_thread", R"({"app":1,"s":"x","threadId":"t2","extra":[1]})", "t2|none", true},
    };
    for (const auto& c : cases) {
        Reply reply = call(c.command, c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args;
        // One comparison serves both outcomes, because the handler's text and the error text are
        // both sent as JSON strings.
        EXPECT_EQ(reply.json, json_string(c.want)) << c.command << " " << c.args;
    }
}

TEST_F(Dispatch, StateIsCheckedBeforeTheArguments) {
    // A null state, with the runtime kept so that async commands can still run.
    set_command_context({nullptr, nullptr, &runtime_});
    record("list_messages");
    record("set_tray_unread");
    record("claude_token_set");
    // The empty object also lacks the required "folder", yet the reply is about the state, which
    // shows that the state is checked first. The two commands after it do not need the state and
    // run normally.
    EXPECT_EQ(call("list_messages", "{}").json,
              error_text("state not managed for field `s` on command `list_messages`. You must "
                         "call `.manage()` before using this command"));
    EXPECT_TRUE(call("set_tray_unread", "{}").ok);
    EXPECT_TRUE(call("claude_token_set", R"({"token":"t"})").ok);
    // Two calls, not three: list_messages was refused before its handler.
    EXPECT_EQ(seen().size(), 2u);
}

TEST_F(Dispatch, AnswersWithTheHandlersResultOrErrorText) {
    record("create_label", [](const Call& call) -> Result<std::string> {
        // The failure text holds quotes and a newline to check escaping. Both come out escaped in
        // the reply, while the Lithuanian letters stay as they are.
        if (call.str("name").empty())
            return fail("Pavadinimas \"tuščias\"\n");
        return json_text({{"id", "Label_1"}, {"name", call.str("name")}});
    });
    Reply ok = call("create_label", R"({"name":"Darbai"})");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.json, R"({"id":"Label_1","name":"Darbai"})");
    Reply refused = call("create_label", R"({"name":""})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, R"("Pavadinimas \"tuščias\"\n")");
}

TEST_F(Dispatch, EveryWindowIsServedAlike) {
    record("labels");
    for (const char* window : {"main", "pop-thread-abc", "reminder"})
        EXPECT_TRUE(call("labels", "{}", window).ok);
    // labels is async, but call() waits for each reply before the next request, so the records are
    // in request order.
    auto calls = seen();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].window, "pop-thread-abc");
}

TEST_F(Dispatch, SyncRunsOnTheCallerAsyncOnAWorker) {
    record("log_export");
    record("labels");
    call("log_export", "{}");
    call("labels", "{}");
    auto calls = seen();
    ASSERT_EQ(calls.size(), 2u);
    // The sync handler ran on the test's own thread; the async one must have run on a different
    // thread.
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_NE(calls[1].thread, std::this_thread::get_id());
}

TEST_F(Dispatch, AsyncIsHandedOnBeforeAnyArgumentIsRead) {
    Runtime one_worker(RuntimeOptions{1, 1, nullptr});
    set_command_context({nullptr, fake_state(), &one_worker});
    record("create_label");
    std::latch release(1);
    // Occupies the single worker until the latch opens, so an async command can be queued but not
    // started.
    one_worker.post([&] { release.wait(); });

    std::atomic<int> answers = 0;
    std::promise<Reply> answered;
    EXPECT_TRUE(command_dispatch({"create_label", R"({"name":5})", "main", [&](Reply r) {
                                      if (answers.fetch_add(1) == 0)
                                          answered.set_value(std::move(r));
                                  }}));
    // The payload is wrong, so reading it on the calling thread would already have produced an
    // error reply. Zero answers shows that decoding waits for the worker.
    EXPECT_EQ(answers.load(), 0);
    release.count_down();
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    Reply reply = future.get();
    // Shutdown joins the worker, so the count checked next is final.
    one_worker.shutdown();
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(reply.json, error_text("invalid args `name` for command `create_label`: invalid "
                                     "type: integer `5`, expected a string"));
    EXPECT_TRUE(seen().empty());
}

TEST_F(Dispatch, BlockingCommandsRunOnTheBlockingPool) {
    // The one worker stays busy; the sign-in still runs, on a marked blocking thread.
    Runtime one_worker(RuntimeOptions{1, 1, nullptr});
    // The fixture's context is replaced so that login is dispatched to the runtime whose worker is
    // held.
    set_command_context({nullptr, fake_state(), &one_worker});
    std::latch release(1);
    one_worker.post([&] { release.wait(); });
    std::promise<bool> marked;
    register_handler("login", [&](const Call&) -> Result<std::string> {
        // Reports from inside the handler whether its thread is marked as a blocking one. The
        // promise is filled while the worker is still held, so login cannot have waited for it.
        marked.set_value(on_blocking_job());
        return json_null();
    });
    EXPECT_TRUE(command_dispatch({"login", "{}", "main", [](Reply) {
                                  }}));
    auto future = marked.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    // The latch must open before shutdown, which joins the worker and would otherwise wait for it
    // without end.
    release.count_down();
    one_worker.shutdown();

    // A sync command runs on the caller's thread, so an entry marked blocking has to be async to
    // be moved off it.
    for (const auto& spec : command_table()) {
        if (spec.blocking) {
            EXPECT_EQ(spec.mode, Mode::Async) << spec.name;
        }
    }
}

TEST_F(Dispatch, ManyAsyncRequestsAreEachAnsweredOnce) {
    record("labels");
    constexpr int kRequests = 200;
    std::atomic<int> answers = 0;
    std::promise<void> all_answered;
    for (int i = 0; i < kRequests; ++i)
        ASSERT_TRUE(command_dispatch({"labels", "{}", "main", [&](Reply) {
                                          // The increment is atomic, so exactly one reply sees the
                                          // value 200 and fills the promise. An extra reply would
                                          // see 201 and show up in the count below.
                                          if (++answers == kRequests)
                                              all_answered.set_value();
                                      }}));
    EXPECT_EQ(all_answered.get_future().wait_for(10s), std::future_status::ready);
    runtime_.shutdown(); // joins the workers: a second answer would have come by now
    EXPECT_EQ(answers.load(), kRequests);
    EXPECT_EQ(seen().size(), static_cast<std::size_t>(kRequests));
}

struct Draft {
    std::string to;
};

TEST_F(Dispatch, RecordArgumentsUseTheRegisteredReader) {
    // The reader is found by the record name in the command table, which for the "input" argument
    // of save_draft is "SendInput".
    register_record_reader("SendInput", [](const nlohmann::json& v) -> Result<std::any> {
        if (!v.contains("to"))
            return fail("missing field `to`");
        // Stored as Draft, the same type the handler asks for with record<Draft>.
        return std::any{Draft{v["to"].get<std::string>()}};
    });
    record("save_draft",
           [](const Call& call) { return json_string(call.record<Draft>("input").to); });
    Reply ok = call("save_draft", R"({"input":{"to":"a@b.lt"}})");
    Reply bad = call("save_draft", R"({"input":{"subject":"x"}})");
    // Emptied before the checks so that the reader does not carry over into later tests.
    register_record_reader("SendInput", {});
    EXPECT_EQ(ok.json, R"("a@b.lt")");
    EXPECT_EQ(bad.json,
              error_text("invalid args `input` for command `save_draft`: missing field `to`"));
}

TEST(JsonText, WritesTheUsualAnswers) {
    EXPECT_EQ(json_null(), "null");
    EXPECT_EQ(json_bool(true), "true");
    EXPECT_EQ(json_string("a\"b\\c\x01"), R"("a\"b\\c\u0001")");
    // The three kinds of element show that text is quoted while numbers and null stay bare.
    // Further down, the stray byte 0xff is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(json_text(nlohmann::json::array({1, "x", nullptr})), R"([1,"x",null])");
    // Invalid UTF-8 from a handler never throws.
    EXPECT_EQ(json_string("a\xff"), "\"a\xef\xbf\xbd\"");
}

} // namespace
} // namespace brindlet::cmd
