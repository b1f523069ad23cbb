/*
 * Drives a FakeCloud over HTTP and checks the rules that tests built on it lean on. Handlers are
 * mounted by method and path, and a scripted reply takes the place of the normal answer for its
 * route. The cases cover the token check, replies sent in timed pieces, a body that stalls, and
 * what a reset of one share or of the whole cloud throws away.
 */
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace brindlet::fake {
namespace {

using std::chrono::milliseconds;

httplib::Headers bearer(const std::string& token = "test-token") {
    return {{"Authorization", "Bearer " + token}};
}

TEST(FakeCloudRoutes, OpenRoutesAnswerWithoutTheToken) {
    FakeCloud cloud;
    cloud.mount_open("POST /open", [](const Call&) { return Reply{200, R"({"ok":1})"}; });
    cloud.mount("GET /private", [](const Call&) { return Reply{200, "{}"}; });
    httplib::Client client(cloud.url());
    struct Case {
        const char* method;
        const char* path;
        bool with_token;
        int status;
    };
    // The token is checked before the route is looked up: /nowhere gives 401 without a token and
    // 404 with one.
    const Case cases[] = {
        {"POST", "/open", false, 200},   {"POST", "/open", true, 200},
        {"GET", "/private", false, 401}, {"GET", "/private", true, 200},
        {"GET", "/nowhere", false, 401}, {"GET", "/nowhere", true, 404},
    };
    for (const Case& c : cases) {
        httplib::Headers headers = c.with_token ? bearer() : httplib::Headers{};
        auto res = std::string(c.method) == "POST" ? client.Post(c.path, headers, "", "text/plain")
                                                   : client.Get(c.path, headers);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.method << " " << c.path << " " << c.with_token;
    }
}

TEST(FakeCloudRoutes, PiecedBodyCarriesItsHeadersAndFinishesAfterTheLastPiece) {
    FakeCloud cloud;
    const std::string route = gmail_route("GET /profile");
    // The empty middle piece adds a delay but must not end the body. Content-Length is the sum of
    // the pieces, 2 + 0 + 2 = 4.
    cloud.script(
        route, 1,
        Reply{200,
              "",
              "text/plain",
              {{"Retry-After", "7"}},
              {{milliseconds(0), "ab"}, {milliseconds(20), ""}, {milliseconds(20), "cd"}}});
    httplib::Client client(cloud.url());
    auto res = client.Get(std::string(kGmailPrefix) + "/profile", bearer());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "abcd");
    EXPECT_EQ(res->get_header_value("Retry-After"), "7");
    EXPECT_EQ(res->get_header_value("Content-Length"), "4");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
    // The client can have the whole body before the server has counted the call as finished, so
    // the test waits instead of reading the counter once.
    EXPECT_TRUE(cloud.wait_until([&] { return cloud.finished() == 1; }));
}

TEST(FakeCloudRoutes, StalledBodyTimesTheClientOutAndEndsWithTheServer) {
    auto server = std::make_unique<FakeCloud>();
    server->script(gmail_route("GET /profile"), 1,
                   Reply{200,
                         "",
                         "application/json",
                         {},
                         {{milliseconds(0), "{\"a\""}, {std::chrono::hours(1), "}"}}});
    httplib::Client client(server->url());
    // Zero seconds plus 200,000 microseconds: the client gives up after 0.2 seconds without data,
    // long before the second piece is due.
    client.set_read_timeout(0, 200'000);
    auto res = client.Get(std::string(kGmailPrefix) + "/profile", bearer());
    EXPECT_FALSE(res);
    // The destructor wakes the stalled piece rather than waiting an hour.
    server.reset();
}

TEST(FakeCloudRoutes, ResetOfAShareDropsItsStateAndScriptsOnly) {
    FakeCloud cloud;
    cloud.mount("GET /other", [](const Call&) { return Reply{200, "{}"}; });
    cloud.script(gmail_route("GET /profile"), -1, Reply{429, ""});
    cloud.script("GET /other", -1, Reply{500, ""});
    cloud.gmail().add_message(gmail_message({"m1"}));
    httplib::Client client(cloud.url());
    auto status = [&](const std::string& path) {
        auto res = client.Get(path, bearer());
        return res ? res->status : -1;
    };
    const std::string gmail = kGmailPrefix;
    EXPECT_EQ(status(gmail + "/profile"), 429);

    // Drops the 429 script and message m1, which belong to the Gmail share, but leaves the script
    // on /other, which still answers 500.
    cloud.reset_share(cloud.gmail());
    EXPECT_EQ(status(gmail + "/profile"), 200);
    EXPECT_EQ(status(gmail + "/messages/m1"), 404);
    EXPECT_EQ(status(gmail + "/labels/INBOX"), 200) << "system labels are back";
    EXPECT_EQ(status("/other"), 500);

    // status() keeps sending test-token, so the 200 below shows that reset() also puts the token
    // back. The mounted handler survives, while the 500 script and the earlier request records are
    // gone, which leaves one recorded request.
    cloud.set_token("other");
    cloud.reset();
    EXPECT_EQ(status("/other"), 200);
    EXPECT_EQ(cloud.requests().size(), 1u);
}

} // namespace
} // namespace brindlet::fake
