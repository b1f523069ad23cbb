// The watcher threads with a fake session and a manual clock: who is watched, the back-off
// and its log lines, a server without IDLE.
#include "db/db.h"
#include "idle/watchers.h"
#include "state/app_state.h"
#include "support/test_folder.h"

#include <dirent.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace brindlet::idle {
namespace {

using namespace std::chrono_literals;

Account imap_account(std::string id, std::string email) {
    Account a;
    a.id = std::move(id);
    a.kind = AccountKind::imap;
    a.email = std::move(email);
    a.imap = ImapConfig{"imap.brindlet.test", 993, "smtp.brindlet.test", 465, "u", ""};
    return a;
}

// Reads the real thread names of the whole process from /proc. Linux keeps at most 15 characters
// of a name and "imap-idle-acc-1" has exactly 15, so a longer account id would show up cut.
std::vector<std::string> thread_names() {
    std::vector<std::string> out;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            // Skips "." and "..", which are not thread ids.
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            out.push_back(name);
        }
        ::closedir(dir);
    }
    return out;
}

// Builds the app state on a real database in a temporary folder, with one Gmail account and three
// IMAP ones, the last without an address. Each test supplies its own session callback, while the
// waits and log lines are caught here so that no real time has to pass.
class WatchersTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::open_db(dir_.path() / "main.db");
        ASSERT_TRUE(opened.ok());
        Store store;
        Account gmail;
        gmail.id = "main";
        gmail.email = "me@gmail.test";
        store.accounts = {gmail, imap_account("acc-1", "a@brindlet.test"),
                          imap_account("acc-2", "b@brindlet.test"), imap_account("acc-3", "")};
        state_ = state::make_app_state(*opened, store, dir_.path());
        app_.state = std::make_shared<platform::StateManager>();
        app_.state->manage(state_);
    }

    WatchOptions options() {
        WatchOptions o;
        o.clock = &clock_;
        // Returns at once: the wait is noted and the manual clock moves on by the same amount. The
        // lock is needed because more than one watcher thread may call it.
        o.sleep = [this](Clock::duration d) {
            std::lock_guard guard(lock_);
            sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
            clock_.advance(d);
        };
        o.log = [this](std::string_view level, std::string_view message) {
            std::lock_guard guard(lock_);
            logs_.push_back(std::string(level) + " " + std::string(message));
        };
        // Takes the address straight from the account, so no stored secret is read.
        o.credentials = [](const Account& a,
                           const std::string&) -> Result<imap_acc::ImapCredentials> {
            imap_acc::ImapCredentials c;
            c.email = a.email;
            return c;
        };
        // 1000 s lies above the longest wait expected here, 600 s; a shorter step would split one
        // wait into several entries of sleeps_.
        o.timing.backoff_poll = 1000s; // one sleep per wait, so the waits read directly
        return o;
    }

    // The session removes the account at some call; the watcher then ends on its own.
    void run_until_account_gone(const WatchOptions& o) {
        // Needs a session that removes the last watched account, or the loop never ends. The tests
        // read sleeps_ and logs_ without the lock, so they do it only after stop_all.
        IdleWatchers watchers(app_, o);
        watchers.sync();
        while (!watchers.watched().empty())
            std::this_thread::yield();
        watchers.stop_all();
    }

    void remove_account(const std::string& id) {
        // Sessions call this on the watcher's own thread, so a watcher must not hold store_lock
        // while its session runs, or it would block itself here.
        std::unique_lock write(state_->store_lock);
        std::erase_if(state_->store.accounts, [&](const Account& a) { return a.id == id; });
    }

    testing::TestFolder dir_;
    std::shared_ptr<state::AppState> state_;
    platform::AppHandle app_;
    ManualClock clock_;
    std::mutex lock_;
    std::vector<std::chrono::seconds> sleeps_;
    std::vector<std::string> logs_;
};

TEST_F(WatchersTest, OneThreadPerImapAccountWithAnAddress) {
    auto o = options();
    std::atomic<int> sessions{0};
    // The session stays open until it is told to stop, so both threads are still alive when their
    // names are read.
    o.session = [&](const imap_acc::ImapCredentials&, const std::atomic<bool>& stop) -> Status {
        ++sessions;
        while (!stop.load())
            std::this_thread::yield();
        return {};
    };
    IdleWatchers watchers(app_, o);
    watchers.sync();
    // The Gmail account and acc-3, which has no address, get no watcher.
    EXPECT_EQ(watchers.watched(), (std::vector<std::string>{"acc-1", "acc-2"}));
    // Waits until both threads have reached their session; before that a thread might not have
    // started yet.
    while (sessions.load() < 2)
        std::this_thread::yield();
    auto names = thread_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "imap-idle-acc-1"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "imap-idle-acc-2"), 1);

    // A removed account's watcher is stopped by the next pass.
    remove_account("acc-2");
    watchers.sync();
    EXPECT_EQ(watchers.watched(), std::vector<std::string>{"acc-1"});
    watchers.stop_all();
    EXPECT_TRUE(logs_.empty());
}

TEST_F(WatchersTest, BackOffDoublesToTheCeilingAndLogsTheFirstFailureOnly) {
    // Leaves acc-1 as the one watched account, so the plain int calls is changed by a single
    // thread.
    remove_account("acc-2");
    auto o = options();
    int calls = 0;
    o.session = [&](const imap_acc::ImapCredentials&, const std::atomic<bool>&) -> Status {
        // The account goes during the ninth call, yet that failure is still followed by a wait,
        // hence nine entries in sleeps_.
        if (++calls == 9)
            remove_account("acc-1");
        return fail("IMAP klaida: connection lost", ErrorKind::network);
    };
    run_until_account_gone(o);
    using S = std::chrono::seconds;
    // The wait doubles from 15 s up to 480 s; the next would be 960 s and is held at 600 s.
    EXPECT_EQ(sleeps_, (std::vector<S>{S(15), S(30), S(60), S(120), S(240), S(480), S(600), S(600),
                                       S(600)}));
    EXPECT_EQ(logs_, std::vector<std::string>{
                         "ERROR IDLE (a@brindlet.test): IMAP klaida: connection lost"});
}

TEST_F(WatchersTest, ALongSessionResetsTheWaitAndIsLogged) {
    remove_account("acc-2");
    auto o = options();
    int calls = 0;
    o.session = [&](const imap_acc::ImapCredentials&, const std::atomic<bool>&) -> Status {
        ++calls;
        // The third session lasts 301 s on the manual clock, so the wait after it starts again at
        // 15 s instead of going on to 60 s.
        if (calls == 3)
            clock_.advance(301s);
        if (calls == 4)
            remove_account("acc-1");
        return fail("IMAP klaida: x", ErrorKind::network);
    };
    run_until_account_gone(o);
    using S = std::chrono::seconds;
    EXPECT_EQ(sleeps_, (std::vector<S>{S(15), S(30), S(15), S(30)}));
    // Four failures give two lines, where the unbroken run of failures in the test before gave
    // one.
    EXPECT_EQ(logs_.size(), 2u);
}

TEST_F(WatchersTest, NoIdleCapabilityMeansOneLineAndNoRetry) {
    remove_account("acc-2");
    auto o = options();
    std::atomic<int> calls{0};
    std::atomic<int> polls{0};
    // Replaces the sleep from options(): it notes no waits and leaves the clock alone, and expects
    // the watcher to ask for steps of 60 s.
    o.sleep = [&](Clock::duration d) {
        EXPECT_EQ(d, std::chrono::duration_cast<Clock::duration>(60s));
        ++polls;
        std::this_thread::yield();
    };
    o.session = [&](const imap_acc::ImapCredentials&, const std::atomic<bool>&) -> Status {
        ++calls;
        return fail("IMAP serveris nepalaiko IDLE");
    };
    IdleWatchers watchers(app_, o);
    watchers.sync();
    // Three polls show that the watcher is still running, so a calls count of 1 means it chose not
    // to open a second session.
    while (polls.load() < 3)
        std::this_thread::yield();
    watchers.stop_all();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(logs_, std::vector<std::string>{
                         "ERROR IDLE (a@brindlet.test): IMAP serveris nepalaiko IDLE – tikrinama "
                         "periodiškai"});
}

} // namespace
} // namespace brindlet::idle
