/*
 * Sends requests through GmailApi to a scripted fake Gmail service and checks three things: the
 * returned Outcome, the waits recorded by the test clock, and the requests that reached the
 * service. A test queues replies for a route with script(), makes one call, then reads calls(),
 * cloud.requests() or clock.sleeps(). Loops that count requests clear the record first, because
 * the fixture's state lasts for the whole test. The network test goes round the fake and points
 * GmailApi at loopback sockets, and the last test checks the URL encoders alone.
 */
#include "gmail/ops.h"
#include "gmail_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlet::gmail {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// Wraps the given value as {"error": ...}. Passing {} makes a JSON null, so the reply is
// {"error":null} and carries no message at all.
fake::Reply error_body(int status, json error) {
    return {status, json{{"error", std::move(error)}}.dump()};
}

TEST_F(GmailTest, RateLimitWaitsOneTwoFourThenGivesUp) {
    // Four queued replies cover the first attempt and three retries; a fifth attempt would leave
    // the scripted failures and change the result.
    script("GET /profile", 4, error_body(429, {{"message", "slow down"}}));
    Outcome<json> reply = api.gmail_get_json(kToken, api.url("/profile"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.failure().text, kRateLimitText);
    EXPECT_EQ(reply.failure().kind, FailureKind::rate_limit);
    // Three waits lie between four attempts, so nothing is slept after the last failure.
    EXPECT_EQ(whole_seconds(clock.sleeps()), (std::vector<seconds>{seconds(1), seconds(2), seconds(4)}));
    EXPECT_EQ(calls("GET /profile").size(), 4u);
}

TEST_F(GmailTest, RateLimitThenSuccess) {
    // Only the first request meets the 429. The second gets the fake's ordinary profile, which is
    // where the address below comes from.
    script("GET /profile", 1, error_body(429, {}));
    Outcome<json> reply = api.gmail_get_json(kToken, api.url("/profile"));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value()["emailAddress"], "ona@x.lt");
    EXPECT_EQ(whole_seconds(clock.sleeps()), std::vector<seconds>{seconds(1)});
}

// A 403 is retried only when it looks like a rate limit. Words in the message match in either
// case, while the reason must match exactly and is read from the first entry of errors.
TEST_F(GmailTest, ForbiddenReasonsAndMessages) {
    struct Case {
        const char* what;
        json error;
        bool retried;
    };
    const Case cases[] = {
        {"quota in any case", {{"message", "Daily QuOtA exceeded"}}, true},
        {"rate limit words", {{"message", "User Rate Limit Exceeded"}}, true},
        {"reason", {{"message", "x"}, {"errors", {{{"reason", "userRateLimitExceeded"}}}}}, true},
        {"lower-case reason", {{"message", "Forbidden"}, {"errors", {{{"reason", "ratelimitexceeded"}}}}}, false},
        {"second entry ignored",
         {{"message", "Forbidden"}, {"errors", {{{"domain", "x"}}, {{"reason", "rateLimitExceeded"}}}}},
         false},
        {"permissions", {{"message", "Insufficient Permission"}, {"errors", {{{"reason", "insufficientPermissions"}}}}}, false},
    };
    for (const Case& c : cases) {
        cloud.clear_requests();
        // One 403 is queued, so a retry meets the ordinary profile and succeeds. That is why ok()
        // must equal c.retried, with two requests for a retried case and one otherwise.
        script("GET /profile", 1, error_body(403, c.error));
        Outcome<json> reply = api.gmail_get_json(kToken, api.url("/profile"));
        EXPECT_EQ(reply.ok(), c.retried) << c.what;
        EXPECT_EQ(calls("GET /profile").size(), c.retried ? 2u : 1u) << c.what;
        if (!c.retried) {
            EXPECT_EQ(reply.failure().text,
                      "Gmail klaida (403 Forbidden): " + c.error["message"].get<std::string>());
        }
    }
}

// Each script() queues one reply, so a retry would reach the ordinary profile and turn the
// expected failure into a success. A body that yields no error message gives the "nežinoma"
// ending.
TEST_F(GmailTest, StatusTexts) {
    script("GET /profile", 1, {500, "<html>oops</html>", "text/html"});
    EXPECT_EQ(api.gmail_get_json(kToken, api.url("/profile")).failure().text,
              "Gmail klaida (500 Internal Server Error): nežinoma");
    script("GET /profile", 1, {599, ""});
    EXPECT_EQ(api.gmail_get_json(kToken, api.url("/profile")).failure().text,
              "Gmail klaida (599 <unknown status code>): nežinoma");
    // A success without a body must come out as JSON null, not as a parse failure.
    script("GET /profile", 1, {204, ""});
    Outcome<json> empty = api.gmail_get_json(kToken, api.url("/profile"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().is_null());
}

// A message that does not exist is a successful Outcome holding no value, so callers have to check
// ok() and then has_value(). Other errors stay failures, 410 included.
TEST_F(GmailTest, OptionalGet) {
    Outcome<std::optional<json>> gone = api.gmail_get_optional(kToken, api.url("/messages/none"));
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone.value().has_value());
    for (int status : {410, 500}) {
        script("GET /messages/{id}", 1, error_body(status, {{"message", "bad"}}));
        Outcome<std::optional<json>> failed = api.gmail_get_optional(kToken, api.url("/messages/x"));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.failure().status, status);
        // 410 must not count as transient, while 500 must.
        EXPECT_EQ(failed.failure().transient(), status >= 500);
    }
}

TEST_F(GmailTest, NetworkFailuresAreNotRetried) {
    int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket
    // never listens and is closed, so a connection to that port is refused.
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), length), 0);
    getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
    std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    close(closed);

    // A listener that never answers: the request stalls.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    // The struct still holds the first socket's port; zero asks for a fresh one.
    address.sin_port = 0;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections for a listening socket even though accept() is never
    // called, so the client connects and then waits for a reply that does not come.
    listen(silent, 4);
    // getsockname both reads and writes the length, so it is set again before the second use.
    length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    std::string stalled = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    for (const std::string& base : {refused, stalled}) {
        GmailApi other(base, client, runtime);
        Outcome<GmailReply> reply = other.gmail_send(kToken, "GET", other.url("/profile"));
        ASSERT_FALSE(reply.ok()) << base;
        EXPECT_EQ(reply.failure().kind, FailureKind::network);
        EXPECT_TRUE(reply.failure().text.starts_with("Tinklo klaida: ")) << reply.failure().text;
    }
    close(silent);
    // No recorded sleep means neither failure went through the backoff that a 429 does.
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(GmailTest, BodiesAndLengthsOnTheWire) {
    struct Case {
        const char* method;
        bool body;
        bool length_zero;
    };
    // Without a body, POST and PUT must still announce Content-Length: 0, while DELETE, GET and
    // PATCH must leave the header out.
    const Case cases[] = {{"POST", false, true},  {"PUT", false, true},  {"DELETE", false, false},
                          {"GET", false, false},  {"PATCH", false, false}, {"POST", true, false},
                          {"PATCH", true, false}};
    for (const Case& c : cases) {
        cloud.clear_requests();
        // Left empty, the optional means no body and no Content-Type.
        std::optional<json> body;
        if (c.body)
            body = json{{"name", "x"}};
        (void)api.gmail_send(kToken, c.method, api.url("/labels/L1"), body);
        std::vector<fake::RecordedRequest> all = cloud.requests();
        ASSERT_EQ(all.size(), 1u);
        const fake::RecordedRequest& wire = all.front();
        std::string what = std::string(c.method) + (c.body ? " with body" : "");
        EXPECT_EQ(wire.method, c.method);
        EXPECT_EQ(wire.header("Authorization"), "Bearer test-token") << what;
        if (c.body) {
            EXPECT_EQ(wire.header("Content-Type"), "application/json") << what;
            EXPECT_EQ(wire.body, "{\"name\":\"x\"}") << what;
        } else {
            EXPECT_FALSE(wire.has_header("Content-Type")) << what;
            EXPECT_EQ(wire.has_header("Content-Length"), c.length_zero) << what;
            if (c.length_zero) {
                EXPECT_EQ(wire.header("Content-Length"), "0") << what;
            }
        }
    }
}

TEST_F(GmailTest, HostileIdsStayOneSegment) {
    // The thread id itself contains a slash; sent raw, it would add a path segment and miss the
    // modify route.
    gmail().add_message(fake::gmail_message({"m1", "a/trash", {"INBOX"}}));
    ASSERT_TRUE(modify_thread(api, kToken, "a/trash", {"STARRED"}, {}).ok());
    EXPECT_EQ(gmail().message("m1").value()["labelIds"], json({"INBOX", "STARRED"}));
    for (const char* id : {"x?y#z", "..", "a/trash"}) {
        cloud.clear_requests();
        (void)trash_thread(api, kToken, id, true);
        // calls() selects by route, so a match shows the id arrived as the single {id} segment.
        std::vector<fake::RecordedRequest> routed = calls("POST /threads/{id}/trash");
        ASSERT_EQ(routed.size(), 1u) << id;
        // A raw question mark would cut the path short and start a query.
        EXPECT_EQ(routed.front().target.find('?'), std::string::npos) << routed.front().target;
    }
    // The record is cleared at the start of each round, so what remains here is the request for
    // the last id, a/trash.
    EXPECT_EQ(calls("POST /threads/{id}/trash").front().target,
              path("/threads/a%2Ftrash/trash"));
}

TEST(PathSegment, Encoding) {
    EXPECT_EQ(path_segment("18c2f0A-_z"), "18c2f0A-_z");
    // The dot is encoded as well, so an id of ".." cannot act as a parent-directory segment. The
    // last letter is two UTF-8 bytes and becomes %C4%85.
    EXPECT_EQ(path_segment("a.b/c ą"), "a%2Eb%2Fc%20%C4%85");
    // Queries use form encoding: a space becomes + here but %20 in a path, so a literal plus has
    // to become %2B.
    EXPECT_EQ(Query().add("q", "in:inbox is:unread").add("x", "a+b&c").text(),
              "?q=in%3Ainbox+is%3Aunread&x=a%2Bb%26c");
}

} // namespace
} // namespace brindlet::gmail
