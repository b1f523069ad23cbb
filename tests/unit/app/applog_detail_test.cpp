/*
 * Checks the parts the log is built from, without opening the process-wide log: how a line is
 * cleaned, cut and formatted, when a grown log is moved aside, and what an export holds. The
 * rotation and export tests each make their own TestFolder, usually plant a log of a chosen size,
 * then compare text or sizes. The numbers are picked around the limits of 2,000 scalar values,
 * 1,000,000 bytes and 200,000 bytes.
 */
#include "log/log_detail.h"
#include "support/test_folder.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace brindlet::applog::detail {
namespace {

using brindlet::testing::read_file;
using brindlet::testing::TestFolder;
using brindlet::testing::write_file;

// Three scalar values but five bytes: a space, U+23CE in three bytes, and a space. A cut can
// therefore fall inside the symbol.
const std::string kSymbol = " \u23CE ";

std::tm at_noon() {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    // tm_mon counts from 0, so 2 is March.
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
}

// Counts UTF-8 scalar values by skipping continuation bytes, whose top bits are 10: ž is C5 BE, so
// only C5 counts. Valid UTF-8 is assumed.
std::size_t scalars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

TEST(LogLine, FormatsTimeLevelAndMessage) {
    EXPECT_EQ(format_line(at_noon(), "INFO", "labas"), "2025-03-07 09:05:03 [INFO] labas\n");
}

TEST(LogLine, EachCarriageReturnAndLineFeedBecomesItsOwnSymbol) {
    EXPECT_EQ(clean_message("a\r\nb"), "a" + kSymbol + kSymbol + "b");
    EXPECT_EQ(clean_message("\n"), kSymbol);
    EXPECT_EQ(format_line(at_noon(), "ERROR", "x\ry"),
              "2025-03-07 09:05:03 [ERROR] x" + kSymbol + "y\n");
}

TEST(LogLine, KeepsTheFirst2000ScalarValuesAfterReplacing) {
    std::string ascii(3000, 'a');
    EXPECT_EQ(clean_message(ascii), std::string(2000, 'a'));

    std::string letters;
    for (int i = 0; i < 3000; ++i)
        letters += "ž";
    auto cut = clean_message(letters);
    EXPECT_EQ(scalars(cut), 2000u);
    EXPECT_EQ(cut.size(), 4000u) << "cut on a character boundary, not a byte count";

    // 1,999 letters and a line feed: the symbol's three scalars are cut after its first.
    auto crossing = clean_message(std::string(1999, 'a') + "\nrest");
    EXPECT_EQ(crossing, std::string(1999, 'a') + " ");
}

TEST(Rotation, OnlyALogOverOneMillionBytesIsMovedAside) {
    TestFolder dir;
    write_file(dir / "brindlet.log", std::string(1'000'000, 'x'));
    rotate_if_large(dir.path());
    EXPECT_TRUE(std::filesystem::exists(dir / "brindlet.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "brindlet.old.log"));

    // The earlier old log has five bytes, so the size checked below shows that the new one
    // replaced it.
    write_file(dir / "brindlet.old.log", "older");
    write_file(dir / "brindlet.log", std::string(1'000'001, 'x'));
    rotate_if_large(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "brindlet.log"));
    EXPECT_EQ(std::filesystem::file_size(dir / "brindlet.old.log"), 1'000'001u);

    rotate_if_large(dir.path()); // no log at all: nothing happens
    EXPECT_EQ(std::filesystem::file_size(dir / "brindlet.old.log"), 1'000'001u);
}

// Numbered lines of 100 bytes each: "line 000007 xxx...\n".
std::string numbered_lines(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "line %06zu ", i);
        out += head;
        out += std::string(100 - 1 - std::strlen(head), 'x');
        out += '\n';
    }
    return out;
}

TEST(Export, ALongLogKeepsItsLast200000BytesFromAWholeLine) {
    TestFolder dir;
    // 250,004 bytes ending in a line still being written: the cut falls inside line 500.
    auto log = numbered_lines(2'500) + "tail";
    ASSERT_EQ(log.size(), 250'004u);
    write_file(dir / "brindlet.log", log);
    auto text = export_text(dir / "brindlet.log");
    std::string tail = log.substr(log.size() - 200'000);
    EXPECT_EQ(text, tail.substr(tail.find('\n') + 1));
    EXPECT_EQ(text.substr(0, 12), "line 000501 ");
    EXPECT_EQ(text.substr(text.size() - 5), "\ntail");
}

TEST(Export, AShortLogIsExportedWhole) {
    TestFolder dir;
    auto log = numbered_lines(1'500); // 150,000 bytes
    write_file(dir / "brindlet.log", log);
    EXPECT_EQ(export_text(dir / "brindlet.log"), log);
}

TEST(Export, ACutLogWithoutLineFeedIsKeptAsCut) {
    TestFolder dir;
    write_file(dir / "brindlet.log", std::string(250'000, 'a'));
    // With no line feed in the kept part there is no later line to start from, so all 200,000
    // bytes stay.
    EXPECT_EQ(export_text(dir / "brindlet.log"), std::string(200'000, 'a'));
}

TEST(Export, InvalidUtf8IsReplaced) {
    TestFolder dir;
    // The literal is split because a hex escape swallows every hex digit after it, so the b would
    // join the FF. E2 8F is a three-byte character missing its last byte and gives one U+FFFD, not
    // two.
    write_file(dir / "brindlet.log", "a\xFF"
                                     "b\xE2\x8F"
                                     "c\n");
    EXPECT_EQ(export_text(dir / "brindlet.log"), "a\uFFFDb\uFFFDc\n");
}

TEST(Export, NoLogPathOrAnUnreadableLogGivesAnEmptyExport) {
    TestFolder temp;
    auto path = export_log(temp / "brindlet-paste", std::nullopt);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, (temp / "brindlet-paste" / "brindlet-log.txt").string());
    EXPECT_EQ(read_file(*path), "");

    write_file(*path, "earlier export");
    ASSERT_TRUE(export_log(temp / "brindlet-paste", temp / "missing.log").ok());
    EXPECT_EQ(read_file(*path), "") << "an earlier export is replaced";
}

TEST(Export, FailsWithTheFileSystemTextWhenTheFolderCannotBeMade) {
    TestFolder temp;
    write_file(temp / "brindlet-paste", "a file where the folder should be");
    auto path = export_log(temp / "brindlet-paste", std::nullopt);
    ASSERT_FALSE(path.ok());
    EXPECT_FALSE(path.error().empty());
}

} // namespace
} // namespace brindlet::applog::detail
