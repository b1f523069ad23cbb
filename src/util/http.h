// The one HTTP client of the program: blocking libcurl requests that share
// connections, DNS answers and TLS sessions, with connect and stall time-outs.
#pragma once

#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sockaddr;

namespace brindlet::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Timeouts {
    std::chrono::milliseconds connect{15000};
    // A transfer slower than one byte per second for this long is given up.
    std::chrono::seconds stall{60};
};

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    // Present: sent with its Content-Length (also when empty). Absent: no body at all.
    std::optional<std::string> body;
    // The whole exchange, connecting included, is given up after this long.
    std::optional<std::chrono::milliseconds> total;
    // Replaces the client's stall time-out for this request; 0 turns it off (set `total`).
    std::optional<std::chrono::seconds> stall;

    // For a request that must reach only what its caller vetted.
    std::string user_agent; // empty: none
    bool https_only = false;
    std::string ca_file;             // empty: the program's trust setting
    std::vector<std::string> pinned; // CURLOPT_RESOLVE entries, "host:port:address[,address]"
    // Asked before every connection; false refuses it.
    std::function<bool(const sockaddr& address)> socket_check;
    // A connection of its own: no shared cache or connection, no proxy, not kept afterwards.
    bool isolated = false;
    // The most body bytes kept: the byte past it stops the read (Transfer::over_limit).
    std::optional<std::size_t> body_limit;
    // With a body: asked once, connected and just before its first byte goes out; false stops
    // the request there, so the server cannot have it.
    std::function<bool()> before_body;
};

struct Response {
    long status = 0;
    Headers headers; // of the final response, in the order they came
    std::string body;
    std::uint64_t uploaded = 0; // request body bytes sent
    // Where a redirect points; redirects are never followed here.
    std::optional<std::string> redirect_url;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// One exchange as libcurl saw it, whether or not it completed.
struct Transfer {
    Response response;        // what had arrived, also when the transfer failed part way
    int curl_code = 0;        // the CURLcode; 0 (CURLE_OK) when the exchange completed
    std::string curl_text;    // libcurl's own description of the failure
    bool status_line = false; // a status line arrived, so the server had the request
    bool over_limit = false;  // the body went past the request's body_limit

    bool ok() const { return curl_code == 0; }
    // "Tinklo klaida: {}" with libcurl's description; kind timeout for a time-out, else network.
    Error error() const;
};

class Client {
public:
    explicit Client(Timeouts timeouts = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Thread-safe. Any status is a completed exchange.
    Transfer perform(const Request& request) const;
    // perform, with a failed transfer as its error().
    Result<Response> send(const Request& request) const;
    // A GET whose body is written to `fd` as it arrives; answers the bytes written. More
    // than `limit` bytes stop it. At most 5 redirects, each to https; the first URL is https,
    // or http to a loopback host when `loopback_http` allows it. A status other than 2xx
    // writes nothing and fails with kind status.
    Result<std::uint64_t> download(const Request& request, int fd, std::uint64_t limit,
                                   bool loopback_http = false) const;

private:
    struct Shared;
    struct Sink;
    Transfer exchange(const Request& request, Sink& sink) const;
    Timeouts timeouts_;
    std::unique_ptr<Shared> shared_;
};

// Created on first use, exactly once, and kept to the end of the process.
Client& shared_client();

} // namespace brindlet::http
