/*
 * Runs the HTTP client against a real server on the loopback address and checks what a transfer
 * reports on success, on failure and with the request's guards switched on. The fixture binds a
 * port, serves it from its own thread and stops it after each test. Some handlers wait at a gate
 * that opens only at teardown, which makes the client's time-outs certain. perform gives the raw
 * transfer with curl's code, while send turns it into either a response or an error.
 */
#include "util/http.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace brindlet::http {
namespace {

using namespace std::chrono_literals;

// Holds the server's handlers until released, so a request can be kept waiting.
class Gate {
public:
    // Gives up after ten seconds, so a handler cannot be held forever. Once the gate is open it
    // stays open, and later waits return at once.
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, 10s, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class HttpTest : public ::testing::Test {
protected:
    HttpTest() {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_header("X-Answer", "forty two");
            res.set_content("hi there", "text/plain");
        });
        // Sends the method and body back so a test can see what reached the server, under an error
        // status.
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 500;
            res.set_content(req.method + " " + req.body, "text/plain");
        });
        server.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content("late", "text/plain");
        });
        // The status line and headers go out at once; the body stops after its first piece.
        server.Get("/stalls", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [this](std::size_t offset, httplib::DataSink& sink) {
                                                 // The provider is called again with the number of
                                                 // bytes sent so far: at offset 0 it writes four
                                                 // bytes, and at offset 4 it waits at the gate.
                                                 if (offset == 0)
                                                     return sink.write("part", 4);
                                                 gate.wait();
                                                 sink.done();
                                                 return true;
                                             });
        });
        server.Get("/moved", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/hello");
            // The body repeats the agent the client sent, so a test can read it from the redirect
            // itself.
            res.set_content(req.get_header_value("User-Agent"), "text/plain");
        });
        // One request per connection, so stopping never waits for an idle kept-alive one.
        server.set_keep_alive_max_count(1);
        // Binding comes before the thread starts, so the port is known by the time a test builds
        // its address.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~HttpTest() override {
        // The gate opens first because a handler may still be waiting there, and stopping the
        // server would have to wait for it. The join comes last, since the listening call returns
        // only after the stop.
        gate.open();
        server.stop();
        thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    Gate gate;
    httplib::Server server;
    int port = 0;
    std::thread thread;
    Client client;
};

// A limit left out stays empty in the request, so each test sets only the one it is about.
Request to(std::string url, std::optional<std::chrono::milliseconds> total = {},
           std::optional<std::chrono::seconds> stall = {}) {
    Request request;
    request.url = std::move(url);
    request.total = total;
    request.stall = stall;
    return request;
}

// A port with nothing listening on it.
std::string refused_url() {
    // The port is left at 0, so the system picks a free one. getsockname then reads it back in
    // network byte order, and closing the socket leaves the port without a listener.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

TEST_F(HttpTest, CompletedExchanges) {
    Transfer got = client.perform(to(url("/hello")));
    ASSERT_TRUE(got.ok()) << got.curl_text;
    EXPECT_TRUE(got.status_line);
    EXPECT_EQ(got.response.status, 201);
    EXPECT_EQ(got.response.body, "hi there");
    // The server sent this as "X-Answer": header names are looked up without regard to case.
    EXPECT_EQ(got.response.header("x-answer"), "forty two");
    EXPECT_EQ(got.response.header("Content-Type"), "text/plain");
    EXPECT_EQ(got.response.header("X-Missing"), std::nullopt);
    EXPECT_EQ(got.response.uploaded, 0u);

    // A server fault is an answer, not a failed transfer.
    Request post = to(url("/echo"));
    post.method = "POST";
    post.body = "ten bytes!";
    // The status is 500, yet send reports success, because a complete answer arrived. Callers must
    // look at the status themselves.
    Result<Response> echoed = client.send(post);
    ASSERT_TRUE(echoed.ok());
    EXPECT_EQ(echoed->status, 500);
    EXPECT_EQ(echoed->body, "POST ten bytes!");
    // Counts the bytes of the request body, and "ten bytes!" has ten.
    EXPECT_EQ(echoed->uploaded, 10u);
}

TEST_F(HttpTest, FailuresCarryCurlsCodeAndAKind) {
    struct Case {
        const char* what;
        Request request;
        int code;
        ErrorKind kind;
        bool status_line;
        const char* body; // what had arrived
    };
    // The handlers stay silent far longer than the limits of 200 ms, 1 s and 300 ms, so the limit
    // is what ends each transfer. The last case differs in having received its status line and
    // four bytes of body, which are kept despite the failure.
    const Case cases[] = {
        {"nothing listening", to(refused_url()), CURLE_COULDNT_CONNECT, ErrorKind::network, false,
         ""},
        {"no answer in the whole time", to(url("/silent"), 200ms), CURLE_OPERATION_TIMEDOUT,
         ErrorKind::timeout, false, ""},
        {"the request's own stall time-out", to(url("/silent"), std::nullopt, 1s),
         CURLE_OPERATION_TIMEDOUT, ErrorKind::timeout, false, ""},
        {"the body stops part way", to(url("/stalls"), 300ms), CURLE_OPERATION_TIMEDOUT,
         ErrorKind::timeout, true, "part"},
    };
    for (const Case& c : cases) {
        Transfer got = client.perform(c.request);
        EXPECT_EQ(got.curl_code, c.code) << c.what;
        EXPECT_FALSE(got.curl_text.empty()) << c.what;
        EXPECT_EQ(got.status_line, c.status_line) << c.what;
        EXPECT_EQ(got.response.body, c.body) << c.what;
        Error error = got.error();
        EXPECT_EQ(error.kind, c.kind) << c.what;
        // Refused connections and time-outs alike count as transient.
        EXPECT_TRUE(error.transient()) << c.what;
        EXPECT_EQ(error.text, "Tinklo klaida: " + got.curl_text) << c.what;
    }

    // The same refused request through send comes back as an error of the same kind, with no
    // response.
    Result<Response> sent = client.send(cases[0].request);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.failure().kind, ErrorKind::network);
    EXPECT_TRUE(sent.error().starts_with("Tinklo klaida: ")) << sent.error();
}

// The guards a vetted request adds: its own agent, redirects reported but not followed, a
// pinned name, a refused socket and the https-only narrowing.
TEST_F(HttpTest, GuardedRequests) {
    // Names under .invalid do not resolve in the public DNS, so the transfer can succeed only
    // through the pinned entry below.
    Request moved = to("http://pinned.invalid:" + std::to_string(port) + "/moved");
    moved.user_agent = "Brindlet";
    // The entry has curl's form of name, port and address, and its port must match the one in the
    // URL.
    moved.pinned = {"pinned.invalid:" + std::to_string(port) + ":127.0.0.1"};
    int checked = 0;
    moved.socket_check = [&checked](const sockaddr& address) {
        ++checked;
        return address.sa_family == AF_INET;
    };
    moved.isolated = true;
    Transfer got = client.perform(moved);
    ASSERT_TRUE(got.ok()) << got.curl_text;
    EXPECT_EQ(got.response.status, 302);
    EXPECT_EQ(got.response.body, "Brindlet");
    // The server sent just "/hello"; the reported target is made absolute with the request's own
    // host and port.
    EXPECT_EQ(got.response.redirect_url,
              "http://pinned.invalid:" + std::to_string(port) + "/hello");
    // One connection means one check; following the redirect could have needed another.
    EXPECT_EQ(checked, 1);

    Request refused = to(url("/hello"));
    refused.socket_check = [](const sockaddr&) {
        return false;
    };
    // The server is up and would answer, so it is the refused socket that fails the transfer.
    EXPECT_FALSE(client.perform(refused).ok());
    Request plain = to(url("/hello"));
    plain.https_only = true;
    // Plain http is turned down for its scheme, with a code of its own and not as a connection
    // failure.
    EXPECT_EQ(client.perform(plain).curl_code, CURLE_UNSUPPORTED_PROTOCOL);
    // An answer that is no redirect has no target at all, which differs from an empty one.
    EXPECT_EQ(client.perform(to(url("/hello"))).response.redirect_url, std::nullopt);
}

} // namespace
} // namespace brindlet::http
