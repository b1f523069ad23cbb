// One-click unsubscribing through the test host: its test net reaches the named endpoint, and
// the program's own net refuses a loopback target before connecting.
#include "integration/mailbox/gmail_host.h"
#include "mail/accounts.h"
#include "unit/unsub/endpoint.h"

namespace brindlet::testing {
namespace {

class UnsubHost : public GmailHost {
protected:
    UnsubHost() { endpoint.name = "unsub.brindlet.test"; }
    unsub::Endpoint endpoint{"127.0.0.1"};
};

TEST_F(UnsubHost, PostReachesTheVettedEndpointOnce) {
    seed("m1", {{"List-Unsubscribe", "<" + endpoint.url("/ok") + ">"},
                {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"}});
    start_gmail({"--unsub-ca", test_mail::test_certs().ca, "--unsub-resolve",
                 endpoint.name + "=127.0.0.1"});
    const HostAnswer done = invoke("unsubscribe", {{"messageId", "m1"}, {"how", "post"}});
    EXPECT_EQ(done.status, 200) << done.body;
    ASSERT_EQ(endpoint.seen().size(), 1u);
    EXPECT_EQ(endpoint.seen()[0].method, "POST");
    EXPECT_EQ(endpoint.seen()[0].body, "List-Unsubscribe=One-Click");
}

TEST_F(UnsubHost, TheProgramsOwnNetRefusesLoopback) {
    seed("m1",
         {{"List-Unsubscribe", "<https://127.0.0.1:" + std::to_string(endpoint.port()) + "/ok>"},
          {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"}});
    start_gmail();
    const HostAnswer refused = invoke("unsubscribe", {{"messageId", "m1"}, {"how", "post"}});
    EXPECT_NE(refused.status, 200);
    EXPECT_NE(refused.body.find("Atsisakymo adresas – ne viešas interneto adresas"),
              std::string::npos)
        << refused.body;
    EXPECT_TRUE(endpoint.seen().empty());
}

} // namespace
} // namespace brindlet::testing
