// The watcher against Dovecot, whose keep-alives come every second: quiet means no event, one
// saved message means exactly one "imap-changed", and the next sync announces it.
#include "idle/watchers.h"
#include "imap_acc/sync.h"
#include "mail/imap_fixture.h"
#include "platform/fake/fake_framework.h"
#include "state/app_state.h"

#include <gmock/gmock.h>
#include <thread>

namespace brindlet::imap_acc::test {
namespace {

using namespace std::chrono_literals;
using IdleTest = ImapServerTest;

// Real time: the server's own notification interval decides here.
template <class Pred> bool eventually(Pred pred, std::chrono::milliseconds patience = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

TEST_F(IdleTest, OneEventPerChangeAndNoneForKeepAlives) {
    Account account;
    account.id = "acc-idle";
    account.kind = AccountKind::imap;
    account.email = user_;
    account.imap = ImapConfig{"localhost", 993, "localhost", 465, user_, ""};
    auto state = state::make_app_state(db_, Store{"acc-idle", {account}}, dir_.path());
    platform::fake::Recorder recorder;
    auto windows = std::make_shared<platform::fake::FakeWindows>(recorder);
    platform::AppHandle app;
    app.state = std::make_shared<platform::StateManager>();
    app.state->manage(state);
    app.windows = windows;

    ASSERT_TRUE(imap_sync_account(creds(), db(), env()).ok());
    idle::WatchOptions options;
    options.env = [this] {
        return env();
    };
    options.timing.idle_wait = 3s; // so a stop is noticed soon
    options.credentials = [this](const Account&, const std::string&) -> Result<ImapCredentials> {
        return creds();
    };
    idle::IdleWatchers watchers(app, options);
    watchers.sync();
    ASSERT_TRUE(eventually([&] {
        auto log = log_->all();
        // Two keep-alives seen inside one IDLE.
        auto idle_at = log.find("IDLE\r\n");
        return idle_at != std::string::npos &&
               log.find("Still here", log.find("Still here", idle_at) + 1) != std::string::npos;
    }));
    EXPECT_TRUE(windows->events().empty());

    ASSERT_TRUE(server()
                    .save(user_, "INBOX",
                          "From: a@brindlet.test\r\nSubject: Fresh\r\nMessage-ID: <fresh@x>\r\n"
                          "\r\nnew\r\n")
                    .ok());
    ASSERT_TRUE(eventually([&] { return !windows->events().empty(); }));
    std::this_thread::sleep_for(2500ms); // a second event would come with the next keep-alives
    watchers.stop_all();
    auto events = windows->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "imap-changed");
    EXPECT_EQ(events[0].payload, "\"acc-idle\"");

    auto next = imap_sync_account(creds(), db(), env());
    ASSERT_TRUE(next.ok()) << next.error();
    ASSERT_EQ(next->new_unread.size(), 1u);
    EXPECT_EQ(next->new_unread[0].subject, "Fresh");
}

} // namespace
} // namespace brindlet::imap_acc::test
