#include "support/test_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brindlet::testing {
namespace {

// A program that installs a release over its own file and restarts runs the new file, not the
// deleted one that /proc/self/exe names after the rename.
TEST(ReExec, TheInstalledFileRunsAfterTheRestart) {
    TestFolder dir;
    const std::string probe = read_file(REEXEC_PROBE);
    write_file(dir / "app", probe);
    ::chmod((dir / "app").c_str(), 0755);
    const std::string second = probe + "\n-- the second probe --\n";
    write_file(dir / "package", second);
    const std::string command = (dir / "app").string() + " install " + (dir / "package").string() +
                                " " + (dir / "marker").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The probe writes the last 32 bytes of the file it runs from.
    EXPECT_EQ(read_file(dir / "marker"), second.substr(second.size() - 32));
    EXPECT_EQ(read_file(dir / "app"), second);
    struct stat installed {};
    ASSERT_EQ(::stat((dir / "app").c_str(), &installed), 0);
    EXPECT_EQ(installed.st_mode & 07777, 0755u);
}

} // namespace
} // namespace brindlet::testing
