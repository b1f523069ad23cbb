// One in-process HTTP server on 127.0.0.1 that stands in for the remote services. Each
// service is a share mounted under the real service's path prefix; the server records every
// request, counts requests in flight and replays scripted replies. Routes under /control/
// let a process outside the test (a browser spec, a script) seed and script it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlet::fake {

struct RecordedRequest {
    std::string method;
    std::string target; // raw, as sent on the wire
    std::multimap<std::string, std::string> headers;
    std::string body;
    bool has_header(const std::string& name) const;
    std::string header(const std::string& name) const;
};

// A part of a reply body sent after a wait: slow or stalled bodies.
struct Piece {
    std::chrono::milliseconds after{0};
    std::string bytes;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers{};
    // When not empty the body is these pieces, each sent after its wait; the length is
    // announced up front, so a client sees a body that stalls, not one that ends early.
    std::vector<Piece> pieces{};
    // When set, the body's whole length is announced but the connection closes after this
    // many bytes: a transfer cut short.
    std::optional<std::size_t> cut{};
};

// What a share sees of a request: the whole path cut into decoded segments.
struct Call {
    std::string method;
    std::vector<std::string> segments;
    std::multimap<std::string, std::string> params; // decoded query
    std::string body;
    std::vector<std::string> all(const std::string& key) const;
    std::optional<std::string> one(const std::string& key) const;
};

using Handler = std::function<Reply(const Call&)>;

class FakeCloud;
class GmailModel;
class CalendarModel;

// One remote service. A share registers itself with a static `RegisterShare` in its own
// file, so every FakeCloud has it without this file naming it.
class Share {
public:
    virtual ~Share() = default;
    // Its control routes live under /control/<name>/.
    virtual std::string name() const = 0;
    // Mounts the service's routes on the cloud (`mount`, `mount_open`).
    virtual void mount(FakeCloud& cloud) = 0;
    // Back to the state it had right after construction.
    virtual void reset() = 0;
    // A call of /control/<name>/... other than reset; segments[2] is the first below the name.
    virtual Reply control(const Call& call) = 0;
};

struct RegisterShare {
    explicit RegisterShare(std::function<std::unique_ptr<Share>()> make);
};

class FakeCloud {
public:
    FakeCloud();
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    std::string url() const; // http://127.0.0.1:PORT

    template <class S> S& share() {
        for (Share* candidate : shares()) {
            if (auto* found = dynamic_cast<S*>(candidate))
                return *found;
        }
        std::abort();
    }
    std::vector<Share*> shares();
    Share* share_named(const std::string& name);

    // The Gmail share and its base URL (defined beside the share).
    std::string gmail_base() const;
    GmailModel& gmail();
    // The Calendar share and its events URL (defined beside the share).
    std::string calendar_base() const;
    CalendarModel& calendar();

    // Requests of token-checked routes without "Authorization: Bearer <token>" get 401.
    void set_token(std::string token);
    std::string token() const;
    // Every request waits this long before it is answered (benchmarks).
    void set_delay(std::chrono::milliseconds delay);

    // The next `times` calls of a route (e.g. "GET /gmail/messages/{id}"), optionally only
    // for one id (the first {id} of the path), get `reply`. times < 0: every call.
    void script(const std::string& route, int times, Reply reply,
                std::optional<std::string> id = {});
    // Calls of the route (optionally one id) wait at a gate until released.
    void hold(const std::string& route, std::optional<std::string> id = {});
    void release();
    int held() const;
    // Blocks until the predicate holds (re-checked after every finished request) or 10 s pass.
    bool wait_until(const std::function<bool()>& predicate);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_of(const std::string& route) const;
    void clear_requests();
    int peak_in_flight() const;
    // The most calls of one route (e.g. "POST /token") in flight at once.
    int peak_in_flight(const std::string& route) const;
    void reset_peak();
    int finished() const;

    // One share back to its first state, without the scripts and gates of its routes.
    void reset_share(Share& share);
    // Every share, script, gate, record and counter back to the start; the token too.
    void reset();

    // For shares: mount a handler for a route pattern, "{id}" standing for one segment.
    void mount(const std::string& route, Handler handler);
    // The same for a route the real service serves without a bearer token.
    void mount_open(const std::string& route, Handler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brindlet::fake
