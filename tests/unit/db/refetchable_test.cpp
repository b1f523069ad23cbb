// The relaxed batch keeps the all-or-nothing of a write transaction and hands the connection
// back with its own sync settings, whether the batch commits or fails; the log is copied into
// the file on a connection of its own.
#include "db/refetchable.h"
#include "support/test_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace brindlet::db {
namespace {

std::int64_t pragma(Db& db, const std::string& name) {
    auto value =
        db.with_writer([&](Connection& conn) { return query_int64(conn, "PRAGMA " + name); });
    EXPECT_TRUE(value.ok()) << value.error();
    return value.ok() ? value->value_or(-1) : -1;
}

std::int64_t settings_rows(Db& db) {
    auto n = db.with_writer(
        [](Connection& conn) { return query_int64(conn, "SELECT count(*) FROM settings"); });
    return n.ok() ? n->value_or(-1) : -1;
}

// A store on disk whose writer starts with the given settings.
class RefetchableWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_db(dir.path() / "store.sqlite3");
        ASSERT_TRUE(opened.ok()) << opened.error();
        handle = *opened;
    }
    Db& store(const std::string& pragmas) {
        auto set = handle->with_writer([&](Connection& conn) { return exec_batch(conn, pragmas); });
        EXPECT_TRUE(set.ok()) << set.error();
        return *handle;
    }

    testing::TestFolder dir;
    DbHandle handle;
};

TEST_F(RefetchableWriteTest, AllOrNothingAndTheSettingsComeBack) {
    Db& db = store("PRAGMA synchronous = EXTRA; PRAGMA wal_autocheckpoint = 77");
    const std::int64_t before = settings_rows(db);

    // The failing batch comes second: the first one's two rows stay, and none of its own.
    struct Case {
        bool fails;
        std::int64_t added;
    };
    for (const Case& c : {Case{false, 2}, Case{true, 2}}) {
        const bool fails = c.fails;
        const std::int64_t added = c.added;
        RefetchableWrites writes(db);
        Status written = writes.write_transaction([&](Connection& conn) -> Status {
            EXPECT_EQ(*query_int64(conn, "PRAGMA synchronous"), 1); // NORMAL inside
            const std::string key = fails ? "f" : "k";
            BRINDLET_TRY(
                exec(conn, "INSERT INTO settings (key, value) VALUES (?1, '1')", {key + "1"}));
            BRINDLET_TRY(
                exec(conn, "INSERT INTO settings (key, value) VALUES (?1, '1')", {key + "2"}));
            if (fails)
                return exec(conn, "INSERT INTO no_such_table VALUES (1)");
            return {};
        });
        EXPECT_EQ(written.ok(), !fails);
        EXPECT_EQ(settings_rows(db), before + added) << fails;
        EXPECT_EQ(pragma(db, "synchronous"), 3) << fails;
        EXPECT_EQ(pragma(db, "wal_autocheckpoint"), 77) << fails;
    }
}

// With the writer's own copying off, the file alone (its log left behind) holds every committed
// batch once the batches' scope ends: the copier did it, and it finished before the scope did.
TEST_F(RefetchableWriteTest, TheFileAloneHoldsTheBatchesOnceTheyEnd) {
    Db& db = store("PRAGMA wal_autocheckpoint = 0");
    const std::int64_t before = settings_rows(db);
    {
        RefetchableWrites writes(db);
        for (int batch = 0; batch < 3; ++batch) {
            Status written = writes.write_transaction([&](Connection& conn) -> Status {
                for (int row = 0; row < 50; ++row)
                    BRINDLET_TRY(exec(conn, "INSERT INTO settings (key, value) VALUES (?1, ?2)",
                                      {std::to_string(batch * 100 + row), std::string(3000, 'x')}));
                return {};
            });
            ASSERT_TRUE(written.ok()) << written.error();
        }
    }
    EXPECT_EQ(pragma(db, "wal_autocheckpoint"), 0);

    const auto copy = dir.path() / "copy.sqlite3";
    std::filesystem::copy_file(dir.path() / "store.sqlite3", copy);
    auto file_only = Connection::open(copy.string(), kWriterFlags);
    ASSERT_TRUE(file_only.ok()) << file_only.error();
    auto rows = query_int64(*file_only, "SELECT count(*) FROM settings");
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->value_or(-1), before + 150);
}

} // namespace
} // namespace brindlet::db
