/*
 * Runs an HTTP server on its own thread and passes requests from its workers to the thread waiting
 * in wait_oauth_redirect. A worker queues a HeldRequest and blocks on its future; the waiting
 * thread takes requests in order, answers those that don't fit and wraps the matching one in a
 * PendingRedirect. The wait closes the server on return, but the PendingRedirect shares ownership
 * of LoopbackCore, so the held worker can still send its page. The core's mutex guards the queue
 * and the closed flag.
 */
#include "auth/loopback.h"

#include "auth/result_page.h"
#include "util/url.h"

#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <future>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace brindlet::auth {

struct Answer {
    int status = 200;
    std::string page;
};

// Shared by the blocked worker and the thread that answers it, so neither depends on the other's
// lifetime.
struct HeldRequest {
    std::string target;
    std::promise<Answer> answer;
    std::once_flag answered;
};

// The server and its thread. The thread is joined only when the last owner lets go: after the
// held request (if any) has been answered, so the server's workers can finish.
struct LoopbackCore {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::shared_ptr<HeldRequest>> queue;
    bool closed = false;
    std::string lang; // of the pages answered outside the wait's own steps

    ~LoopbackCore() {
        // Closing comes first, or the join would wait for a server that is still listening.
        close();
        if (thread.joinable())
            thread.join();
    }

    // Stops listening; queued and later requests get the not-found page.
    void close() {
        // The flag is set and the queue emptied under one lock, so a request is either taken here
        // and answered below or sees closed in handle. A second call finds the queue empty.
        std::deque<std::shared_ptr<HeldRequest>> left;
        {
            std::lock_guard lock(mutex);
            closed = true;
            left.swap(queue);
        }
        server.stop();
        for (auto& held : left)
            reply(*held, 404, not_found_page());
    }

    std::string not_found_page() const {
        return render_failure_page(lang, "Puslapis nerastas", "Page not found", "");
    }

    static void reply(HeldRequest& held, int status, std::string page) {
        // A second set_value on the promise would throw, so later replies are dropped.
        std::call_once(held.answered, [&] {
            held.answer.set_value(Answer{status, std::move(page)});
        });
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        auto held = std::make_shared<HeldRequest>();
        held->target = req.target;
        std::future<Answer> answer = held->answer.get_future();
        {
            std::lock_guard lock(mutex);
            if (closed) {
                reply(*held, 404, not_found_page());
            } else {
                queue.push_back(held);
                arrived.notify_one();
            }
        }
        // Blocks this worker until some thread replies, with the mutex released so that other
        // requests can queue. A queued request that nobody answered would hang the join in
        // ~LoopbackCore.
        Answer given = answer.get();
        res.status = given.status;
        res.set_content(given.page, "text/html; charset=utf-8");
    }
};

// The wait's hold on the listener: it closes on every way out.
struct RedirectWait {
    std::shared_ptr<LoopbackCore> core;
    explicit RedirectWait(Listener listener) : core(std::move(listener.core_)) {}
    ~RedirectWait() { core->close(); }
};

Result<Listener> Listener::open() {
    auto core = std::make_shared<LoopbackCore>();
    // One request per connection, so a worker isn't kept on a connection the browser leaves open.
    core->server.set_keep_alive_max_count(1);
    // A raw pointer, because a shared_ptr stored inside the core's own server would keep the core
    // alive for good. It stays valid since the destructor joins the thread first.
    core->server.Get(".*", [raw = core.get()](const httplib::Request& req, httplib::Response& res) {
        raw->handle(req, res);
    });
    // Bound here and not on the thread, so the port is known when open returns.
    core->port = core->server.bind_to_any_port("127.0.0.1");
    if (core->port <= 0)
        return fail("Nepavyko atidaryti prisijungimo lizdo 127.0.0.1");
    core->thread = std::thread([raw = core.get()] { raw->server.listen_after_bind(); });
    return Listener(std::move(core));
}

int Listener::port() const {
    return core_->port;
}

PendingRedirect::PendingRedirect(std::shared_ptr<LoopbackCore> core,
                                 std::shared_ptr<HeldRequest> held, std::string lang)
    : core_(std::move(core)), held_(std::move(held)), lang_(std::move(lang)) {}

PendingRedirect& PendingRedirect::operator=(PendingRedirect&& other) noexcept {
    if (this != &other) {
        // Releases the redirect held so far; overwriting it unanswered would leave its worker
        // blocked.
        answer_pending_redirect(*this);
        core_ = std::move(other.core_);
        held_ = std::move(other.held_);
        lang_ = std::move(other.lang_);
    }
    return *this;
}

PendingRedirect::~PendingRedirect() {
    // After a move held_ is null, so the moved-from object answers nothing.
    answer_pending_redirect(*this);
}

void PendingRedirect::answer(int status, std::string page) {
    if (!held_)
        return;
    // The reply must precede the core's release: the join there would hang while this request's
    // worker is still blocked. Clearing held_ is what turns later calls into no-ops.
    LoopbackCore::reply(*held_, status, std::move(page));
    held_.reset();
    core_.reset(); // the last owner joins the server thread
}

std::map<std::string, std::string> query_pairs_to_map(std::string_view text) {
    std::map<std::string, std::string> map;
    auto parsed = url::parse(text);
    // An unparsable URL and one without a query both give an empty map.
    if (!parsed || !parsed->query)
        return map;
    for (auto& [name, value] : url::form_parse(*parsed->query))
        map[name] = value;
    return map;
}

void respond_sign_in_ok(PendingRedirect pending, std::string_view detail) {
    const std::string title = page_text(pending.lang(), "Prijungta", "Connected");
    pending.answer(200, render_sign_in_page(pending.lang(), true, title, detail));
}

void respond_sign_in_failed(PendingRedirect pending, std::string_view detail) {
    pending.answer(
        400, render_failure_page(pending.lang(), "Prisijungti nepavyko", "Sign-in failed", detail));
}

void answer_pending_redirect(PendingRedirect& pending) {
    const std::string title = page_text(pending.lang(), "Prijungta", "Connected");
    pending.answer(200, render_sign_in_page(pending.lang(), true, title, ""));
}

Result<OAuthRedirect> wait_oauth_redirect(Listener listener, const std::string& state,
                                          const std::string& lang, const std::string& provider,
                                          std::chrono::steady_clock::duration limit) {
    RedirectWait wait(std::move(listener));
    LoopbackCore& core = *wait.core;
    {
        std::lock_guard lock(core.mutex);
        // Locked because a worker may read lang in handle.
        core.lang = lang;
    }
    // One deadline for the whole wait: with a limit of 300 s, a stray request after 200 s leaves
    // 100 s, not a fresh 300.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto timed_out = [] {
        return fail("Baigėsi prisijungimo laikas", ErrorKind::timeout);
    };
    while (true) {
        std::shared_ptr<HeldRequest> held;
        {
            std::unique_lock lock(core.mutex);
            if (!core.arrived.wait_until(lock, deadline, [&] { return !core.queue.empty(); }))
                return timed_out();
            held = core.queue.front();
            core.queue.pop_front();
        }
        // The request target is just path and query, so an origin is put in front to make a full
        // URL.
        auto parsed = url::parse("http://127.0.0.1" + held->target);
        if (!parsed) {
            LoopbackCore::reply(*held, 400, "");
            return std::move(parsed).take_error();
        }
        const auto query = query_pairs_to_map(parsed->href());
        const auto code = query.find("code");
        const auto error = query.find("error");
        // A browser's own request for /favicon.ico, for example, ends here and the wait goes on.
        if (code == query.end() && error == query.end()) {
            LoopbackCore::reply(*held, 404, core.not_found_page());
            continue;
        }
        const auto got_state = query.find("state");
        // Tested before the error, so an error reply with a foreign state can't end the wait
        // either.
        if (got_state == query.end() || got_state->second != state) {
            LoopbackCore::reply(
                *held, 400,
                render_failure_page(lang, "Neteisinga užklausa", "Invalid request", ""));
            continue;
        }
        if (error != query.end()) {
            std::string message = error->second;
            if (auto description = query.find("error_description"); description != query.end())
                message += ": " + description->second;
            LoopbackCore::reply(
                *held, 400,
                render_failure_page(lang, "Prisijungimas atšauktas", "Sign-in cancelled", message));
            return fail(fmt::format("{} grąžino klaidą: {}", provider, message));
        }
        // The code is present here, as error is absent and one of the two was found. The core is
        // copied, not moved, because the destructor of wait still has to close it.
        return OAuthRedirect{code->second, PendingRedirect(wait.core, held, lang)};
    }
}

} // namespace brindlet::auth
