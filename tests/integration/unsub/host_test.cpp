// One-click unsubscribing through the test host: its test net reaches the named endpoint, and
// the program's own net refuses a loopback target before connecting.
#include "integration/mailbox/gmail_host.h"
#include "mail/accounts.h"
#include "unit/unsub/endpoint.h"

namespace brindlet::testing {
namespace {

class UnsubHost : public GmailHost {
protected:
    UnsubHost() {
        endpoint.name = "unsub.brindlet.test";
        priv.name = "private.brindlet.test";
        endpoint.redirect_to = [this](const std::string&) {
            return priv.url("/ok");
        };
    }
    ~UnsubHost() override { EXPECT_TRUE(priv.seen().empty()) << "a refused target was reached"; }
    // A list mail whose one-click target is the endpoint's path.
    void list_mail(const std::string& id, const std::string& path) {
        seed(id, {{"List-Unsubscribe", "<" + endpoint.url(path) + ">"},
                  {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"}});
    }
    unsub::Endpoint endpoint{"127.0.0.1"};
    unsub::Endpoint priv{"127.0.0.2"};
};

TEST_F(UnsubHost, PostReachesTheVettedEndpointOnce) {
    list_mail("m1", "/ok");
    start_gmail({"--unsub-ca", test_mail::test_certs().ca, "--unsub-resolve",
                 endpoint.name + "=127.0.0.1"});
    const HostAnswer done = invoke("unsubscribe", {{"messageId", "m1"}, {"how", "post"}});
    EXPECT_EQ(done.status, 200) << done.body;
    ASSERT_EQ(endpoint.seen().size(), 1u);
    EXPECT_EQ(endpoint.seen()[0].method, "POST");
    EXPECT_EQ(endpoint.seen()[0].body, "List-Unsubscribe=One-Click");
}

// Only a 2xx answer is success; a hop to a refused address and a fifth redirect fail before or
// instead of being followed.
TEST_F(UnsubHost, OnlyTwoHundredsSucceedAndRefusedHopsAreNeverTaken) {
    const struct {
        const char* id;
        const char* path;
        const char* answer;
    } cases[] = {
        {"private", "/r/302/private", "Atsisakymo adresas – ne viešas interneto adresas"},
        {"fifth", "/loop/0", "Siuntėjo serveris atsakė klaida (302)"},
        {"missing", "/missing", "Siuntėjo serveris atsakė klaida (404)"},
    };
    for (const auto& c : cases)
        list_mail(c.id, c.path);
    start_gmail({"--unsub-ca", test_mail::test_certs().ca, "--unsub-resolve",
                 endpoint.name + "=127.0.0.1", "--unsub-resolve", priv.name + "=127.0.0.2"});
    for (const auto& c : cases) {
        const HostAnswer answer = invoke("unsubscribe", {{"messageId", c.id}, {"how", "post"}});
        EXPECT_NE(answer.status, 200) << c.id;
        EXPECT_NE(answer.body.find(c.answer), std::string::npos) << c.id << ": " << answer.body;
    }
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
