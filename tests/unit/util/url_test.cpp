#include "util/url.h"

#include <gtest/gtest.h>

namespace brindlet::url {
namespace {

struct Case {
    const char* input;
    const char* href; // nullptr: the parse fails
    const char* host;
};

TEST(Url, ParsesAsBrowsersDo) {
    const Case cases[] = {
        {"https://Example.COM/a/./b/../c?x=1#f", "https://example.com/a/c?x=1#f", "example.com"},
        {"  https://example.com  ", "https://example.com/", "example.com"},
        {"ht\ttps://exa\nmple.com/", "https://example.com/", "example.com"},
        {"https:\\\\example.com\\a\\b", "https://example.com/a/b", "example.com"},
        {"https:example.com", "https://example.com/", "example.com"},
        // A backslash ends the authority of a special URL, so the host is the part before it.
        {"https://evil.example\\@shop.co.uk", "https://evil.example/@shop.co.uk", "evil.example"},
        {"https://user:pa ss@shop.example:443/", "https://user:pa%20ss@shop.example/",
         "shop.example"},
        {"https://a@b@c.example/", "https://a%40b@c.example/", "c.example"},
        {"http://h.example:8080", "http://h.example:8080/", "h.example"},
        {"http://h.example:/", "http://h.example/", "h.example"},
        {"http://h.example:65536/", nullptr, nullptr},
        {"http://h.example:8a/", nullptr, nullptr},
        {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1"},
        {"http://0177.0.0.1/", "http://127.0.0.1/", "127.0.0.1"},
        {"http://127.1/", "http://127.0.0.1/", "127.0.0.1"},
        {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1"},
        {"http://256.1.1.1/", nullptr, nullptr},
        {"http://1.2.3.4.5/", nullptr, nullptr},
        {"http://1.2.3.09/", nullptr, nullptr},
        {"http://foo.09x/", "http://foo.09x/", "foo.09x"},
        {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]"},
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]"},
        {"http://[1::2::3]/", nullptr, nullptr},
        {"http://[::1/", nullptr, nullptr},
        {"http://%65xample.com/", "http://example.com/", "example.com"},
        {"https://münchen.de/", "https://xn--mnchen-3ya.de/", "xn--mnchen-3ya.de"},
        {"https://FAß.de/", "https://xn--fa-hia.de/", "xn--fa-hia.de"},
        {"https://xn--a.com/", nullptr, nullptr},
        {"https://-lead.example/", "https://-lead.example/", "-lead.example"},
        {"https://exa mple.com/", nullptr, nullptr},
        {"https://exa%25mple.com/", nullptr, nullptr},
        {"https://%ff.com/", nullptr, nullptr},
        {"https:///", nullptr, nullptr},
        {"https://@/", nullptr, nullptr},
        {"/relative", nullptr, nullptr},
        {"1http://x/", nullptr, nullptr},
        {"http://h/%2e%2E/a/.%2e/b", "http://h/b", "h"},
        {"http://h/a b\"<>", "http://h/a%20b%22%3C%3E", "h"},
        {"http://h/?q='a b'#x y", "http://h/?q=%27a%20b%27#x%20y", "h"},
        {"file:///etc/x", "file:///etc/x", ""},
        {"mailto:Ann@Example.com?subject=a b", "mailto:Ann@Example.com?subject=a%20b", ""},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.input);
        if (c.href == nullptr) {
            EXPECT_FALSE(parsed) << c.input << " gave " << (parsed ? parsed->href() : "");
            continue;
        }
        ASSERT_TRUE(parsed) << c.input << ": " << parsed.error();
        EXPECT_EQ(parsed->href(), c.href) << c.input;
        EXPECT_EQ(parsed->host, c.host) << c.input;
    }
}

TEST(Url, PartsOfAParse) {
    auto v4 = parse("http://user:pw@0x7f.1:81/p?a=1#top");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->host_kind, HostKind::ipv4);
    EXPECT_EQ(v4->username, "user");
    EXPECT_EQ(v4->password, "pw");
    EXPECT_EQ(v4->port, 81);
    EXPECT_EQ(v4->path, "/p");
    EXPECT_EQ(v4->query, "a=1");
    EXPECT_EQ(v4->fragment, "top");

    auto https = parse("HTTPS://x.example:443");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->scheme, "https");
    EXPECT_FALSE(https->port);
    EXPECT_FALSE(https->query);
    EXPECT_EQ(parse("http://[::1]/")->host_kind, HostKind::ipv6);

    auto mail = parse("mailto:list@example.com?subject=stop");
    ASSERT_TRUE(mail);
    EXPECT_FALSE(mail->special());
    EXPECT_EQ(mail->host_kind, HostKind::none);
    EXPECT_EQ(mail->path, "list@example.com");
    EXPECT_EQ(mail->query, "subject=stop");

    EXPECT_EQ(parse("http://h:99999/").error(), "invalid port number");
}

TEST(Url, FormEncoding) {
    EXPECT_EQ(form_encode("ą*-._~ +&="), "%C4%85*-._%7E+%2B%26%3D");
    EXPECT_EQ(form_serialize({{"client_id", "a b"}, {"code", "x/y"}, {"empty", ""}}),
              "client_id=a+b&code=x%2Fy&empty=");

    const FormPairs parsed = form_parse("a=1&&b=x+y%21&c&=v&d=%zz&e=%FF&a=2");
    const FormPairs expected = {{"a", "1"},   {"b", "x y!"},   {"c", ""}, {"", "v"},
                                {"d", "%zz"}, {"e", "\uFFFD"}, {"a", "2"}};
    EXPECT_EQ(parsed, expected);
    EXPECT_TRUE(form_parse("").empty());

    // What the serialiser writes the parser reads back.
    const FormPairs round = {{"state", "Ab1"}, {"redirect_uri", "http://127.0.0.1:5/cb?x=1"}};
    EXPECT_EQ(form_parse(form_serialize(round)), round);
    EXPECT_EQ(percent_decode("%41%4a%4%"), "AJ%4%");
}

} // namespace
} // namespace brindlet::url
