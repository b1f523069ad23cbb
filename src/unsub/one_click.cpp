/*
 * Sends HTTP requests whose every hop is checked before it is connected to. public_request runs
 * the redirect loop itself: it checks the URL, resolves the host, judges the addresses, pins the
 * connection to them, sends, and starts over with the redirect's target. The policy comes in
 * through OneClickNet, whose resolver and address test production_net fills with the real ones.
 * one_click_post builds the unsubscribe form on top and turns the final status into success or an
 * error.
 */
#include "unsub/one_click.h"

#include "unsub/url_check.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>

namespace brindlet::unsub {

namespace {

using Clock = std::chrono::steady_clock;

// The count starts at 0 and the test comes after the reply, so up to five requests go out; a
// redirect in the fifth reply is returned as it is.
constexpr int kMaxRedirects = 4;

Error unreachable(std::string_view detail) {
    return fail(fmt::format("Nepavyko susisiekti su siuntėju: {}", detail), ErrorKind::network);
}

Error refused_status(long status) {
    return fail(fmt::format("Siuntėjo serveris atsakė klaida ({})", status), ErrorKind::status,
                static_cast<int>(status));
}

Result<std::vector<sockaddr_storage>> resolve_any(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); code != 0)
        return unreachable(::gai_strerror(code));
    std::vector<sockaddr_storage> out;
    for (const addrinfo* at = found; at; at = at->ai_next) {
        sockaddr_storage address{};
        // Copied out because freeaddrinfo releases the list; the length is capped at the size of
        // the storage.
        std::memcpy(&address, at->ai_addr, std::min<std::size_t>(at->ai_addrlen, sizeof address));
        out.push_back(address);
    }
    ::freeaddrinfo(found);
    return out;
}

// Expects IPv4 or IPv6, as any other family is read as IPv6. The brackets keep the colons of an
// IPv6 address apart from those of the pin entry.
std::string address_text(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return text;
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return fmt::format("[{}]", text);
}

// The hop's pinned resolve entry; every address was vetted before.
std::string pin_entry(const url::Url& parsed, const std::vector<sockaddr_storage>& addresses) {
    const std::uint16_t port = parsed.port.value_or(parsed.scheme == "http" ? 80 : 443);
    std::string entry = fmt::format("{}:{}:", resolver_host(parsed), port);
    for (std::size_t i = 0; i < addresses.size(); ++i)
        entry += (i ? "," : "") + address_text(addresses[i]);
    return entry;
}

bool is_followed(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

state::OneClickNet production_net() {
    state::OneClickNet net;
    net.resolve = resolve_any;
    net.address_ok = is_public_address;
    return net;
}

Result<http::Response> public_request(const http::Client& client, const state::OneClickNet& net,
                                      http::Request request) {
    if (!net.resolve || !net.address_ok)
        return unreachable("no network policy");
    // Fixed once before the loop, so that a chain of redirects cannot stretch the time allowed.
    const auto deadline = Clock::now() + request.total.value_or(net.timeout);
    request.ca_file = net.ca_file;
    request.socket_check = net.address_ok;
    request.isolated = true;
    for (int redirects = 0;; ++redirects) {
        BRINDLET_TRY_ASSIGN(auto parsed, check_public_url(request.url, request.https_only));
        BRINDLET_TRY_ASSIGN(auto addresses, net.resolve(resolver_host(parsed)));
        if (addresses.empty())
            return unreachable("no address");
        // One address that is not allowed refuses the hop, since the pin entry lists them all and
        // the connection may use any of them.
        for (const auto& address : addresses)
            if (!net.address_ok(*reinterpret_cast<const sockaddr*>(&address)))
                return fail(kNotPublic);
        // A literal address is connected to as written; the socket check still applies.
        request.pinned.clear();
        // With the pin the name is not looked up again for the connection, so a changed DNS answer
        // cannot lead past the check above. Pins of the previous hop are cleared first.
        if (parsed.host_kind == url::HostKind::domain)
            request.pinned.push_back(pin_entry(parsed, addresses));
        // Read after resolving, so a slow lookup counts too. Less than a millisecond left
        // truncates to 0 and is a time-out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return unreachable("Timeout was reached");
        request.total = left;
        auto transfer = client.perform(request);
        // Tested before ok(), so an overlong body gets its own message.
        if (transfer.over_limit)
            return fail(fmt::format("Atsakymas ilgesnis nei {} baitų", *request.body_limit));
        if (!transfer.ok())
            return unreachable(transfer.curl_text);
        const long status = transfer.response.status;
        const auto& target = transfer.response.redirect_url;
        if (!is_followed(status) || !target || redirects == kMaxRedirects)
            return std::move(transfer.response);
        // The new URL goes through the same checks at the top of the loop, `https_only` included.
        request.url = *target;
        // The headers go with the body, since a Content-Type would describe a form that is no
        // longer sent.
        if (status == 303) {
            request.method = "GET";
            request.body.reset();
            request.headers.clear();
        }
    }
}

Status one_click_post(const http::Client& client, const state::OneClickNet& net,
                      std::string_view web) {
    http::Request request;
    request.method = "POST";
    request.url = std::string(web);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "List-Unsubscribe=One-Click";
    request.user_agent = "Brindlet";
    request.https_only = true;
    BRINDLET_TRY_ASSIGN(auto response, public_request(client, net, std::move(request)));
    if (response.status >= 200 && response.status < 300)
        return {};
    // A redirect that was not followed ends here as well, as its status is not 2xx.
    return refused_status(response.status);
}

} // namespace brindlet::unsub
