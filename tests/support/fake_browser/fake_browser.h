// A browser for sign-in tests: handed the authorization URL, it fetches it on its own thread,
// asks the loopback for /favicon.ico as browsers do, follows the 302 (localhost as 127.0.0.1)
// and records every page it got.
#pragma once

#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindlet::testing {

struct BrowserPage {
    std::string url;
    int status = 0;
    std::string body;
};

class FakeBrowser {
public:
    enum class Mode {
        normal,
        wrong_state_first, // one redirect with a wrong state before the real one
        never_returns,     // the user never finishes at the provider
    };
    explicit FakeBrowser(Mode mode = Mode::normal) : mode_(mode) {}
    ~FakeBrowser() {
        for (std::thread& t : threads_)
            t.join();
    }

    void open(const std::string& url) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back([this, url] { visit(url); });
    }

    std::vector<BrowserPage> pages() const {
        std::lock_guard lock(mutex_);
        return pages_;
    }
    // The last page of the redirect, once it arrived (waits up to 10 s).
    BrowserPage last_page() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; });
        return pages_.empty() ? BrowserPage{} : pages_.back();
    }

private:
    static std::pair<std::string, std::string> split(const std::string& url) {
        const auto end = url.find_first_of("/?#", url.find("://") + 3);
        if (end == std::string::npos)
            return {url, "/"};
        const std::string rest = url.substr(end);
        return {url.substr(0, end), rest[0] == '/' ? rest : "/" + rest};
    }

    BrowserPage get(const std::string& url) {
        std::string target = url;
        const std::string localhost = "http://localhost:";
        if (target.rfind(localhost, 0) == 0)
            target = "http://127.0.0.1:" + target.substr(localhost.size());
        auto [origin, path] = split(target);
        httplib::Client client(origin);
        client.set_read_timeout(30, 0);
        client.set_url_encode(false); // the URL is sent as the server wrote it
        auto res = client.Get(path);
        BrowserPage page{url, res ? res->status : 0, res ? res->body : ""};
        if (res && res->has_header("Location"))
            page.body = res->get_header_value("Location");
        return page;
    }

    void record(BrowserPage page) {
        std::lock_guard lock(mutex_);
        pages_.push_back(std::move(page));
    }

    void visit(const std::string& url) {
        if (mode_ == Mode::never_returns)
            return;
        BrowserPage provider = get(url);
        record(provider);
        if (provider.status != 302)
            return finish();
        const std::string location = provider.body;
        auto [loopback, ignored] = split(location);
        record(get(loopback + "/favicon.ico"));
        if (mode_ == Mode::wrong_state_first)
            record(get(loopback + "/?code=stolen&state=wrong"));
        record(get(location));
        finish();
    }

    void finish() {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
    std::vector<BrowserPage> pages_;
    bool done_ = false;
};

} // namespace brindlet::testing
