// What a start finds and keeps, through the test host: on a full disk the stored mailbox stays
// the active one and the next write after space returns works; the program's folders and files
// are the user's alone, made so and repaired at every start.
#include "accounts/store.h"
#include "db/db.h"
#include "db/settings.h"
#include "db/sqlite.h"
#include "integration/accounts/main_and_a1.h"
#include "platform/config.h"
#include "support/launcher/test_host.h"
#include "support/test_folder.h"
#include "util/test_env.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const json kSettings = {{"input",
                         {{"google_client_id", ""},
                          {"anthropic_key", "sk-1"},
                          {"ai_provider", "api"},
                          {"model", ""},
                          {"user_name", ""},
                          {"signature", ""},
                          {"summary_lang", "lt"}}}};

class StartHost : public ::testing::Test, protected testing::TestHost {
protected:
    void SetUp() override {
        if (!test_env::enabled())
            GTEST_SKIP() << "this build has no kill points";
    }
    void write_accounts() {
        ASSERT_TRUE(accounts::save_store(testing::main_and_active_a1(), data()));
    }
};

class FullDisk : public StartHost {
protected:
    void SetUp() override {
        StartHost::SetUp();
        if (IsSkipped())
            return;
        if (::mount("tmpfs", data().c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                         << "): the start on a full disk is not tested";
        mounted_ = true;
    }
    void TearDown() override {
        stop();
        if (mounted_)
            ::umount2(data().c_str(), MNT_DETACH);
    }
    // Writes until the disk refuses another byte.
    void fill() {
        const int fd = ::open((data() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string chunk(65536, 'x');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    bool mounted_ = false;
};

json projects(std::initializer_list<const char*> names) {
    json out = json::array();
    for (const char* name : names)
        out.push_back({{"id", 0}, {"name", name}, {"description", ""}, {"threads", 0}});
    return out;
}

// The names, or the answer itself when it is no list.
std::vector<std::string> project_names(const testing::HostAnswer& answer) {
    const json list = answer.json();
    if (!list.is_array())
        return {answer.body};
    std::vector<std::string> out;
    for (const auto& project : list)
        out.push_back(project.value("name", ""));
    return out;
}

bool has_table(const fs::path& file, const char* table) {
    auto conn = db::Connection::open(file.native(), db::kReaderFlags);
    return conn && db::exists(*conn, "SELECT 1 FROM sqlite_master WHERE name = ?1", {table})
                       .value_or(false);
}

// The mailbox's file lacks a table of a later version, so its open has a schema step to write.
TEST_F(FullDisk, TheStoredMailboxStaysActiveAndWritesWorkOnceThereIsRoomAgain) {
    write_accounts();
    start(); // the host's own files: its log and the databases' side files
    const auto first =
        invoke("save_projects", {{"projects", projects({"Darbas"})}, {"reassign", false}});
    ASSERT_EQ(first.status, 200) << first.body;
    // While the host holds it open, so its side files stay as a stop leaves them.
    const fs::path a1_db = data() / accounts::account_db_file("a1");
    {
        auto conn = db::Connection::open(a1_db.native(), db::kWriterFlags);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(db::exec(*conn, "DROP TABLE draft_versions"));
    }
    stop();
    fill();

    start();
    EXPECT_EQ(invoke("list_accounts").json()["active"], "a1") << "no fall-back to main";
    EXPECT_EQ(project_names(invoke("list_projects")), std::vector<std::string>{"Darbas"});
    const auto refused = invoke("set_account_color", {{"id", "a1"}, {"color", "#112233"}});
    EXPECT_NE(refused.status, 200);
    EXPECT_NE(refused.body.find("No space left on device"), std::string::npos) << refused.body;
    const auto unwritten =
        invoke("save_projects", {{"projects", projects({"Darbas", "Namai"})}, {"reassign", false}});
    EXPECT_NE(unwritten.status, 200);
    EXPECT_NE(unwritten.body.find(db::kDiskFull), std::string::npos) << unwritten.body;
    const std::string log = testing::read_file(data() / "brindlet.log");
    EXPECT_NE(log.find("No space left on device"), std::string::npos);
    EXPECT_NE(log.find("a1 duomenų bazė atverta tik skaitymui: " + std::string(db::kDiskFull)),
              std::string::npos)
        << log;

    fs::remove(data() / "filler");
    const auto saved = invoke("set_account_color", {{"id", "a1"}, {"color", "#112233"}});
    EXPECT_EQ(saved.status, 200) << saved.body;
    // Main's open has a little to write as well; whether its log had been checkpointed before
    // the stop decides whether that write needed room. Opened read-only, main stays so until
    // the next start.
    const auto prefs = invoke("save_prefs", {{"prefs", {{"theme", "dark"}}}});
    if (log.find("main duomenų bazė atverta tik skaitymui") == std::string::npos)
        EXPECT_EQ(prefs.status, 200) << prefs.body;
    else
        EXPECT_NE(prefs.body.find(db::kDiskFull), std::string::npos) << prefs.body;
    const auto written =
        invoke("save_projects", {{"projects", projects({"Darbas", "Namai"})}, {"reassign", false}});
    EXPECT_EQ(written.status, 200) << written.body;
    EXPECT_EQ(project_names(invoke("list_projects")),
              (std::vector<std::string>{"Darbas", "Namai"}));
    stop();
    const Store stored = accounts::load_store(data());
    EXPECT_EQ(stored.active, "a1");
    ASSERT_EQ(stored.accounts.size(), 2u);
    EXPECT_EQ(stored.accounts[1].color, "#112233");
    EXPECT_TRUE(has_table(a1_db, "draft_versions")) << "the schema step ran once it could";
}

// A clean close takes the side files along; a read must not need room to make them again.
TEST_F(FullDisk, AfterACleanCloseTheMailIsReadAndWritesAnswerTheFullDisk) {
    write_accounts();
    start();
    const auto first =
        invoke("save_projects", {{"projects", projects({"Darbas"})}, {"reassign", false}});
    ASSERT_EQ(first.status, 200) << first.body;
    stop();
    for (const std::string& file :
         {std::string(accounts::kMainDbFile), accounts::account_db_file("a1")}) {
        const fs::path db_file = data() / file;
        {
            auto conn = db::Connection::open(db_file.native(), db::kWriterFlags);
            ASSERT_TRUE(conn && db::exec(*conn, "SELECT count(*) FROM sqlite_master")) << file;
        }
        EXPECT_FALSE(fs::exists(db_file.native() + "-shm")) << file;
    }
    fill();

    start();
    fill(); // any room the start gave back
    EXPECT_EQ(invoke("list_accounts").json()["active"], "a1");
    EXPECT_EQ(project_names(invoke("list_projects")), std::vector<std::string>{"Darbas"});
    const auto unwritten =
        invoke("save_projects", {{"projects", projects({"Darbas", "Namai"})}, {"reassign", false}});
    EXPECT_NE(unwritten.status, 200);
    EXPECT_NE(unwritten.body.find(db::kDiskFull), std::string::npos) << unwritten.body;
}

// Folders 0700 and files 0600, also the databases' side files, the log and the key file.
std::vector<std::string> not_private(const fs::path& folder) {
    std::vector<std::string> out;
    auto check = [&](const fs::path& path, unsigned want) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && (st.st_mode & 0777) != want)
            out.push_back(path.filename().string());
    };
    check(folder, 0700);
    for (const auto& e : fs::recursive_directory_iterator(folder))
        check(e.path(), e.is_directory() ? 0700 : 0600);
    return out;
}

TEST_F(StartHost, TheProgramsFilesAreTheUsersAloneAndRepairedAtStart) {
    write_accounts();
    fs::permissions(data(), fs::perms(0755), fs::perm_options::replace);
    fs::permissions(data() / "accounts.json", fs::perms(0644), fs::perm_options::replace);
    ::umask(022);
    start();
    ASSERT_EQ(invoke("save_settings", kSettings).status, 200);
    ASSERT_EQ(invoke("switch_account", {{"id", "main"}}).status, 200);
    const fs::path config = root / "config" / platform::kAppId;
    EXPECT_TRUE(fs::exists(config / "secrets.key"));
    EXPECT_TRUE(fs::exists(data() / "vorlen.sqlite3-wal")) << "checked while the host runs";
    EXPECT_EQ(not_private(data()), std::vector<std::string>{});
    EXPECT_EQ(not_private(config), std::vector<std::string>{});
    stop();

    // As an older version left them.
    for (const fs::path& folder : {data(), config}) {
        fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
        for (const auto& e : fs::recursive_directory_iterator(folder))
            fs::permissions(e.path(), fs::perms(e.is_directory() ? 0755 : 0644),
                            fs::perm_options::replace);
    }
    fs::create_directories(data() / "dict");
    testing::write_file(data() / "dict" / "lt.dic", "x");
    fs::permissions(data() / "dict", fs::perms(0755), fs::perm_options::replace);
    start();
    EXPECT_EQ(not_private(data()), std::vector<std::string>{});
    EXPECT_EQ(not_private(config), std::vector<std::string>{});
    stop();
}

} // namespace
} // namespace brindlet
