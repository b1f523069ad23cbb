/*
 * Feeds literal header blocks, List-Unsubscribe values and mailto links to three parsers and
 * compares the answers with tables. The tests follow the order in which a message is read: a
 * header value is cut out of the raw text, its bracketed targets become a UnsubMethod, and a
 * mailto target is split into recipient, subject and body. They share no state, so a new case is
 * one more row in a table.
 */
#include "unsub/headers.h"

#include <gtest/gtest.h>

namespace brindlet::unsub {
namespace {

TEST(UnsubHeaders, HeaderValue) {
    // The list header is folded: its CRLF and tab must come back as one space, as in "u? id=7". It
    // also appears twice, and the first one wins. Names are matched without regard to case, so the
    // lower-case post header answers an upper-case query.
    const std::string raw = "Received: x\r\n"
                            "list-unsubscribe-post: List-Unsubscribe=One-Click\r\n"
                            "List-Unsubscribe: <https://news.example.com/u?\r\n"
                            "\tid=7>, <mailto:out@example.com>\r\n"
                            "Subject: hi\r\n"
                            "List-Unsubscribe: <https://second.example.com/>\r\n"
                            "\r\n"
                            "Body-Like: not a header\r\n";
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"List-Unsubscribe", "<https://news.example.com/u? id=7>, <mailto:out@example.com>"},
        {"LIST-UNSUBSCRIBE-POST", "List-Unsubscribe=One-Click"},
        {"Subject", "hi"},
        {"X-Missing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(header_value(raw, c.name), c.value) << c.name;
    // The Post header alone never answers for List-Unsubscribe.
    EXPECT_EQ(
        header_value("List-Unsubscribe-Post: List-Unsubscribe=One-Click\n", "List-Unsubscribe"),
        "");
}

TEST(UnsubHeaders, ListUnsubscribeTargets) {
    using M = records::UnsubMethod;
    struct Case {
        const char* list;
        const char* post;
        M expected;
    } cases[] = {
        {"<mailto:a@x.lt?subject=out>, <https://x.lt/u>",
         "List-Unsubscribe=One-Click",
         {"https://x.lt/u", "mailto:a@x.lt?subject=out", true}},
        {"<HTTPS://X.lt/A>, <https://y.lt/b>",
         "list-unsubscribe = one-click",
         {"HTTPS://X.lt/A", std::nullopt, true}},
        {"<http://x.lt/u>", "List-Unsubscribe=One-Click", {"http://x.lt/u", std::nullopt, false}},
        {"<mailto:a@x.lt>", "List-Unsubscribe=One-Click", {std::nullopt, "mailto:a@x.lt", false}},
        {"<https://x.lt/a b\tc>", "", {"https://x.lt/abc", std::nullopt, false}},
        {"<ftp://x.lt/>, no brackets, <https://x.lt/", "", {std::nullopt, std::nullopt, false}},
        {"", "", {std::nullopt, std::nullopt, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_list_unsubscribe(c.list, c.post), c.expected) << c.list;
}

TEST(UnsubHeaders, MailtoTargets) {
    // Keys ignore case and the last duplicate wins, so "Later" replaces "Stop+now". An empty or
    // blank subject or body falls back to "unsubscribe", and an encoded CR LF in a subject becomes
    // two spaces. The recipient is judged after decoding: o%75t is accepted as "out", while a
    // decoded line break, a bracket or a second address refuses the whole link.
    struct Case {
        const char* target;
        std::optional<MailtoUnsubscribe> expected;
    } cases[] = {
        {"mailto:out@x.lt", MailtoUnsubscribe{"out@x.lt", "unsubscribe", "unsubscribe"}},
        {"mailto:a+tag@x.lt?Subject=Stop+now&BODY=bye%20all&subject=Later",
         MailtoUnsubscribe{"a+tag@x.lt", "Later", "bye all"}},
        {"mailto:out@x.lt?subject=&body=%20",
         MailtoUnsubscribe{"out@x.lt", "unsubscribe", "unsubscribe"}},
        {"mailto:out@x.lt?subject=a%0D%0Ab", MailtoUnsubscribe{"out@x.lt", "a  b", "unsubscribe"}},
        {"mailto:o%75t@x.lt", MailtoUnsubscribe{"out@x.lt", "unsubscribe", "unsubscribe"}},
        {"mailto:out@x.lt%0D%0ABcc:e@y.lt", std::nullopt},
        {"mailto:a@x.lt,b@y.lt", std::nullopt},
        {"mailto:a@x.lt;b@y.lt", std::nullopt},
        {"mailto:Ona%20%3Ca@x.lt%3E", std::nullopt},
        {"mailto:nobody", std::nullopt},
        {"mailto:@x.lt", std::nullopt},
        {"mailto:a@", std::nullopt},
        {"https://x.lt/u", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_mailto_unsubscribe(c.target);
        // ASSERT leaves the test on a mismatch, so c.expected is known to hold a value when it is
        // dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.target;
        if (got) {
            EXPECT_EQ(got->to, c.expected->to) << c.target;
            EXPECT_EQ(got->subject, c.expected->subject) << c.target;
            EXPECT_EQ(got->body, c.expected->body) << c.target;
        }
    }
}

} // namespace
} // namespace brindlet::unsub
