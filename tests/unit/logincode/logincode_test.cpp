/*
 * Checks how sign-in codes and links are found in mail. One function looks for a code in the
 * subject and text, another for a link in the HTML that belongs to the sender's site. The detector
 * works on a whole message: it takes a code if there is one, turns to the link otherwise, and
 * gives nothing for invitations. The cases lean towards refusal, so most rows show a near miss
 * that must produce no result.
 */
#include "logincode/logincode.h"

#include <gtest/gtest.h>

namespace brindlet::logincode {
namespace {

struct CodeCase {
    const char* subject;
    const char* text;
    const char* code; // nullptr: none
};

// A keyword must accompany the number, in the text or the subject. Two groups of three digits
// join, so "123 456" gives 123456, but "123 4567" gives only 4567. Prices, percentages, nine
// digits, digits touching letters and the year 1999 are refused, while 2104 passes. When only the
// subject has the keyword, two candidates yield the first and three yield none.
TEST(LoginCode, CodesNearKeywords) {
    const CodeCase cases[] = {
        {"Your verification code", "Use 482913 to sign in", "482913"},
        {"Your code is 551203", "nothing here", "551203"},
        {"Hello", "code: 123 456 here", "123456"},
        {"Hello", "code: 123 4567 here", "4567"},
        {"Hello", "code: 1234.56 total", nullptr},
        {"Hello", "code: 1999 was a year", nullptr},
        {"Hello", "code: 2104", "2104"},
        {"Hello", "code: a482913", nullptr},
        {"Hello", "code: 482913b", nullptr},
        {"Hello", "code: (482913)", "482913"},
        {"Hello", "code: $4829", nullptr},
        {"Hello", "code: 4829%", nullptr},
        {"Hello", "code: 123456789", nullptr},
        {"Hello", "spinning 482913 wheels", nullptr},
        {"Hello", "PIN: 4829", "4829"},
        {"Hello", "kod 482913", "482913"},
        {"Verification", "first 482913 and 771234 far away", "482913"},
        {"Verification", "a 482913 b 771234 c 661234", nullptr},
        {"Login code", "Meeting ID 482913", nullptr},
        {"Prisijunk prie paskyros", "Tavo: 482913", "482913"},
    };
    for (const CodeCase& c : cases) {
        auto code = find_login_code(c.subject, c.text);
        // A null expectation can't be compared as a string, so absence has its own branch.
        // value_or keeps the failure message from reading an empty optional.
        if (c.code == nullptr)
            EXPECT_FALSE(code) << c.text << " gave " << code.value_or("");
        else
            EXPECT_EQ(code.value_or("none"), c.code) << c.text;
    }
}

TEST(LoginCode, WindowsAfterFullCaseFoldingStayInPlace) {
    // Fifty U+0130 grow under full lower-casing; the window before the code is still its own.
    std::string text;
    // Each U+0130 is two bytes and lower-cases fully to three, "i" and a combining dot. Fifty of
    // them make the folded text 50 bytes longer, so an offset taken in the folded text and used in
    // the original would miss the keyword.
    for (int i = 0; i < 50; ++i)
        text += "\xC4\xB0";
    text += " your code: 482913";
    EXPECT_EQ(find_login_code("Hello", text).value_or("none"), "482913");
}

struct LinkCase {
    const char* from;
    const char* html;
    const char* link;
};

// The link must be https and share the sender's registrable domain. login.shop.co.uk and
// mail.shop.co.uk share shop.co.uk, whereas other.co.uk shares only the public suffix.
TEST(LoginCode, SameSiteHttpsSignInLinks) {
    // Hosts are compared as a browser would read them. A backslash counts as a slash, so the host
    // before it decides; text before "@" is user info, not the host. A tab inside the host is
    // ignored for comparison but stays in the returned link. Punycode and Unicode spellings are
    // equal, and IP addresses vouch for nothing.
    const LinkCase cases[] = {
        {"Shop <no-reply@mail.shop.co.uk>",
         R"(<A HREF='https://login.shop.co.uk/x?a=1&amp;b=2'>Sign in</A>)",
         "https://login.shop.co.uk/x?a=1&b=2"},
        {"Shop <no-reply@mail.shop.co.uk>", R"(<a href="http://login.shop.co.uk/">Sign in</a>)",
         nullptr},
        {"Shop <no-reply@mail.shop.co.uk>", R"(<a href="https://other.co.uk/">Sign in</a>)",
         nullptr},
        // A public suffix vouches for nothing.
        {"x@me.github.io", R"(<a href="https://evil.github.io/">Sign in</a>)", nullptr},
        {"x@shop.co.uk", R"(<a href="https://evil.example\@shop.co.uk/">Sign in</a>)", nullptr},
        {"x@shop.co.uk", R"(<a href="https://shop.co.uk@evil.example/">Sign in</a>)", nullptr},
        {"x@shop.co.uk", "<a href=\"https://sh\top.co.uk/\">Sign in</a>", "https://sh\top.co.uk/"},
        {"x@127.0.0.1", R"(<a href="https://0x7f.1/">Sign in</a>)", nullptr},
        {"x@xn--mnchen-3ya.de", R"(<a href="https://www.münchen.de/">Sign <b>in</b></a>)",
         "https://www.münchen.de/"},
        {"x@shop.lt", R"(<a href="https://shop.lt/">Unsubscribe</a>)", nullptr},
    };
    for (const LinkCase& c : cases) {
        auto link = find_login_link("Sign in to your account", c.from, c.html);
        if (c.link == nullptr)
            EXPECT_FALSE(link) << c.html << " gave " << link.value_or("");
        else
            EXPECT_EQ(link.value_or("none"), c.link) << c.html;
    }
    // The link itself would qualify, but the subject says nothing of signing in, so it isn't
    // taken.
    EXPECT_FALSE(
        find_login_link("Newsletter", "x@shop.lt", R"(<a href="https://shop.lt/">Sign in</a>)"));
    EXPECT_EQ(find_login_link("Prisijunk prie paskyros", "x@shop.lt",
                              R"(<a href="https://shop.lt/in">Prisijungti</a>)")
                  .value_or("none"),
              "https://shop.lt/in");
    // The result is lower-case and loses the final dot. A bare public suffix or a single label has
    // no registrable domain and gives an empty string.
    EXPECT_EQ(base_domain("A.Shop.CO.UK."), "shop.co.uk");
    EXPECT_EQ(base_domain("co.uk"), "");
    EXPECT_EQ(base_domain("localhost"), "");
    // "&amp;" is decoded before the other entities, so the doubly encoded "&amp;quot;" becomes
    // "&quot;" and then a quote mark.
    EXPECT_EQ(decode_html_entities("&amp;quot;&amp;lt;&nbsp;"), "\"< ");
}

// One message is changed step by step, so each check depends on the fields left by the steps
// before it.
TEST(LoginCode, DetectionPrefersCodesAndSkipsInvitations) {
    records::MessageView message;
    message.id = "m1";
    message.thread_id = "t1";
    message.from_addr = "Shop <a@shop.lt>";
    message.subject = "Sign in code";
    message.body_text = "Your code: 482913";
    message.body_html = R"(<a href="https://shop.lt/in">Sign in</a>)";
    message.internal_date = 42;
    auto item = detect_login_code(message);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->code, "482913");
    // The HTML link would be accepted on its own, as the next step shows, but the code found first
    // leaves it unset.
    EXPECT_FALSE(item->link);
    EXPECT_EQ(item->at, 42);

    message.body_text = "Click below.";
    item = detect_login_code(message);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->link, "https://shop.lt/in");

    message.attachments.push_back({});
    message.attachments.back().filename = "invite.ICS";
    EXPECT_FALSE(detect_login_code(message));
    // With a neutral filename, only the MIME type can now mark the message as an invitation.
    message.attachments.back().filename = "x";
    message.attachments.back().mime_type = "Text/Calendar";
    EXPECT_FALSE(detect_login_code(message));
    // The attachment must go first, or it would hide whether the meeting text alone stops
    // detection.
    message.attachments.clear();
    message.body_text = "Join meeting";
    EXPECT_FALSE(detect_login_code(message));
}

} // namespace
} // namespace brindlet::logincode
