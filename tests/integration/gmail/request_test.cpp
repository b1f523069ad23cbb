/*
 * Checks how GmailApi turns HTTP replies and network failures into results, and which bytes it
 * sends. Several tests script a status on the profile route and then read the failure's kind,
 * status and text, or the sleeps on the fixture's clock. Failures below HTTP use plain loopback
 * sockets, and the header checks use WireCapture, which hands back the request as raw text.
 */
#include "gmail/ops.h"
#include "support/gmail_fixture.h"

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlet::gmail {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// Wraps the value in the {"error": ...} object that Gmail error replies use. An empty value gives
// a body with no message to read.
fake::Reply error_body(int status, json error) {
    return {status, json{{"error", std::move(error)}}.dump()};
}

TEST_F(GmailTest, RateLimitWaitsOneTwoFourThenGivesUp) {
    // Four refusals are one first try and three retries. After the fourth the client gives up
    // without another sleep, so the waits are 1, 2 and 4 seconds for 4 calls.
    script("GET /profile", 4, error_body(429, {{"message", "slow down"}}));
    Result<json> reply = api.gmail_get_json(kToken, api.url("/profile"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.failure().text, kRateLimitText);
    EXPECT_EQ(reply.failure().kind, ErrorKind::rate_limit);
    EXPECT_EQ(whole_seconds(clock.sleeps()),
              (std::vector<seconds>{seconds(1), seconds(2), seconds(4)}));
    EXPECT_EQ(calls("GET /profile").size(), 4u);
}

TEST_F(GmailTest, RateLimitThenSuccess) {
    // The body carries no message or reason: status 429 alone is enough for a retry.
    script("GET /profile", 1, error_body(429, {}));
    Result<json> reply = api.gmail_get_json(kToken, api.url("/profile"));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value()["emailAddress"], "ona@x.lt");
    EXPECT_EQ(whole_seconds(clock.sleeps()), std::vector<seconds>{seconds(1)});
}

TEST_F(GmailTest, ForbiddenReasonsAndMessages) {
    struct Case {
        const char* what;
        json error;
        bool retried;
    };
    // A 403 is retried when its message speaks of a quota or a rate limit, in any letter case, or
    // when the first entry of errors has a matching reason, spelled exactly. A reason in a later
    // entry does not count.
    const Case cases[] = {
        {"quota in any case", {{"message", "Daily QuOtA exceeded"}}, true},
        {"rate limit words", {{"message", "User Rate Limit Exceeded"}}, true},
        {"reason", {{"message", "x"}, {"errors", {{{"reason", "userRateLimitExceeded"}}}}}, true},
        {"lower-case reason",
         {{"message", "Forbidden"}, {"errors", {{{"reason", "ratelimitexceeded"}}}}},
         false},
        {"second entry ignored",
         {{"message", "Forbidden"},
          {"errors", {{{"domain", "x"}}, {{"reason", "rateLimitExceeded"}}}}},
         false},
        {"permissions",
         {{"message", "Insufficient Permission"},
          {"errors", {{{"reason", "insufficientPermissions"}}}}},
         false},
    };
    for (const Case& c : cases) {
        cloud.clear_requests();
        // The script covers one reply, so a retry reaches the fake's normal answer and succeeds on
        // the second call.
        script("GET /profile", 1, error_body(403, c.error));
        Result<json> reply = api.gmail_get_json(kToken, api.url("/profile"));
        EXPECT_EQ(reply.ok(), c.retried) << c.what;
        EXPECT_EQ(calls("GET /profile").size(), c.retried ? 2u : 1u) << c.what;
        if (!c.retried) {
            EXPECT_EQ(reply.failure().text,
                      "Gmail klaida (403 Forbidden): " + c.error["message"].get<std::string>());
        }
    }
}

TEST_F(GmailTest, StatusTexts) {
    script("GET /profile", 1, {500, "<html>oops</html>", "text/html"});
    EXPECT_EQ(api.gmail_get_json(kToken, api.url("/profile")).failure().text,
              "Gmail klaida (500 Internal Server Error): nežinoma");
    script("GET /profile", 1, {599, ""});
    EXPECT_EQ(api.gmail_get_json(kToken, api.url("/profile")).failure().text,
              "Gmail klaida (599 <unknown status code>): nežinoma");
    // A 204 has no body to parse; it is a success that holds a null JSON value.
    script("GET /profile", 1, {204, ""});
    Result<json> empty = api.gmail_get_json(kToken, api.url("/profile"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().is_null());
}

TEST_F(GmailTest, OptionalGet) {
    Result<std::optional<json>> gone = api.gmail_get_optional(kToken, api.url("/messages/none"));
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone.value().has_value());
    // A missing message (404) becomes an empty optional above. 410 stays a failure, and of these
    // two statuses just 500 counts as transient.
    for (int status : {410, 500}) {
        script("GET /messages/{id}", 1, error_body(status, {{"message", "bad"}}));
        Result<std::optional<json>> failed = api.gmail_get_optional(kToken, api.url("/messages/x"));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.failure().status, status);
        EXPECT_EQ(failed.failure().transient(), status >= 500);
    }
}

TEST_F(GmailTest, RefusalsCarryTheirKindAndStatus) {
    const std::pair<int, ErrorKind> cases[] = {{400, ErrorKind::status},
                                               {401, ErrorKind::auth},
                                               {403, ErrorKind::status},
                                               {404, ErrorKind::not_found},
                                               {503, ErrorKind::status}};
    for (const auto& [status, kind] : cases) {
        // Each status is scripted for one reply, so a retry would end in success and trip the
        // ASSERT_FALSE. Even 503, though transient, is therefore shown not to be retried.
        script("GET /profile", 1, error_body(status, {{"message", "no"}}));
        Result<json> reply = api.gmail_get_json(kToken, api.url("/profile"));
        ASSERT_FALSE(reply.ok()) << status;
        EXPECT_EQ(reply.failure().kind, kind) << status;
        EXPECT_EQ(reply.failure().status, status);
        EXPECT_EQ(reply.failure().transient(), status >= 500) << status;
        EXPECT_EQ(reply.error(), "Gmail klaida (" + status_text(status) + "): no");
    }
}

TEST_F(GmailTest, NetworkFailuresAreNotRetried) {
    int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free port, and getsockname reads back which one. Closing the
    // socket then leaves an address where nobody listens, so a connection is refused.
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), length), 0);
    getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
    std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    close(closed);

    // A listener that never answers: the request stalls.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    // address still holds the first socket's port from getsockname, so it must be zeroed for the
    // system to choose again.
    address.sin_port = 0;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The system completes connections into the backlog without accept(), so the client connects,
    // sends and then waits for a reply that does not come.
    listen(silent, 4);
    length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    std::string stalled = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // A short stall time-out, so the silent listener is given up within a second.
    http::Client impatient(http::Timeouts{std::chrono::seconds(5), std::chrono::seconds(1)});
    const std::pair<std::string, ErrorKind> cases[] = {{refused, ErrorKind::network},
                                                       {stalled, ErrorKind::timeout}};
    for (const auto& [base, kind] : cases) {
        GmailApi other(base, impatient, runtime);
        Result<GmailReply> reply = other.gmail_send(kToken, "GET", other.url("/profile"));
        ASSERT_FALSE(reply.ok()) << base;
        EXPECT_EQ(reply.failure().kind, kind) << base;
        // transient() tells the caller that a later try may work; gmail_send itself neither waits
        // nor repeats, as the empty sleep list below shows.
        EXPECT_TRUE(reply.failure().transient()) << base;
        EXPECT_TRUE(reply.failure().text.starts_with("Tinklo klaida: ")) << reply.failure().text;
    }
    close(silent);
    EXPECT_TRUE(clock.sleeps().empty());
}

// One request read off a loopback socket as it arrived, answered with 204. The fake cloud's
// server cannot take a PATCH without Content-Length (it waits for a body until its time-out).
class WireCapture {
public:
    // Listening starts before the constructor returns, so a client may connect before take_one()
    // calls accept(); the connection waits in the backlog.
    WireCapture() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~WireCapture() { close(listener_); }
    // The object owns the listening socket; a copy would close the same descriptor twice.
    WireCapture(const WireCapture&) = delete;
    WireCapture& operator=(const WireCapture&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Accepts one connection; gives everything up to the end of the header block, and any
    // body bytes that came with it.
    std::string take_one() {
        // Blocks until a client connects, so the request has to be sent from another thread.
        int connection = accept(listener_, nullptr, nullptr);
        std::string received;
        char buffer[4096];
        // The headers may arrive over several reads, so bytes are collected until the blank line.
        // A read of 0 or less means closed or failed, and what came so far is returned.
        while (received.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = read(connection, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        // Connection: close makes the client open a new connection for its next request, which the
        // next take_one() accepts. The write leaves out the array's final null character.
        const char reply[] =
            "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)write(connection, reply, sizeof reply - 1);
        close(connection);
        return received;
    }

private:
    int listener_ = -1;
    int port_ = 0;
};

TEST_F(GmailTest, BodiesAndLengthsOnTheWire) {
    struct Case {
        const char* method;
        bool body;
        const char* length; // null: no Content-Length line
    };
    // 12 is the length of {"name":"x"}. Without a body, POST and PUT state a length of 0, while
    // DELETE, GET and PATCH send no length.
    const Case cases[] = {{"POST", false, "0"},       {"PUT", false, "0"},
                          {"DELETE", false, nullptr}, {"GET", false, nullptr},
                          {"PATCH", false, nullptr},  {"POST", true, "12"},
                          {"PATCH", true, "12"}};
    WireCapture wire;
    GmailApi captured(wire.url(), client, runtime);
    for (const Case& c : cases) {
        std::optional<json> body;
        if (c.body)
            body = json{{"name", "x"}};
        // gmail_send blocks until it gets a reply, and take_one() below writes that reply, so the
        // two need separate threads. take_one() must also run before sent.get(), or both sides
        // would wait for each other.
        auto sent = std::async(std::launch::async, [&] {
            return captured.gmail_send(kToken, c.method, captured.url("/labels/L1"), body);
        });
        std::string request = wire.take_one();
        ASSERT_TRUE(sent.get().ok());
        std::string what = std::string(c.method) + (c.body ? " with body" : "");
        EXPECT_TRUE(request.starts_with(std::string(c.method) + " /labels/L1 HTTP/1.1\r\n"))
            << request;
        EXPECT_NE(request.find("\r\nAuthorization: Bearer test-token\r\n"), std::string::npos)
            << what;
        EXPECT_EQ(request.find("Expect:"), std::string::npos) << what;
        bool typed = request.find("\r\nContent-Type: application/json\r\n") != std::string::npos;
        EXPECT_EQ(typed, c.body) << what;
        EXPECT_EQ(request.find("Content-Type:") != std::string::npos, c.body) << what;
        std::size_t length = request.find("\r\nContent-Length: ");
        if (c.length == nullptr) {
            EXPECT_EQ(length, std::string::npos) << what;
        } else {
            EXPECT_NE(request.find(std::string("\r\nContent-Length: ") + c.length + "\r\n"),
                      std::string::npos)
                << what << "\n"
                << request;
        }
    }
}

TEST_F(GmailTest, HostileIdsStayOneSegment) {
    gmail().add_message(fake::gmail_message({"m1", "a/trash", {"INBOX"}}));
    ASSERT_TRUE(modify_thread(api, kToken, "a/trash", {"STARRED"}, {}).ok());
    EXPECT_EQ(gmail().message("m1").value()["labelIds"], json({"INBOX", "STARRED"}));
    // The result of the call is ignored, because two of these ids name no thread; what counts is
    // that each request still lands on the trash route.
    for (const char* id : {"x?y#z", "..", "a/trash"}) {
        cloud.clear_requests();
        (void)trash_thread(api, kToken, id, true);
        std::vector<fake::RecordedRequest> routed = calls("POST /threads/{id}/trash");
        ASSERT_EQ(routed.size(), 1u) << id;
        EXPECT_EQ(routed.front().target.find('?'), std::string::npos) << routed.front().target;
    }
    EXPECT_EQ(calls("POST /threads/{id}/trash").front().target, path("/threads/a%2Ftrash/trash"));
}

TEST(PathSegment, Encoding) {
    EXPECT_EQ(path_segment("18c2f0A-_z"), "18c2f0A-_z");
    // Dots are encoded too, so an id of ".." cannot act as a step up in the path. ą is two UTF-8
    // bytes, C4 85, and gives two escapes.
    EXPECT_EQ(path_segment("a.b/c ą"), "a%2Eb%2Fc%20%C4%85");
    // In the query a space becomes +, so a real + has to be sent as %2B.
    EXPECT_EQ(Query().add("q", "in:inbox is:unread").add("x", "a+b&c").text(),
              "?q=in%3Ainbox+is%3Aunread&x=a%2Bb%26c");
}

} // namespace
} // namespace brindlet::gmail
