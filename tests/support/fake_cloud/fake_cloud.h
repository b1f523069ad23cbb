// One in-process HTTP server on 127.0.0.1 that stands in for the remote services. Each
// service is a share mounted under the real service's path prefix; the server records every
// request, counts requests in flight and replays scripted replies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

// What a share sees of a request: the path below its prefix cut into decoded segments.
struct Call {
    std::string method;
    std::vector<std::string> segments;
    std::multimap<std::string, std::string> params; // decoded query
    std::string body;
    std::vector<std::string> all(const std::string& key) const;
    std::optional<std::string> one(const std::string& key) const;
};

using Handler = std::function<Reply(const Call&)>;

class GmailModel;

class FakeCloud {
public:
    FakeCloud();
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    std::string url() const; // http://127.0.0.1:PORT
    std::string gmail_base() const;
    GmailModel& gmail();

    // Requests of token-checked routes without "Authorization: Bearer <token>" get 401.
    void set_token(std::string token);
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
    void reset_peak();
    int finished() const;

    // For shares: mount a handler for a route pattern, "{id}" standing for one segment.
    void mount(const std::string& route, Handler handler);
    // The same for a route the real service serves without a bearer token.
    void mount_open(const std::string& route, Handler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brindlet::fake
