// An HTTPS endpoint with the test certificate, for the one-click unsubscribe tests.
#pragma once

#include "mail/accounts.h"

#include <fmt/format.h>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindlet::unsub {

struct Seen {
    std::string method, path, type, agent, body;
};

// An HTTPS endpoint with the test certificate that records every request and answers by path:
// /ok 200, /missing 404, /r/<status>/<target path> a redirect, /bare a 302 without Location,
// /loop/<n> one more redirect, /stall a reply that takes longer than the tests' time-out.
class Endpoint {
public:
    explicit Endpoint(const char* address)
        : server_(test_mail::test_certs().server_cert.c_str(),
                  test_mail::test_certs().server_key.c_str()) {
        server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.method, req.path, req.get_header_value("Content-Type"),
                             req.get_header_value("User-Agent"), req.body});
        });
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            const std::string path = req.path;
            if (path == "/ok") {
                res.status = 200;
            } else if (path == "/stall") {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                res.status = 200;
            } else if (path == "/bare") {
                res.status = 302;
            } else if (path.starts_with("/loop/")) {
                const int n = std::stoi(path.substr(6));
                res.status = 302;
                res.set_header("Location", url(fmt::format("/loop/{}", n + 1)));
            } else if (path.starts_with("/r/")) {
                res.status = std::stoi(path.substr(3, 3));
                res.set_header("Location", redirect_to(path.substr(7)));
            } else {
                res.status = 404;
            }
        };
        server_.Get(".*", answer);
        server_.Post(".*", answer);
        port_ = server_.bind_to_any_port(address);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Bound means listening; stop() needs the accept loop to be running.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~Endpoint() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return fmt::format("https://{}:{}{}", name, port_, path);
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    int port() const { return port_; }

    std::string name;
    std::function<std::string(const std::string&)> redirect_to;

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

} // namespace brindlet::unsub
