/*
 * Checks the byte sums worked out for a list of account database files. Plain files of known
 * length stand in for databases, since only their sizes matter here. The entries cover a full set
 * of three files, a lone file, a missing one, an empty name and a name that leads out of the
 * folder.
 */
#include "cmd/store_commands.h"
#include "support/test_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

void write_bytes(const std::filesystem::path& file, std::size_t n) {
    std::ofstream(file, std::ios::binary) << std::string(n, 'x');
}

TEST(AccountStorageSizes, SumsTheThreeFilesPerEntryInOrder) {
    testing::TestFolder dir;
    write_bytes(dir.path() / "a.sqlite3", 100);
    write_bytes(dir.path() / "a.sqlite3-wal", 20);
    write_bytes(dir.path() / "a.sqlite3-shm", 3);
    write_bytes(dir.path() / "b.sqlite3", 7);
    // Beside the data folder: a refused name must not reach it.
    write_bytes(dir.path().parent_path() / "outside.sqlite3", 50);
    // Joined to the data folder, this path climbs out, re-enters and climbs out again, ending at
    // the 50-byte file just written. That file exists, so a size of 0 means the name was refused
    // and not that nothing was found.
    const std::string outside = "../" + dir.path().filename().string() + "/../outside.sqlite3";
    auto sizes = account_storage_sizes(dir.path(), {{"b.sqlite3", "b@x.lt", "B", 4},
                                                    {"a.sqlite3", "a@x.lt", "A", 9},
                                                    {"gone.sqlite3", "g@x.lt", "G", 1},
                                                    {outside, "o@x.lt", "O", 2},
                                                    {"", "e@x.lt", "E", 0}});
    std::filesystem::remove(dir.path().parent_path() / "outside.sqlite3");
    // The order is that of the request, b before a, and a's three files add up as 100 + 20 + 3 =
    // 123.
    const std::vector<records::AccountStorage> expected{{"b@x.lt", "B", 7, 4},
                                                        {"a@x.lt", "A", 123, 9},
                                                        {"g@x.lt", "G", 0, 1},
                                                        {"o@x.lt", "O", 0, 2},
                                                        {"e@x.lt", "E", 0, 0}};
    EXPECT_EQ(sizes, expected);
}

} // namespace
} // namespace brindlet::cmd
