#include "support/unsub_net.h"
#include "unit/unsub/endpoint.h"
#include "unsub/one_click.h"
#include "unsub/url_check.h"

#include <gtest/gtest.h>

namespace brindlet::unsub {
namespace {

class OneClick : public ::testing::Test {
protected:
    OneClick() {
        // The names go first because url() builds its result from them. Both servers are already
        // listening by now, but no request is sent before the test body.
        pub.name = "unsub.brindlet.test";
        priv.name = "private.brindlet.test";
        // Receives what follows the status in the path: /r/302/private passes "private" and leads
        // to priv, /r/302/ok passes "ok" and leads to pub's /ok. The ports are picked at run time,
        // so the targets cannot be constants.
        pub.redirect_to = [this](const std::string& rest) {
            if (rest.starts_with("private"))
                return priv.url("/ok");
            if (rest.starts_with("http-only"))
                return fmt::format("http://{}:{}/ok", pub.name, pub.port());
            return pub.url("/" + rest);
        };
        priv.redirect_to = pub.redirect_to;
        net = testing::unsub_test_net(test_mail::test_certs().ca,
                                      {{pub.name, "127.0.0.1"}, {priv.name, "127.0.0.2"}});
        // Generous, so a loaded machine's TLS handshakes never cut a redirect chain short.
        net.timeout = std::chrono::seconds(20);
    }
    // Runs after each test in the fixture, while both endpoints are still alive, so every test
    // also proves that priv got no request.
    ~OneClick() override { EXPECT_TRUE(priv.seen().empty()) << "a refused target was reached"; }

    std::string post(const std::string& path) {
        auto done = one_click_post(client, net, pub.url(path));
        return done ? "ok" : done.error();
    }

    Endpoint pub{"127.0.0.1"};
    Endpoint priv{"127.0.0.2"};
    http::Client client;
    state::OneClickNet net;
};

TEST_F(OneClick, PostsTheFormOnceAndOnlyTwoHundredsSucceed) {
    EXPECT_EQ(post("/ok"), "ok");
    auto seen = pub.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].type, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].agent, "Brindlet");
    EXPECT_EQ(seen[0].body, "List-Unsubscribe=One-Click");
    EXPECT_EQ(post("/missing"), "Siuntėjo serveris atsakė klaida (404)");
}

TEST_F(OneClick, RedirectsAreFollowedByTheirRules) {
    // A 303 switches to GET and drops the form. The other four codes repeat the POST with its
    // body, 301 and 302 included, where browsers commonly change to GET.
    struct Case {
        const char* path;
        const char* second_method;
        const char* second_body;
    } cases[] = {
        {"/r/301/ok", "POST", "List-Unsubscribe=One-Click"},
        {"/r/302/ok", "POST", "List-Unsubscribe=One-Click"},
        {"/r/307/ok", "POST", "List-Unsubscribe=One-Click"},
        {"/r/308/ok", "POST", "List-Unsubscribe=One-Click"},
        {"/r/303/ok", "GET", ""},
    };
    for (const auto& c : cases) {
        // Clears the earlier cases' requests, so exactly two remain: the redirecting path and /ok.
        pub.forget();
        EXPECT_EQ(post(c.path), "ok") << c.path;
        auto seen = pub.seen();
        ASSERT_EQ(seen.size(), 2u) << c.path;
        EXPECT_EQ(seen[1].path, "/ok");
        EXPECT_EQ(seen[1].method, c.second_method) << c.path;
        EXPECT_EQ(seen[1].body, c.second_body) << c.path;
    }
}

TEST_F(OneClick, RefusedHopsAndEndlessRedirectsFail) {
    // The first two rows are refused by the rules for the next hop. The last two end with the
    // status of the last reply, as /bare names no target and the loop runs out of allowed
    // redirects.
    struct Case {
        const char* path;
        const char* answer;
    } cases[] = {
        {"/r/302/private", kNotPublic},
        {"/r/302/http-only", kNotHttps},
        {"/bare", "Siuntėjo serveris atsakė klaida (302)"},
        {"/loop/0", "Siuntėjo serveris atsakė klaida (302)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post(c.path), c.answer) << c.path;
    // Four redirects are followed, the fifth is not.
    pub.forget();
    (void)post("/loop/0");
    // /loop/0 to /loop/4 make five requests; the 302 from /loop/4 is reported instead of followed.
    EXPECT_EQ(pub.seen().size(), 5u);
}

TEST_F(OneClick, AStallRunsIntoTheTimeOut) {
    // Must lie below the endpoint's 1500 ms stall; with the fixture's 20 seconds the reply would
    // arrive and the post would succeed.
    net.timeout = std::chrono::milliseconds(800);
    EXPECT_TRUE(post("/stall").starts_with("Nepavyko susisiekti su siuntėju: ")) << post("/stall");
}

TEST_F(OneClick, TheProgramsPolicyRefusesLoopback) {
    // Uses the program's own net in place of the fixture's, so a server that is up and listening
    // on loopback must still see no request.
    auto done = one_click_post(client, production_net(),
                               fmt::format("https://127.0.0.1:{}/ok", pub.port()));
    EXPECT_EQ(done ? "ok" : done.error(), kNotPublic);
    EXPECT_TRUE(pub.seen().empty());
}

} // namespace
} // namespace brindlet::unsub
