// The process-wide log. The first test runs before anything opened the log; the others
// share one data folder, opened once, since the log keeps the first path it is given.
#include "app/applog.h"
#include "app/version.h"
#include "log/log.h"
#include "support/test_folder.h"

#include <csignal>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace brindlet::applog {
namespace {

using brindlet::testing::read_file;
using brindlet::testing::TestFolder;
using brindlet::testing::write_file;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::MatchesRegex;

// The temporary folder of the whole run, so exports stay out of the real one; without a
// runtime folder the private scratch root lies beneath it.
const std::filesystem::path& temp_root() {
    static const TestFolder folder;
    static const bool pointed = [] {
        ::setenv("TMPDIR", folder.path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        return true;
    }();
    (void)pointed;
    return folder.path();
}

// The data folder, holding an oversized log from an earlier run when the log is opened.
const std::filesystem::path& data_dir() {
    static std::filesystem::path dir = [] {
        auto path = temp_root() / "data";
        std::filesystem::create_directories(path);
        write_file(path / "brindlet.log", std::string(1'000'000, 'x') + "\n");
        init_log(path);
        return path;
    }();
    return dir;
}

std::string last_line() {
    auto text = read_file(data_dir() / "brindlet.log");
    text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

TEST(Log, BeforeInitNothingIsWrittenAndTheExportIsEmpty) {
    temp_root();
    log_line("ERROR", "too early");
    log_client("error", "too early");
    auto exported = log_export();
    ASSERT_TRUE(exported.ok()) << exported.error();
    const auto root = temp_root() / fmt::format("xq.brindlet.app-{}", ::getuid());
    EXPECT_EQ(*exported, (root / "brindlet-paste" / "brindlet-log.txt").string());
    EXPECT_EQ(read_file(*exported), "");

    data_dir(); // now the log opens
    EXPECT_EQ(read_file(data_dir() / "brindlet.log").find("too early"), std::string::npos);
}

TEST(Log, StartUpMovesAnOversizedLogAsideAndWritesTheStartLine) {
    EXPECT_EQ(std::filesystem::file_size(data_dir() / "brindlet.old.log"), 1'000'001u);
    auto text = read_file(data_dir() / "brindlet.log");
    std::string start = std::string("Brindlet ") + app::kVersion + " paleista \\(linux x86_64\\)";
    EXPECT_THAT(
        text.substr(0, text.find('\n')),
        MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\[INFO\\] " + start));
}

TEST(Log, LinesCarryLevelAndCleanedMessage) {
    data_dir();
    log_line("ERROR", "a\r\nb");
    EXPECT_THAT(last_line(), EndsWith(" [ERROR] a \u23CE  \u23CE b"));
    log_line("ERROR", std::string(3000, 'm'));
    EXPECT_THAT(last_line(), EndsWith("[ERROR] " + std::string(2000, 'm')));
}

TEST(Log, ClientLinesGetTheUpperCasedLevelWithPrefix) {
    data_dir();
    log_client("warn", "kažkas nutiko");
    EXPECT_THAT(last_line(), EndsWith(" [UI-WARN] kažkas nutiko"));
    log_client("straße", "x");
    EXPECT_THAT(last_line(), EndsWith(" [UI-STRASSE] x")) << "full Unicode upper case";
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
    data_dir();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                log_line("INFO", "thread " + std::to_string(t) + " " + std::string(300, 'z'));
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto text = read_file(data_dir() / "brindlet.log");
    std::size_t threaded = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        auto end = text.find('\n', pos);
        auto line = text.substr(pos, end - pos);
        if (line.find("thread ") != std::string::npos) {
            ++threaded;
            EXPECT_THAT(line, MatchesRegex(".{19} \\[INFO\\] thread [0-7] z{300}"));
        }
        pos = end + 1;
    }
    EXPECT_EQ(threaded, 1600u);
}

TEST(Log, ExportCopiesTheLog) {
    data_dir();
    log_line("ERROR", "exported line");
    auto exported = log_export();
    ASSERT_TRUE(exported.ok()) << exported.error();
    auto text = read_file(*exported);
    EXPECT_LE(text.size(), 200'000u);
    EXPECT_TRUE(text.ends_with("[ERROR] exported line\n"));
    EXPECT_TRUE(read_file(data_dir() / "brindlet.log").ends_with(text));
}

// Not a "DeathTest" suite: those run first, before the log is opened. The forked child
// writes into the log this process opened.
TEST(LogPanic, APanicIsWrittenAsAPanicLine) {
    data_dir();
    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_DEATH(std::terminate(), "");
    EXPECT_THAT(read_file(data_dir() / "brindlet.log"),
                ContainsRegex("\\[PANIC\\] terminate called without an active exception\n"));
    EXPECT_DEATH(std::raise(SIGSEGV), "");
    EXPECT_THAT(read_file(data_dir() / "brindlet.log"),
                ContainsRegex("\\[PANIC\\] fatal signal SIGSEGV\n"));
}

} // namespace
} // namespace brindlet::applog
