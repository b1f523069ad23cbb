#include "fake_cloud/fake_cloud.h"

#include "fake_cloud/gmail.h"
#include "util/hex.h"

#include <algorithm>
#include <cctype>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace brindlet::fake {
namespace {

using util::hex_value;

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
    bool open = false; // served without a bearer token
};

struct Script {
    std::string route;
    std::optional<std::string> id;
    int times;
    Reply reply;
};

struct Gate {
    std::string route;
    std::optional<std::string> id;
};

std::string error_json(int status, std::string_view message) {
    return nlohmann::json{{"error", {{"code", status}, {"message", message}}}}.dump();
}

} // namespace

namespace {
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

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

std::optional<std::string> Call::one(const std::string& key) const {
    auto it = params.find(key);
    if (it == params.end())
        return std::nullopt;
    return it->second;
}

struct FakeCloud::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    GmailModel gmail;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string token = "test-token";
    std::chrono::milliseconds delay{0};
    std::vector<Route> routes;
    std::vector<Script> scripts;
    std::vector<Gate> gates;
    bool gates_open = false;
    int held = 0;
    int in_flight = 0;
    int peak = 0;
    int finished = 0;
    std::vector<RecordedRequest> requests;

    // The best route for a path: every literal segment equal, the most literal segments.
    const Route* match(const std::string& method, const std::vector<std::string>& segments,
                       std::optional<std::string>& id) const {
        const Route* best = nullptr;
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
        return route == key && (!wanted || wanted == id);
    }

    Reply answer(const httplib::Request& req) {
        std::string_view target = req.target;
        std::size_t question = target.find('?');
        std::string_view path = target.substr(0, question);
        Call call;
        call.method = req.method;
        call.body = req.body;
        for (const std::string& raw : split(path.substr(1), '/'))
            call.segments.push_back(percent_decode(raw, false));
        if (question != std::string_view::npos && question + 1 < target.size()) {
            for (const std::string& pair : split(target.substr(question + 1), '&')) {
                std::size_t eq = pair.find('=');
                call.params.emplace(percent_decode(pair.substr(0, eq), true),
                                    eq == std::string::npos
                                        ? std::string()
                                        : percent_decode(pair.substr(eq + 1), true));
            }
        }

        std::unique_lock lock(mutex);
        std::optional<std::string> id;
        const Route* route = match(call.method, call.segments, id);
        if ((route == nullptr || !route->open) &&
            req.get_header_value("Authorization") != "Bearer " + token)
            return {401, error_json(401, "Invalid Credentials")};
        if (route == nullptr)
            return {404, error_json(404, "Not Found")};
        bool gated = std::any_of(gates.begin(), gates.end(), [&](const Gate& gate) {
            return applies(gate.route, gate.id, route->key, id);
        });
        if (gated && !gates_open) {
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return gates_open; });
            --held;
        }
        // After the gate, so a released call still finishes well after the others.
        if (delay.count() > 0) {
            std::chrono::milliseconds wait = delay;
            lock.unlock();
            std::this_thread::sleep_for(wait);
            lock.lock();
        }
        for (Script& script : scripts) {
            if (script.times != 0 && applies(script.route, script.id, route->key, id)) {
                if (script.times > 0)
                    --script.times;
                return script.reply;
            }
        }
        Handler handler = route->handler;
        lock.unlock();
        return handler(call);
    }

    void add_route(const std::string& route, Handler handler, bool open) {
        std::size_t space = route.find(' ');
        Route entry{route.substr(0, space), split(route.substr(space + 2), '/'), route,
                    std::move(handler), open};
        std::lock_guard lock(mutex);
        routes.push_back(std::move(entry));
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            RecordedRequest record{req.method, req.target, {}, req.body};
            for (const auto& [name, value] : req.headers)
                record.headers.emplace(name, value);
            requests.push_back(std::move(record));
            peak = std::max(peak, ++in_flight);
        }
        Reply reply = answer(req);
        res.status = reply.status;
        if (!reply.body.empty())
            res.set_content(reply.body, reply.content_type.c_str());
        std::lock_guard lock(mutex);
        --in_flight;
        ++finished;
        changed.notify_all();
    }
};

FakeCloud::FakeCloud() : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.server.new_task_queue = [] {
        return new httplib::ThreadPool(64);
    };
    // Without it small replies wait for delayed acknowledgements (40 ms each).
    impl.server.set_tcp_nodelay(true);
    auto handler = [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.handle(req, res);
    };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Patch(".*", handler);
    impl.server.Delete(".*", handler);
    impl.gmail.mount(*this);
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
}

FakeCloud::~FakeCloud() {
    release();
    impl_->server.stop();
    impl_->thread.join();
}

std::string FakeCloud::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::string FakeCloud::gmail_base() const {
    return url() + kGmailPrefix;
}

GmailModel& FakeCloud::gmail() {
    return impl_->gmail;
}

void FakeCloud::set_token(std::string token) {
    std::lock_guard lock(impl_->mutex);
    impl_->token = std::move(token);
}

void FakeCloud::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = delay;
}

void FakeCloud::script(const std::string& route, int times, Reply reply,
                       std::optional<std::string> id) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.push_back({route, std::move(id), times, std::move(reply)});
}

void FakeCloud::hold(const std::string& route, std::optional<std::string> id) {
    std::lock_guard lock(impl_->mutex);
    impl_->gates.push_back({route, std::move(id)});
    impl_->gates_open = false;
}

void FakeCloud::release() {
    std::lock_guard lock(impl_->mutex);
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
    std::vector<RecordedRequest> all = requests();
    std::vector<RecordedRequest> out;
    std::lock_guard lock(impl_->mutex);
    for (RecordedRequest& request : all) {
        std::string_view target = request.target;
        Call call;
        for (const std::string& raw : split(target.substr(1, target.find('?') - 1), '/'))
            call.segments.push_back(percent_decode(raw, false));
        std::optional<std::string> id;
        const Route* found = impl_->match(request.method, call.segments, id);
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

void FakeCloud::reset_peak() {
    std::lock_guard lock(impl_->mutex);
    impl_->peak = impl_->in_flight;
}

int FakeCloud::finished() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->finished;
}

void FakeCloud::mount(const std::string& route, Handler handler) {
    impl_->add_route(route, std::move(handler), false);
}

void FakeCloud::mount_open(const std::string& route, Handler handler) {
    impl_->add_route(route, std::move(handler), true);
}

} // namespace brindlet::fake
