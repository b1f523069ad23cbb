/*
 * Runs an HTTP server on a local port that records requests and answers them from mounted handlers
 * or from scripted replies. Each request outside /control goes through Impl::handle, which records
 * and counts it, and then Impl::answer, which finds the route, checks the token, waits at a gate,
 * sleeps for the delay and takes a script or calls the handler. Impl::done closes the count. One
 * mutex guards the state that requests and test calls share, and one condition variable announces
 * changes to it. Shares are built and mounted in the constructor, before the server listens.
 */
#include "fake_cloud/fake_cloud.h"

#include "fake_cloud/control.h"
#include "util/hex.h"

#include <algorithm>
#include <cctype>
#include <httplib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

namespace brindlet::fake {
namespace {

using util::hex_value;

// A '%' without two hex digits after it is kept as it stands. "a%20b+c" gives "a b c" when
// plus_is_space is set, as in a query, and "a b+c" in a path.
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else if (text[i] == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Keeps empty parts: "a//b" gives three, and an empty text gives one empty part. A trailing slash
// therefore adds a segment, and the path no longer fits a route without it.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

struct Route {
    std::string method;
    std::vector<std::string> segments; // "{id}" matches any one segment
    std::string key;
    Handler handler;
    bool open = false; // answered without the bearer token
    std::string share; // the share that mounted it, for its reset
};

// A positive count goes down with each use, 0 means used up, and a negative count never ends.
struct Script {
    std::string route;
    std::optional<std::string> id;
    int times;
    Reply reply;
};

// Without an id the gate stops every request on its route.
struct Gate {
    std::string route;
    std::optional<std::string> id;
};

std::string error_json(int status, std::string_view message) {
    return nlohmann::json{{"error", {{"code", status}, {"message", message}}}}.dump();
}

// The decoded segments of a request target's path.
std::vector<std::string> segments_of(std::string_view target) {
    std::vector<std::string> segments;
    // Splits before decoding, so an escaped slash stays inside its segment: "/files/a%2Fb" gives
    // "files" and "a/b". Without a '?' the length is huge and substr stops at the end of the
    // target.
    for (const std::string& raw : split(target.substr(1, target.find('?') - 1), '/'))
        segments.push_back(percent_decode(raw, false));
    return segments;
}

Call call_of(const httplib::Request& req) {
    std::string_view target = req.target;
    std::size_t question = target.find('?');
    Call call;
    call.method = req.method;
    call.body = req.body;
    call.segments = segments_of(target);
    if (question != std::string_view::npos && question + 1 < target.size()) {
        // Cuts at the first '=' only: "k=a=b" has the value "a=b", and a bare "k" has an empty
        // one.
        for (const std::string& pair : split(target.substr(question + 1), '&')) {
            std::size_t eq = pair.find('=');
            call.params.emplace(percent_decode(pair.substr(0, eq), true),
                                eq == std::string::npos
                                    ? std::string()
                                    : percent_decode(pair.substr(eq + 1), true));
        }
    }
    return call;
}

using ShareMaker = std::function<std::unique_ptr<Share>()>;

// A function-local static, because the registering objects in other source files may run before a
// plain global here would be constructed.
std::vector<ShareMaker>& share_makers() {
    static std::vector<ShareMaker> makers;
    return makers;
}

} // namespace

RegisterShare::RegisterShare(std::function<std::unique_ptr<Share>()> make) {
    share_makers().push_back(std::move(make));
}

namespace {
// Header names ignore case. The casts matter because tolower is undefined for negative char
// values.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

// Tells an absent header from an empty one, which header() cannot, since it returns an empty
// string for both.
bool RecordedRequest::has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return same_name(header.first, name); });
}

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name))
            return value;
    }
    return {};
}

std::vector<std::string> Call::all(const std::string& key) const {
    std::vector<std::string> values;
    auto [begin, end] = params.equal_range(key);
    for (auto it = begin; it != end; ++it)
        values.push_back(it->second);
    return values;
}

// For a key that may repeat, use all(); this returns a single value.
std::optional<std::string> Call::one(const std::string& key) const {
    auto it = params.find(key);
    if (it == params.end())
        return std::nullopt;
    return it->second;
}

constexpr const char* kDefaultToken = "test-token";

struct FakeCloud::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::vector<std::unique_ptr<Share>> shares;
    // Set around each share's mount() call, so that every route learns its owner without the share
    // passing its name.
    std::string mounting; // the share whose routes are being mounted

    mutable std::mutex mutex;
    // Shared by held requests, pauses between pieces and wait_until. They wait for different
    // things, so each change must use notify_all: notify_one could wake the wrong waiter.
    std::condition_variable changed;
    bool stopping = false;
    std::string token = kDefaultToken;
    std::chrono::milliseconds delay{0};
    std::vector<Route> routes;
    std::vector<Script> scripts;
    std::vector<Gate> gates;
    // One flag for all gates. Its first value does no harm, since it is read only for a request
    // that some gate matches.
    bool gates_open = false;
    int held = 0;
    int in_flight = 0;
    int peak = 0;
    // By route key ("" for a path no route serves).
    std::map<std::string, int> route_in_flight;
    // Highest value of route_in_flight per key since the last reset of the peaks.
    std::map<std::string, int> route_peak;
    int finished = 0;
    std::vector<RecordedRequest> requests;

    // The best route for a path: every literal segment equal, the most literal segments.
    const Route* match(const std::string& method, const std::vector<std::string>& segments,
                       std::optional<std::string>& id) const {
        // The caller holds the mutex. The result points into routes, and answer keeps it while the
        // lock is dropped for a gate or a delay, so no route may be added once requests are being
        // served.
        const Route* best = nullptr;
        // Starts below zero so that a route made of "{id}" segments alone can still win.
        int best_literals = -1;
        for (const Route& route : routes) {
            if (route.method != method || route.segments.size() != segments.size())
                continue;
            int literals = 0;
            bool ok = true;
            std::optional<std::string> first_id;
            for (std::size_t i = 0; i < segments.size() && ok; ++i) {
                if (route.segments[i] == "{id}") {
                    if (!first_id)
                        first_id = segments[i];
                } else {
                    ok = route.segments[i] == segments[i];
                    ++literals;
                }
            }
            // For the path "a/list", the route "a/list" with 2 literals beats "a/{id}" with 1. On
            // a tie the route mounted first stays. The id is the first "{id}" segment, even if the
            // route has several.
            if (ok && literals > best_literals) {
                best = &route;
                best_literals = literals;
                id = first_id;
            }
        }
        return best;
    }

    static bool applies(const std::string& route, const std::optional<std::string>& wanted,
                        const std::string& key, const std::optional<std::string>& id) {
        // A script or gate that names an id never fits a route without "{id}", as the request then
        // has no id to compare.
        return route == key && (!wanted || wanted == id);
    }

    // The order of the steps is part of the behaviour: a request refused with 401 or 404 is
    // neither held nor delayed and uses up no script. The token is checked before the gate, so
    // changing it does not affect a request already held.
    Reply answer(const httplib::Request& req) {
        Call call = call_of(req);
        std::unique_lock lock(mutex);
        bool authorized = req.get_header_value("Authorization") == "Bearer " + token;
        std::optional<std::string> id;
        const Route* route = match(call.method, call.segments, id);
        // Comes before the 404, so an unknown path without the token gives 401.
        if (!authorized && (route == nullptr || !route->open))
            return {401, error_json(401, "Invalid Credentials")};
        if (route == nullptr)
            return {404, error_json(404, "Not Found")};
        bool gated = std::any_of(gates.begin(), gates.end(), [&](const Gate& gate) {
            return applies(gate.route, gate.id, route->key, id);
        });
        if (gated && !gates_open) {
            // Raised and announced before the wait, so that a test in wait_until sees the request
            // arrive. The wait itself frees the mutex; without that, release() could never get in.
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return gates_open; });
            --held;
        }
        // After the gate, so a released call still finishes well after the others.
        if (delay.count() > 0) {
            // Copied under the lock, since set_delay may change it meanwhile. Sleeping with the
            // lock held would stall every other request.
            std::chrono::milliseconds wait = delay;
            lock.unlock();
            std::this_thread::sleep_for(wait);
            lock.lock();
        }
        // The oldest script that fits and is not used up wins. With times 2, two requests get the
        // scripted reply and the third goes on to the next script or the handler.
        for (Script& script : scripts) {
            if (script.times != 0 && applies(script.route, script.id, route->key, id)) {
                if (script.times > 0)
                    --script.times;
                return script.reply;
            }
        }
        // The handler runs without the lock, so requests can overlap and a handler may call the
        // cloud's locking methods. The mutex is not recursive, so such a call would otherwise
        // deadlock.
        Handler handler = route->handler;
        lock.unlock();
        return handler(call);
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        std::string key;
        {
            // Recorded and counted before answering, so a held or refused request already shows in
            // requests() and in the peaks.
            std::lock_guard lock(mutex);
            RecordedRequest record{req.method, req.target, {}, req.body};
            for (const auto& [name, value] : req.headers)
                record.headers.emplace(name, value);
            requests.push_back(std::move(record));
            peak = std::max(peak, ++in_flight);
            std::optional<std::string> id;
            const Route* route = match(req.method, segments_of(req.target), id);
            // Kept for done(), which must lower the same counter that is raised here.
            key = route ? route->key : std::string();
            route_peak[key] = std::max(route_peak[key], ++route_in_flight[key]);
        }
        Reply reply = answer(req);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        // A cut reply takes this path even if it also has pieces.
        if (reply.cut) {
            send_cut(res, std::move(reply), key);
            return;
        }
        if (reply.pieces.empty()) {
            if (!reply.body.empty())
                res.set_content(reply.body, reply.content_type.c_str());
            // A plain reply counts as finished once it is handed to httplib, before its bytes are
            // written.
            done(key);
            return;
        }
        // The request stays in flight until its last piece is out (or the client left).
        send_pieces(res, std::move(reply), key);
    }

    void send_pieces(httplib::Response& res, Reply reply, const std::string& key) {
        // The announced length is the sum of the pieces: 3 and 4 bytes give 7. httplib calls the
        // provider until that many bytes are written.
        std::size_t length = 0;
        for (const Piece& piece : reply.pieces)
            length += piece.bytes.size();
        auto pieces = std::make_shared<std::vector<Piece>>(std::move(reply.pieces));
        // The position lives in shared memory because the provider is stored as a copyable
        // function and must remember it between calls.
        auto next = std::make_shared<std::size_t>(0);
        res.set_content_provider(
            length, reply.content_type,
            [this, pieces, next](std::size_t, std::size_t, httplib::DataSink& sink) {
                if (*next == pieces->size())
                    return true;
                const Piece& piece = (*pieces)[(*next)++];
                std::unique_lock lock(mutex);
                // Waits out the pause on the condition variable and not in a sleep, so that the
                // destructor can end it early. Other notifications wake it too, but the predicate
                // sends it back for the rest of the time.
                if (changed.wait_for(lock, piece.after, [this] { return stopping; }))
                    return false;
                lock.unlock();
                // An empty piece is a pause alone: nothing is written and the transfer goes on.
                return piece.bytes.empty() || sink.write(piece.bytes.data(), piece.bytes.size());
            },
            [this, key](bool) { done(key); });
    }

    void send_cut(httplib::Response& res, Reply reply, const std::string& key) {
        // The length is taken before the body is shortened: "abcdef" with cut 2 announces 6 bytes
        // and sends "ab". A cut beyond the end sends the whole body.
        const std::size_t length = reply.body.size();
        auto body = std::make_shared<std::string>(std::move(reply.body));
        body->resize(std::min(*reply.cut, length));
        res.set_content_provider(
            length, reply.content_type,
            [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset >= body->size())
                    return false; // closes the connection short of the announced length
                return sink.write(body->data() + offset, body->size() - offset);
            },
            [this, key](bool) { done(key); });
    }

    // Must run exactly once for each request that handle counted. The providers call it from their
    // release callback, so a transfer that broke off counts as finished too.
    void done(const std::string& key) {
        std::lock_guard lock(mutex);
        --in_flight;
        --route_in_flight[key];
        ++finished;
        changed.notify_all();
    }

    // Scripts and gates of the routes a share mounted; with an empty name, all of them.
    void forget(const std::string& share) {
        auto owned = [&](const std::string& key) {
            // Scripts and gates hold a route key, not a share, so the owner is looked up in
            // routes. One whose key no share mounted goes only with the empty name. The caller
            // holds the mutex.
            return share.empty() || std::any_of(routes.begin(), routes.end(), [&](const Route& r) {
                       return r.key == key && r.share == share;
                   });
        };
        std::erase_if(scripts, [&](const Script& script) { return owned(script.route); });
        std::erase_if(gates, [&](const Gate& gate) { return owned(gate.route); });
        // The flag covers every gate, so it opens only when the last one is gone.
        if (gates.empty()) {
            gates_open = true;
            changed.notify_all();
        }
    }
};

FakeCloud::FakeCloud() : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.server.new_task_queue = [] {
        // A held or slow request occupies its worker thread the whole time, so the pool must be
        // large enough to leave threads for other calls, among them the one that releases the
        // gates.
        return new httplib::ThreadPool(64);
    };
    // Without it small replies wait for delayed acknowledgements (40 ms each).
    impl.server.set_tcp_nodelay(true);
    // The control routes come first: they are neither recorded, gated nor scripted.
    auto control = [this](const httplib::Request& req, httplib::Response& res) {
        Reply reply = control_call(*this, call_of(req));
        res.status = reply.status;
        res.set_content(reply.body, reply.content_type.c_str());
    };
    // httplib takes the first pattern that fits, so these must be registered before the ".*" ones.
    impl.server.Get("/control/.*", control);
    impl.server.Post("/control/.*", control);
    impl.server.Delete("/control/.*", control);
    auto handler = [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.handle(req, res);
    };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Patch(".*", handler);
    impl.server.Delete(".*", handler);
    for (const ShareMaker& make : share_makers()) {
        impl.shares.push_back(make());
        // Must be set before mount(), which copies it into each route.
        impl.mounting = impl.shares.back()->name();
        impl.shares.back()->mount(*this);
    }
    impl.mounting.clear();
    // Binding happens here and not on the thread, so the port is known when the constructor
    // returns.
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // A stop() that comes before the listening loop runs is lost, and the destructor's join
    // would then wait for good: a cloud that nobody called ends only once it listens.
    while (!impl.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeCloud::~FakeCloud() {
    // Held requests must be let go first: their workers would never return, and the join below
    // would not end.
    release();
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex so that a pause between pieces cannot miss it between its check and
        // its wait.
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->server.stop();
    impl_->thread.join();
}

std::string FakeCloud::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<Share*> FakeCloud::shares() {
    std::vector<Share*> all;
    for (const auto& share : impl_->shares)
        all.push_back(share.get());
    return all;
}

// Returns null for an unknown name; the cloud keeps ownership.
Share* FakeCloud::share_named(const std::string& name) {
    for (const auto& share : impl_->shares) {
        if (share->name() == name)
            return share.get();
    }
    return nullptr;
}

void FakeCloud::set_token(std::string token) {
    std::lock_guard lock(impl_->mutex);
    impl_->token = std::move(token);
}

std::string FakeCloud::token() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->token;
}

void FakeCloud::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    // Requests that are already sleeping keep the value they copied.
    impl_->delay = delay;
}

void FakeCloud::script(const std::string& route, int times, Reply reply,
                       std::optional<std::string> id) {
    std::lock_guard lock(impl_->mutex);
    // Added at the end, so an older script for the same route is used up first.
    impl_->scripts.push_back({route, std::move(id), times, std::move(reply)});
}

void FakeCloud::hold(const std::string& route, std::optional<std::string> id) {
    std::lock_guard lock(impl_->mutex);
    impl_->gates.push_back({route, std::move(id)});
    // Closes the flag again after an earlier release. Requests that already passed the gate step
    // are not stopped.
    impl_->gates_open = false;
}

void FakeCloud::release() {
    std::lock_guard lock(impl_->mutex);
    // The gates are removed and not just opened, so later requests pass freely until the next
    // hold.
    impl_->gates.clear();
    impl_->gates_open = true;
    impl_->changed.notify_all();
}

int FakeCloud::held() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

bool FakeCloud::wait_until(const std::function<bool()>& predicate) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::seconds(10), [&] {
        // The predicate usually calls held() or finished(), which take this same mutex, so it must
        // run unlocked. It is checked at once, after each notification and a last time at the
        // timeout, and that last answer is the result.
        lock.unlock();
        bool done = predicate();
        lock.lock();
        return done;
    });
}

std::vector<RecordedRequest> FakeCloud::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<RecordedRequest> FakeCloud::requests_of(const std::string& route) const {
    // Taken before the lock below, because requests() locks the mutex itself.
    std::vector<RecordedRequest> all = requests();
    std::vector<RecordedRequest> out;
    std::lock_guard lock(impl_->mutex);
    for (RecordedRequest& request : all) {
        std::optional<std::string> id;
        // Matched afresh by method and path, without regard to the token, so requests that got a
        // 401 are included.
        const Route* found = impl_->match(request.method, segments_of(request.target), id);
        if (found != nullptr && found->key == route)
            out.push_back(std::move(request));
    }
    return out;
}

void FakeCloud::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

int FakeCloud::peak_in_flight() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->peak;
}

int FakeCloud::peak_in_flight(const std::string& route) const {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->route_peak.find(route);
    // A route that has had no request yet gives 0.
    return found == impl_->route_peak.end() ? 0 : found->second;
}

void FakeCloud::reset_peak() {
    std::lock_guard lock(impl_->mutex);
    // Starts from the requests still running and not from 0: with two in flight the new peak is 2.
    impl_->peak = impl_->in_flight;
    impl_->route_peak = impl_->route_in_flight;
}

int FakeCloud::finished() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->finished;
}

void FakeCloud::reset_share(Share& share) {
    // Called without the lock, so a share may use the cloud's locking methods in its reset. The
    // token, the delay and the recorded requests stay as they are.
    share.reset();
    std::lock_guard lock(impl_->mutex);
    impl_->forget(share.name());
}

void FakeCloud::reset() {
    for (const auto& share : impl_->shares)
        share->reset();
    std::lock_guard lock(impl_->mutex);
    // The empty name drops the scripts and gates of every route and lets held requests go on.
    impl_->forget("");
    impl_->token = kDefaultToken;
    impl_->delay = std::chrono::milliseconds(0);
    impl_->requests.clear();
    // in_flight is not set to 0, because requests still running will lower it in done(). They also
    // add to the new finished count when they end.
    impl_->peak = impl_->in_flight;
    impl_->route_peak = impl_->route_in_flight;
    impl_->finished = 0;
}

namespace {
Route route_entry(const std::string& route, Handler handler, bool open, std::string share) {
    // Expects a method, one space and a path with a leading slash: for "GET /pictures/{id}" the
    // space is at 3 and the segments start at 5. The whole string is the key that scripts, gates
    // and peaks must repeat exactly.
    std::size_t space = route.find(' ');
    return {route.substr(0, space),
            split(route.substr(space + 2), '/'),
            route,
            std::move(handler),
            open,
            std::move(share)};
}
} // namespace

void FakeCloud::mount(const std::string& route, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back(route_entry(route, std::move(handler), false, impl_->mounting));
}

void FakeCloud::mount_open(const std::string& route, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Open means no token is needed; gates, the delay and scripts work as on other routes.
    impl_->routes.push_back(route_entry(route, std::move(handler), true, impl_->mounting));
}

} // namespace brindlet::fake
