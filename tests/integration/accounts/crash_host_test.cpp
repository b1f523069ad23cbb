// Adding a mailbox and saving the settings through the test host, killed at every named point
// of each path: after the restart a listed mailbox has its password and an unlisted one left
// none behind, and a save is either the old one or the whole new one, never a new setting with
// an old key. Also the key file: a crash while it is made, or a short one an older version left,
// never blocks the saving of secrets.
#include "accounts/store.h"
#include "db/db.h"
#include "db/settings.h"
#include "integration/accounts/main_and_a1.h"
#include "mail/accounts.h"
#include "mail/mail_servers.h"
#include "mail/require.h"
#include "platform/config.h"
#include "secrets/key_file.h"
#include "secrets/protector.h"
#include "support/launcher/test_host.h"
#include "support/test_folder.h"
#include "util/base64.h"
#include "util/test_env.h"
#include "util/text.h"

#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace brindlet {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostOptions;

class CrashHost : public ::testing::Test, protected testing::TestHost {
protected:
    void SetUp() override {
        if (!test_env::enabled())
            GTEST_SKIP() << "this build has no kill points";
    }

    fs::path key_file() const { return root / "config" / platform::kAppId / "secrets.key"; }

    // The sealed map as the host left it, read without writing anything.
    json secrets_map() const {
        const std::string text = testing::read_file(data() / "secrets.json");
        if (!text.starts_with("DPAPI1:"))
            return json::object();
        auto sealed = base64::decode_strict(text::trim(std::string_view(text).substr(7)));
        std::vector<std::unique_ptr<secrets::KeySource>> sources;
        sources.push_back(std::make_unique<secrets::KeyFileSource>(key_file()));
        auto plain = secrets::Protector(std::move(sources)).unprotect(sealed ? *sealed : "");
        const auto* opened = std::get_if<std::string>(&plain);
        return opened ? json::parse(*opened, nullptr, false) : json::object();
    }

    // A start-up clean-up runs beside the first commands: wait for the stored value.
    bool secret_goes(const std::string& key) const {
        for (int i = 0; i < 400; ++i) {
            if (!secrets_map().contains(key))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Sends the command to a host that is to die inside it; the answer never comes.
    int killed_in(const std::string& command, const json& args) {
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(30, 0);
        (void)client.Post("/invoke/" + command, httplib::Headers{{"X-Token", kToken}}, args.dump(),
                          "application/json");
        return wait_end();
    }

    HostOptions options(std::vector<std::string> env, const std::string& kill_at = "") const {
        if (!kill_at.empty())
            env.push_back("BRINDLET_TEST_KILL_AT=" + kill_at);
        return {std::move(env), {}};
    }
};

class AddAccountCrash : public CrashHost {
protected:
    static void SetUpTestSuite() {
        auto started = test_mail::MailServers::start();
        if (started)
            servers_ = new test_mail::MailServers(std::move(started).value());
        else
            failure_ = started.error();
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override {
        CrashHost::SetUp();
        if (IsSkipped())
            return;
        if (!servers_) {
            if (test_mail::launcher_failure_fails())
                GTEST_FAIL() << "mail test server: " << failure_;
            GTEST_SKIP() << "mail test server: " << failure_;
        }
    }
    std::vector<std::string> env() const {
        return {"BRINDLET_TEST_CONNECT_TO=" + servers_->connect_to(),
                "SSL_CERT_FILE=" + servers_->dovecot->ca_file()};
    }
    static json input(const std::string& email) {
        const auto& user = test_mail::alice();
        return {{"input",
                 {{"email", email},
                  {"name", "Ona"},
                  {"imap_host", "imap.brindlet.test"},
                  {"imap_port", 993},
                  {"smtp_host", "smtp.brindlet.test"},
                  {"smtp_port", 465},
                  {"username", user.name},
                  {"password", user.password}}}};
    }
    // The mailboxes other than "main" in the list.
    std::vector<json> added() {
        std::vector<json> out;
        const json listed = invoke("list_accounts").json();
        for (const json& a : listed["accounts"])
            if (a["id"] != "main")
                out.push_back(a);
        return out;
    }

    static inline test_mail::MailServers* servers_ = nullptr;
    static inline std::string failure_;
};

struct AddCase {
    const char* point;
    bool listed; // after the restart
};

TEST_F(AddAccountCrash, EveryKillPointLeavesAListedMailboxWithItsPasswordOrNothing) {
    const std::string& address = test_mail::alice().name;
    const AddCase cases[] = {{"account_secret", false}, {"account_listed", true}};
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.point);
        fs::remove_all(data());
        fs::remove_all(root / "config");
        fs::create_directories(data());
        start(options(env(), c.point));
        ASSERT_EQ(killed_in("add_imap_account", input(address)), SIGKILL);

        start(options(env()));
        const auto listed = added();
        ASSERT_EQ(listed.size(), c.listed ? 1u : 0u);
        if (c.listed)
            EXPECT_EQ(secrets_map().value("imap_password:a1", ""), test_mail::alice().password);
        else
            EXPECT_TRUE(secret_goes("imap_password:a1")) << "an unused password is dropped";

        // Once more, in other letter case: the listed address is updated, never doubled.
        const auto again = invoke("add_imap_account", input(text::to_upper(address)));
        ASSERT_EQ(again.status, 200) << again.body;
        const auto after = added();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0]["id"], "a1");
        EXPECT_EQ(invoke("list_accounts").json()["active"], "a1");
        EXPECT_EQ(secrets_map().value("imap_password:a1", ""), test_mail::alice().password);
        stop();
    }
}

class SettingsCrash : public CrashHost {
protected:
    void write_accounts() {
        ASSERT_TRUE(accounts::save_store(testing::main_and_active_a1(), data()));
    }
    static json save(const std::string& provider, const std::string& key_field,
                     const std::string& key, const std::string& user, const std::string& html) {
        return {{"input",
                 {{"google_client_id", ""},
                  {key_field, key},
                  {"ai_provider", provider},
                  {"model", provider + "-model"},
                  {"user_name", user},
                  {"signature", "--"},
                  {"summary_lang", "lt"},
                  {"signature_html", html}}}};
    }
    std::string mailbox_setting(const std::string& key) {
        auto db = db::open_db(data() / accounts::account_db_file("a1"));
        return db ? db::db_get_setting(**db, key).value_or("") : "";
    }
};

struct SettingsCase {
    const char* point;
    bool new_rows; // the restart shows the new save's rows (else the old ones)
};

TEST_F(SettingsCrash, EveryKillPointLeavesTheOldSaveOrTheWholeNewOne) {
    const SettingsCase cases[] = {
        {"settings_secrets", false},
        {"settings_rows", true},
        {"settings_account_rows", true},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.point);
        fs::remove_all(data());
        fs::remove_all(root / "config");
        fs::create_directories(data());
        write_accounts();
        start(options({}));
        ASSERT_EQ(
            invoke("save_settings", save("api", "anthropic_key", "sk-old", "Ona", "<p>old</p>"))
                .status,
            200);
        stop();

        start(options({}, c.point));
        ASSERT_EQ(killed_in("save_settings",
                            save("openai", "openai_key", "sk-new", "Jonas", "<p>new</p>")),
                  SIGKILL);

        start(options({}));
        const json view = invoke("get_settings").json();
        stop();
        // Whatever the rows say, the key they need is there.
        EXPECT_TRUE(view["has_openai_key"]) << view.dump();
        EXPECT_TRUE(view["has_anthropic_key"]);
        const bool fresh = view["ai_provider"] == "openai";
        EXPECT_EQ(fresh, c.new_rows) << view.dump();
        EXPECT_EQ(view["model"], fresh ? "openai-model" : "api-model");
        EXPECT_EQ(view["user_name"], fresh ? "Jonas" : "Ona");
        EXPECT_EQ(mailbox_setting("signature_html"), fresh ? "<p>new</p>" : "<p>old</p>");
    }
}

// A crash of the very first secret save, while the key file is made, and a short key file an
// older version left behind: the next save works either way.
TEST_F(CrashHost, TheKeyFileNeverBlocksSecretSaves) {
    const json input = {{"input",
                         {{"google_client_id", ""},
                          {"anthropic_key", "sk-1"},
                          {"ai_provider", "api"},
                          {"model", ""},
                          {"user_name", ""},
                          {"signature", ""},
                          {"summary_lang", "lt"}}}};
    start(options({}, "key_file_written"));
    ASSERT_EQ(killed_in("save_settings", input), SIGKILL);
    EXPECT_FALSE(fs::exists(key_file())) << "no key file until it is whole";

    fs::create_directories(key_file().parent_path());
    testing::write_file(key_file(), std::string(5, 'k'));
    start(options({}));
    const auto saved = invoke("save_settings", input);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_TRUE(invoke("get_settings").json()["has_anthropic_key"]);
    EXPECT_EQ(fs::file_size(key_file()), 32u);
    stop();
}

} // namespace
} // namespace brindlet
