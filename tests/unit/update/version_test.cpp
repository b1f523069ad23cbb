/*
 * Checks how versions are ordered and which change log sections count as newer than a given
 * version. Both rest on reading a version as a list of numbers, where a piece that is not a plain
 * number counts 0.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace brindlet::update {
namespace {

TEST(IsNewerVersion, ComparesNumberListsWithTheLongerGreater) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    for (const Case& c : {
             // Pieces compare as numbers, so 10 beats 9 although it sorts first as text. When the
             // shared pieces are equal, the longer list is greater, as the next two cases show.
             Case{"v1.10", "1.9", true},
             Case{"1.2.0", "1.2", true},
             Case{"1.2", "1.2.0", false},
             Case{"1.3.1-beta", "1.3.0", false}, // the suffixed piece counts 0
             Case{"1.3.1-beta", "1.2.9", true},
             Case{"1.3-rc1", "1.2.5", false}, // 1.0 against 1.2.5
             Case{"+5", "4", true},
             Case{"007", "7", false},
             Case{"007", "6", true},
             Case{"18446744073709551615", "1", true},
             Case{"18446744073709551616", "1", false}, // 2^64 does not fit: 0
             Case{" vv2 ", "1", true},
             Case{"V2", "1", false}, // only a lower-case v is dropped
             Case{"2.", "2", true},  // an empty piece is a 0 that lengthens the list
             Case{"", "0", false},
             Case{"1.2.3", "1.2.3", false},
         }) {
        EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

TEST(ChangelogSince, KeepsTheNewerSectionsWithTheirHeadings) {
    // Mixes both line endings and puts the newest version last, so sections must be chosen by
    // their own heading and not by their position.
    const std::string log = "# Change log\r\n"
                            "intro\n"
                            "## 1.3.0\r\n"
                            "- three\n"
                            "\n"
                            "### details\n"
                            "## 1.2.5 (fix)\n"
                            "- two five\n"
                            "## 1.2.0\n"
                            "- two\n"
                            "## 1.4.0-wip\n"
                            "- ignored: counts 1.4.0? no, 1.4.0 is newer\n";
    // The version is the first word of a heading, so "(fix)" does no harm, and the deeper "###"
    // heading stays part of its section's text.
    EXPECT_EQ(changelog_since(log, "1.2.0"),
              "## 1.3.0\n- three\n\n### details\n## 1.2.5 (fix)\n- two five\n## 1.4.0-wip\n"
              "- ignored: counts 1.4.0? no, 1.4.0 is newer");
    // The one match follows older sections, so reading must go on past them.
    EXPECT_EQ(changelog_since(log, "1.3.0"),
              "## 1.4.0-wip\n- ignored: counts 1.4.0? no, 1.4.0 is newer");
    EXPECT_EQ(changelog_since("## 1.0\n- old\n", "1.2.0"), "");
    // A heading without a word closes the section before it.
    EXPECT_EQ(changelog_since("## 2.0\n- new\n## \n- orphan\n", "1.0"), "## 2.0\n- new");
    // Without a blank after the marks the line is no heading, and text outside a section is
    // dropped.
    EXPECT_EQ(changelog_since("##2.0\n- not a heading\n", "1.0"), "");
}

} // namespace
} // namespace brindlet::update
