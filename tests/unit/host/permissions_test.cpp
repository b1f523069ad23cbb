/*
 * Checks the rules for which framework commands a window may call and which addresses may be
 * opened. The first test runs pairs of command and label through framework_command_allowed, where
 * both sides have to fit. The second tries the wildcard matcher and the opener's address check
 * directly.
 */
#include "host/permissions.h"

#include <gtest/gtest.h>

namespace brindlet::host {
namespace {

TEST(Permissions, WindowGrantFollowsTheLabelPatterns) {
    struct Case {
        const char* command;
        const char* label;
        bool allowed;
    };
    // close passes in main but not in popup, pop or mainx, and main in turn may not call show. The
    // label pop-compose- passes with nothing after its last dash. The last three rows lack a
    // command, a plugin name and the plugin: prefix.
    for (const Case& c : {
             Case{"plugin:window|close", "main", true},
             Case{"plugin:window|set_title", "pop-thread-t1", true},
             Case{"plugin:webview|set_webview_zoom", "reminder", true},
             Case{"plugin:event|emit", "pop-compose-", true},
             Case{"plugin:app|version", "main", true},
             Case{"plugin:dialog|open", "pop-compose-d1", true},
             Case{"plugin:dialog|save", "popup", false},
             Case{"plugin:window|show", "main", false},
             Case{"plugin:window|set_focus", "pop-thread-t1", false},
             Case{"plugin:window|hide", "reminder", false},
             Case{"plugin:window|close", "popup", false},
             Case{"plugin:window|close", "pop", false},
             Case{"plugin:window|close", "mainx", false},
             Case{"plugin:window|close", "", false},
             Case{"plugin:autostart|enable", "main", false},
             Case{"plugin:updater|check", "main", false},
             Case{"plugin:deep-link|register", "main", false},
             Case{"plugin:window|", "main", false},
             Case{"plugin:|close", "main", false},
             Case{"sync", "main", false},
         })
        EXPECT_EQ(framework_command_allowed(c.command, c.label), c.allowed)
            << c.command << " in " << c.label;
    EXPECT_EQ(not_allowed_text("plugin:window|show"),
              "Command plugin:window|show not allowed by ACL");
}

TEST(Permissions, GlobsAndOpenerScope) {
    EXPECT_TRUE(glob_match("pop-*", "pop-"));
    // The first star takes XX and the second YY; without the final c on the next line the match
    // fails, as the pattern must cover the whole text.
    EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
    EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_FALSE(glob_match("main", "Main"));
    EXPECT_TRUE(opener_url_allowed("https://example.com/a"));
    EXPECT_TRUE(opener_url_allowed("mailto:a@b.lt"));
    EXPECT_TRUE(opener_url_allowed("tel:+37060000000"));
    // These two are refused for their scheme, unlike https, mailto and tel above.
    EXPECT_FALSE(opener_url_allowed("file:///etc/passwd"));
    EXPECT_FALSE(opener_url_allowed("javascript:alert(1)"));
}

} // namespace
} // namespace brindlet::host
