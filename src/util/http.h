// The one HTTP client of the program: blocking libcurl requests that share
// connections, DNS answers and TLS sessions, with connect and stall time-outs.
#pragma once

#include "util/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlet::http {

struct Timeouts {
    std::chrono::milliseconds connect{15000};
    // A transfer slower than one byte per second for this long is given up.
    std::chrono::seconds stall{60};
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Present: sent with its Content-Length (also when empty). Absent: no body at all.
    std::optional<std::string> body;
};

struct Response {
    long status = 0;
    std::string body;
};

class Client {
public:
    explicit Client(Timeouts timeouts = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Thread-safe. Error: "Tinklo klaida: {}" with curl's description.
    Result<Response> send(const Request& request) const;

private:
    struct Shared;
    Timeouts timeouts_;
    std::unique_ptr<Shared> shared_;
};

// Created on first use, exactly once, and kept to the end of the process.
Client& shared_client();

} // namespace brindlet::http
