/*
 * Pins which unsubscribe targets are refused and with which text, at two stages. check_public_url
 * judges the written URL, and one_click_post judges the addresses that a harmless-looking name
 * resolves to. The second stage runs with a replaced resolver, so the answers are fixed and no DNS
 * server is asked.
 */
#include "unsub/one_click.h"
#include "unsub/url_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace brindlet::unsub {
namespace {

TEST(UnsubUrlCheck, TextRules) {
    struct Case {
        const char* url;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {"https://news.example.com/u?id=1", nullptr},
        {"https://8.8.8.8/u", nullptr},
        {"https://[2606:4700::1111]/", nullptr},
        {"http://news.example.com/u", kNotHttps},
        {"mailto:a@x.lt", kNotHttps},
        {"not a url", kNotUrl},
        {"https://", kNotUrl},
        {"https://intranet/u", kNotPublic},
        {"https://localhost/", kNotPublic},
        {"https://printer.local/", kNotPublic},
        {"https://printer.local./", kNotPublic},
        {"https://a.b.INTERNAL/", kNotPublic},
        {"https://x.lan/", kNotPublic},
        {"https://x.home/", kNotPublic},
        {"https://x.corp/", kNotPublic},
        {"https://x.localhost/", kNotPublic},
        {"https://10.1.2.3/", kNotPublic},
        {"https://172.20.0.1/", kNotPublic},
        {"https://192.168.1.1/", kNotPublic},
        {"https://127.0.0.1/", kNotPublic},
        {"https://169.254.1.1/", kNotPublic},
        {"https://100.64.0.1/", kNotPublic},
        {"https://0.1.2.3/", kNotPublic},
        {"https://192.0.2.1/", kNotPublic},
        {"https://198.51.100.1/", kNotPublic},
        {"https://203.0.113.1/", kNotPublic},
        {"https://255.255.255.255/", kNotPublic},
        {"https://192.0.0.8/", kNotPublic},
        {"https://198.19.0.1/", kNotPublic},
        {"https://224.0.0.1/", kNotPublic},
        {"https://240.0.0.1/", kNotPublic},
        // Short IPv4 forms are addresses, not names.
        {"https://127.1/", kNotPublic},
        {"https://0x7f.1/", kNotPublic},
        {"https://0177.0.0.1/", kNotPublic},
        {"https://[::1]/", kNotPublic},
        {"https://[::]/", kNotPublic},
        {"https://[fe80::1]/", kNotPublic},
        {"https://[fd00::1]/", kNotPublic},
        {"https://[::ffff:127.0.0.1]/", kNotPublic},
        {"https://[::ffff:8.8.8.8]/", kNotPublic},
        {"https://[::a00:1]/", kNotPublic},
        {"https://[64:ff9b::a00:1]/", kNotPublic},
        {"https://[2002:a00:1::]/", kNotPublic},
        {"https://[2001:db8::1]/", kNotPublic},
        {"https://[fec0::1]/", kNotPublic},
        {"https://[ff02::1]/", kNotPublic},
        {"https://[100::1]/", kNotPublic},
    };
    for (const auto& c : cases) {
        auto checked = check_public_url(c.url, true);
        // A refusal text is read only when the check failed; an unexpected success shows up as
        // "accepted" in the comparison.
        if (!c.refusal)
            EXPECT_TRUE(checked) << c.url << ": " << (checked ? "" : checked.error());
        else
            EXPECT_EQ(checked ? std::string("accepted") : checked.error(), c.refusal) << c.url;
    }
}

// A colon tells IPv6 from IPv4. The storage starts zeroed, so the port stays 0, and inet_pton must
// return 1, since 0 means the text is no address of that family.
sockaddr_storage address(const char* text) {
    sockaddr_storage out{};
    if (std::string_view(text).find(':') != std::string_view::npos) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        EXPECT_EQ(::inet_pton(AF_INET6, text, &in6->sin6_addr), 1) << text;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        EXPECT_EQ(::inet_pton(AF_INET, text, &in->sin_addr), 1) << text;
    }
    return out;
}

// A public-looking name that resolves inside is refused before any connection is tried.
TEST(UnsubUrlCheck, ResolvedAddressesAreJudgedToo) {
    // Each inner list is one complete resolver answer. The last one puts a public address before a
    // private one: a single inside address must refuse the host, even when the first address
    // passes.
    const std::vector<std::vector<const char*>> answers = {
        {"10.0.0.1"},       {"::1"},          {"::ffff:10.0.0.1"},
        {"64:ff9b::a00:1"}, {"2002:a00:1::"}, {"93.184.216.34", "192.168.0.5"},
    };
    http::Client client;
    for (const auto& answer : answers) {
        // A fresh net for each answer: the two hooks below hold references to this round's answer
        // and counter, so they must not outlive it.
        state::OneClickNet net = production_net();
        int connects = 0;
        net.resolve = [&](const std::string& host) -> Result<std::vector<sockaddr_storage>> {
            EXPECT_EQ(host, "news.example.com");
            std::vector<sockaddr_storage> out;
            for (const char* a : answer)
                out.push_back(address(a));
            return out;
        };
        // Keeps the real rule and counts how often it is asked. The bound below is one question
        // per address, so stopping at the first refusal also passes.
        net.address_ok = [&](const sockaddr& a) {
            ++connects;
            return is_public_address(a);
        };
        auto posted = one_click_post(client, net, "https://news.example.com/u");
        EXPECT_EQ(posted ? std::string("sent") : posted.error(), kNotPublic) << answer.back();
        EXPECT_LE(connects, static_cast<int>(answer.size())) << "judged, never connected";
    }
    // The counterpart to the loop: a rule that refused every address would pass all the cases
    // above but fail here.
    const auto outside = address("93.184.216.34");
    EXPECT_TRUE(is_public_address(*reinterpret_cast<const sockaddr*>(&outside)));
}

} // namespace
} // namespace brindlet::unsub
