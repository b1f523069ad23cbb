// The account commands through the test host: its real start-up (the token sources and slots it
// installs) against fake_cloud_main and Dovecot, with a fake browser finishing each sign-in.
#include "fake_browser/fake_browser.h"
#include "fake_cloud_process.h"
#include "mail/dovecot.h"
#include "mail/require.h"
#include "support/launcher/test_host.h"
#include "support/test_folder.h"
#include "util/test_env.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <httplib.h>
#include <thread>

namespace brindlet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeBrowser;

// Files under the folder whose bytes hold the text.
std::vector<fs::path> files_containing(const fs::path& dir, const std::string& needle) {
    // Reads each regular file whole and searches its raw bytes, so text inside a database file is
    // found as well as text in JSON. A folder that does not exist makes the iterator throw, so a
    // wrong path cannot pass for "no match".
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() &&
            testing::read_file(entry.path()).find(needle) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// The cloud starts first because its URL goes into both Dovecot's configuration and the host's
// environment. Dovecot comes second, since the host also needs its port and CA file. The host
// starts last, and its settings are saved through the same command interface the tests use.
class AccountsHost : public ::testing::Test, protected testing::TestHost {
protected:
    void SetUp() override {
        if (!test_env::enabled())
            GTEST_SKIP() << "this build never reads the remote base switch";
        cloud = std::make_unique<fake::FakeCloudProcess>(std::getenv("FAKE_CLOUD_MAIN"));
        ASSERT_FALSE(cloud->url().empty());
        auto started =
            test_mail::Dovecot::start({.introspection_url = cloud->url() + "/introspect"});
        BRINDLET_REQUIRE_SERVER(started);
        dovecot = std::move(started).value();
        testing::HostOptions options;
        // The environment is fixed when the host starts, so all three values must be known by now:
        // the cloud's address, the local port that stands in for 993, and the CA file that lets
        // TLS accept Dovecot's certificate.
        options.env = {"BRINDLET_TEST_REMOTE_BASE=" + cloud->url(),
                       "BRINDLET_TEST_CONNECT_TO=993=127.0.0.1:" +
                           std::to_string(dovecot->imaps_port()),
                       "SSL_CERT_FILE=" + dovecot->ca_file()};
        start(options);
        const auto saved = invoke("save_settings", {{"input",
                                                     {{"google_client_id", "client-1"},
                                                      {"google_client_secret", "secret-1"},
                                                      {"ms_client_id", "ms-client"},
                                                      {"ai_provider", "api"},
                                                      {"model", ""},
                                                      {"user_name", ""},
                                                      {"signature", ""},
                                                      {"summary_lang", "lt"}}}});
        ASSERT_EQ(saved.status, 200) << saved.body;
    }
    // GoogleTest calls this even when SetUp skipped or failed, so stop() is also reached with no
    // host started.
    void TearDown() override { stop(); }

    // The URL the host had the browser open, after `seen` earlier ones (waits up to 10 s).
    std::string opened_url(std::size_t seen) {
        httplib::Client client("127.0.0.1", port());
        // 200 rounds with a 50 ms pause make the 10 s, plus the time the requests take. The list
        // of URLs is rebuilt in each round from the host's full call log.
        for (int i = 0; i < 200; ++i) {
            auto res = client.Get("/test/calls", httplib::Headers{{"X-Token", kToken}});
            std::vector<std::string> urls;
            // Parsing with exceptions off turns a malformed body into a discarded value, which is
            // no string and adds no URL, so the next round tries again.
            if (res && res->status == 200)
                for (const auto& call : nlohmann::json::parse(res->body, nullptr, false))
                    if (call.is_string() && call.get<std::string>().starts_with("opener.open_url "))
                        urls.push_back(call.get<std::string>().substr(16));
            // `seen` doubles as the index: with 1 earlier sign-in, the wait ends at two URLs and
            // urls[1] is the new one. A caller that passes too small a number gets an old URL back
            // at once.
            if (urls.size() > seen)
                return urls[seen];
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    // Runs the sign-in command while the fake browser finishes what it opens.
    testing::HostAnswer sign_in(const std::string& command, const nlohmann::json& args,
                                FakeBrowser& browser, std::size_t seen) {
        // The command answers only after the browser has come back, so it has to run on another
        // thread while this one looks for the URL. The reference captures hold because get() waits
        // for that thread before the function returns.
        auto answer = std::async(std::launch::async, [&] { return invoke(command, args); });
        const std::string url = opened_url(seen);
        EXPECT_FALSE(url.empty());
        if (!url.empty())
            browser.open(url);
        return answer.get();
    }

    // Members are destroyed in reverse order, so Dovecot goes before the cloud whose introspection
    // URL it was given.
    std::unique_ptr<fake::FakeCloudProcess> cloud;
    std::unique_ptr<test_mail::Dovecot> dovecot;
};

// One long run on a single host, where each step builds on the last. The final argument of sign_in
// counts the pages opened so far, 0, 1 and then 2, so a sign-in added in between shifts the later
// ones.
TEST_F(AccountsHost, GmailAndMicrosoftMailboxesAreAddedListedAndRemoved) {
    FakeBrowser google;
    const auto gmail = sign_in("add_gmail_account", nlohmann::json::object(), google, 0);
    ASSERT_EQ(gmail.status, 200) << gmail.body;
    const std::string gmail_address = gmail.json().get<std::string>();
    EXPECT_EQ(google.last_page().status, 200);

    FakeBrowser microsoft;
    // The leading space and the capitals are there on purpose: the account must come back trimmed
    // and in lower case.
    const auto ms =
        sign_in("add_microsoft_account", {{"email", " MS.User@example.com"}}, microsoft, 1);
    ASSERT_EQ(ms.status, 200) << ms.body;
    EXPECT_EQ(ms.json(), "ms.user@example.com");
    EXPECT_EQ(microsoft.last_page().status, 200);

    const auto listed = invoke("list_accounts").json();
    // Two entries, not three: the Gmail address fills the empty main account, and the Microsoft
    // mailbox becomes a1 and the active one.
    ASSERT_EQ(listed["accounts"].size(), 2u) << listed.dump();
    EXPECT_EQ(listed["active"], "a1");
    EXPECT_EQ(listed["accounts"][0]["email"], gmail_address);
    EXPECT_EQ(listed["accounts"][1]["microsoft"], true);
    const std::string accounts_file = testing::read_file(data() / "accounts.json");
    EXPECT_NE(accounts_file.find("ms.user@example.com"), std::string::npos);
    EXPECT_NE(accounts_file.find(gmail_address), std::string::npos);

    // No token the fake handed out lies in the data folder in the clear.
    for (const char* prefix : {"fake-google-refresh-", "ms-refresh-", "ms-access-", "test-token"})
        EXPECT_TRUE(files_containing(data(), prefix).empty()) << prefix;

    // A refused probe: the browser's last page is the failure page with the application's text.
    ASSERT_EQ(invoke("switch_account", {{"id", "main"}}).status, 200);
    httplib::Client control(cloud->url());
    // From here on the introspection endpoint is to report tokens as inactive, so the mail server
    // turns down a sign-in that the provider itself has granted.
    ASSERT_TRUE(control.Post("/control/oauth/inactive", "{}", "application/json"));
    FakeBrowser refused_browser;
    const auto refused =
        sign_in("add_microsoft_account", {{"email", "ms.user@example.com"}}, refused_browser, 2);
    EXPECT_NE(refused.status, 200);
    const testing::BrowserPage last = refused_browser.last_page();
    EXPECT_EQ(last.status, 400);
    EXPECT_NE(last.body.find("Microsoft nepriėmė prisijungimo"), std::string::npos);

    ASSERT_EQ(invoke("remove_account", {{"id", "a1"}}).status, 200);
    const auto after = invoke("list_accounts").json();
    // Two accounts less the removed one leave one, which also shows that the refused sign-in added
    // no entry of its own.
    ASSERT_EQ(after["accounts"].size(), 1u) << after.dump();
    EXPECT_FALSE(fs::exists(data() / "raziza-a1.sqlite3"));

    // Everything goes and the host restarts in place; the request gets no answer.
    httplib::Client host("127.0.0.1", port());
    host.set_read_timeout(30, 0);
    (void)host.Post("/invoke/delete_all_data", httplib::Headers{{"X-Token", kToken}}, "{}",
                    "application/json");
    const auto [line, status] = wait_exit();
    // rfind from position 0 can match only at the start of the line, so this is a prefix test.
    // Exit status 0 then tells a host that ended by itself from one that crashed.
    EXPECT_EQ(line.rfind("restarter.restart ", 0), 0u) << line;
    EXPECT_EQ(status, 0);
    // The iterator throws if the data folder itself is gone, so the folder has to outlive the
    // deletion of its databases.
    for (const auto& entry : fs::directory_iterator(data()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("raziza-")) << entry.path();
}

} // namespace
} // namespace brindlet
