/*
 * Runs the test host against a fake release server and checks what the update commands answer,
 * download, install and announce. The fixture signs manifests with a key whose public half the
 * host is given at start, so a test can publish good or deliberately mismatched releases. Outcomes
 * are read three ways: from the command's answer, from the host's list of recorded platform calls,
 * and from its event stream. A failed update shows up in the stream, not in the answer, so the
 * stream has to be open before the command is sent.
 */
#include "db/db.h"
#include "db/settings.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/release.h"
#include "fake_cloud/reply.h"
#include "support/launcher/test_host.h"
#include "support/release_signer.h"
#include "util/base64.h"

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace brindlet::testing {
namespace {

using nlohmann::json;
constexpr const char* kNewer = "99.0.0"; // above any version this build may carry
constexpr const char* kPlatform = "linux-x86_64";

// The host's event stream, read on a thread of its own from the moment it is connected.
class EventStream {
public:
    // Returns once the host has greeted the stream, so an event raised afterwards cannot be
    // missed. The thread is started in the body, when the mutex and the text it uses already
    // exist, although they are declared after it.
    explicit EventStream(int port) : client_("127.0.0.1", port) {
        client_.set_read_timeout(std::chrono::seconds(30));
        thread_ = std::thread([this] {
            client_.Get(std::string("/events?token=") + TestHost::kToken,
                        [this](const char* data, std::size_t size) {
                            std::lock_guard lock(mutex_);
                            text_.append(data, size);
                            changed_.notify_all();
                            // Returning false makes httplib end the request.
                            return !stop_;
                        });
        });
        wait_for(": connected");
    }
    // The flag ends a reader that is just receiving data, and stop() breaks the connection under
    // one that is waiting for it. Both come before the join, which would otherwise wait for the
    // read to time out.
    ~EventStream() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        client_.stop();
        thread_.join();
    }
    // The payload of the first event of that name (waiting for it), or null.
    json payload_of(const std::string& event) {
        // For "update-failed" this is {"event":"update-failed" with the closing quote, so a longer
        // event name does not match. It relies on the event being the first key and on there being
        // no spaces.
        const std::string marker = R"({"event":")" + event + "\"";
        if (!wait_for(marker))
            return nullptr;
        // The lock was released when wait_for returned, but text is only ever appended, so the
        // marker is still there. The object runs from its brace to the end of the line.
        std::lock_guard lock(mutex_);
        const auto start = text_.find(marker);
        return json::parse(text_.substr(start, text_.find('\n', start) - start))["payload"];
    }

private:
    // The text is tested before waiting, so something that arrived earlier counts at once. False
    // means 30 seconds passed without it.
    bool wait_for(const std::string& text) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return text_.find(text) != std::string::npos; });
    }

    httplib::Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool stop_ = false;
};

// Members are destroyed before base classes, so without TearDown the cloud would go while the
// host, run by the TestHost base, was still up.
class ReleaseHost : public ::testing::Test, protected TestHost {
protected:
    // Before the cloud goes: its server would wait out the host's kept-alive connections.
    void TearDown() override { stop(); }

    // The public key belongs to the same pair that release() signs with, so a manifest signed over
    // the real package verifies. The cloud lives in the test's process, so releases may be
    // published before or after this.
    void start_host(std::vector<std::string> extra = {}) {
        extra.push_back("BRINDLET_TEST_REMOTE_BASE=" + cloud.url());
        extra.push_back("BRINDLET_TEST_UPDATE_PUBKEY=" + key.public_file_base64());
        start({extra, {}});
    }

    // The real package is always what gets served; only the manifest varies. Other signed_bytes
    // make the signature disagree with the download, and a given size replaces the true one. Empty
    // signed_bytes mean signing the package itself.
    void release(const std::string& version, std::string signed_bytes = {},
                 std::optional<std::uint64_t> size = {}) {
        cloud.share<fake::ReleaseShare>().publish("p", package);
        cloud.share<fake::ReleaseShare>().set_manifest(fake::json_reply(release_manifest(
            key, version, kPlatform, fake::package_url(cloud, "p"), package,
            signed_bytes.empty() ? std::nullopt : std::optional(signed_bytes), size)));
    }

    std::vector<std::string> calls() {
        httplib::Client client("127.0.0.1", port());
        auto res = client.Get("/test/calls", httplib::Headers{{"X-Token", kToken}});
        return res ? json::parse(res->body).get<std::vector<std::string>>()
                   : std::vector<std::string>{};
    }
    // Matches by prefix because a recorded call may carry its arguments after the name, as in
    // "restarter.restart /...".
    long count(const std::string& prefix) {
        auto all = calls();
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& c) { return c.starts_with(prefix); });
    }

    fake::FakeCloud cloud;
    ReleaseKey key;
    // 16 + 5000 = 5016 bytes.
    const std::string package = "the new program " + std::string(5000, 'x');
};

TEST_F(ReleaseHost, AForcedCheckAnswersANewerReleaseAndNotifiesOnce) {
    release(kNewer);
    start_host();
    auto answer = invoke("check_update", {{"force", true}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json()["available"], kNewer);
    EXPECT_EQ(answer.json()["source_found"], false);
    EXPECT_EQ(answer.json()["notes"], std::string("## ") + kNewer + "\n- new");
    // The second check finds the same version again and succeeds, but must not add a second
    // notification.
    EXPECT_EQ(invoke("check_update", {{"force", true}}).status, 200);
    EXPECT_EQ(count("notifications.show"), 1);
}

TEST_F(ReleaseHost, AVerifiedUpdateInstallsAndRestartsTheHost) {
    release(kNewer);
    start_host();
    auto answer = invoke("run_update");
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The restarter is a recording one: the host prints the call and exits with 0. The line has to
    // name an absolute path to the host's own program.
    const auto [line, status] = wait_exit();
    EXPECT_EQ(status, 0);
    EXPECT_THAT(line, ::testing::StartsWith("restarter.restart /"));
    EXPECT_THAT(line, ::testing::HasSubstr("testhost"));
    EXPECT_EQ(cloud.requests_of("GET /packages/{id}").size(), 1u);
}

TEST_F(ReleaseHost, AnUpdateThatFailsItsChecksArrivesAsUpdateFailedWithoutAnInstall) {
    std::string flipped = package;
    // Turns the space after "the" into "!". The length stays 5016, so the size still fits and only
    // the signature can give the change away.
    flipped[3] ^= 1;
    start_host();
    // Each prepare runs right before its own update and replaces the manifest of the case before.
    // They share one running host, which must also be up for the case that asks it for its current
    // version.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string text;
    };
    const std::vector<Case> cases{
        {"flipped byte", [&] { release(kNewer, flipped); }, "(parašas nesutampa)"},
        {"size one off", [&] { release(kNewer, {}, package.size() + 1); },
         "Nepavyko įdiegti atnaujinimo: "},
        {"cut body",
         [&] {
             release(kNewer);
             cloud.script(
                 "GET /packages/{id}", 1,
                 fake::Reply{200, package, "application/octet-stream", {}, {}, package.size() / 2});
         },
         "Nepavyko įdiegti atnaujinimo: "},
        {"the build's own version",
         [&] { release(invoke("check_update", json::object()).json()["current"]); },
         "Naujesnės versijos nėra"},
        {"server down",
         [&] {
             cloud.share<fake::ReleaseShare>().set_manifest({500, "{}"});
         },
         "Nepavyko patikrinti atnaujinimo: "},
    };
    for (const Case& c : cases) {
        c.prepare();
        // A fresh stream for each case starts with empty text; payload_of returns the first match,
        // so a shared stream would give back the first case's failure every time.
        EventStream events(port());
        auto answer = invoke("run_update");
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.body;
        // The command itself succeeds with null even though the update fails; the reason comes
        // only as the event.
        EXPECT_EQ(answer.body, "null");
        const json failed = events.payload_of("update-failed");
        ASSERT_TRUE(failed.is_string()) << c.name;
        EXPECT_THAT(failed.get<std::string>(), ::testing::HasSubstr(c.text)) << c.name;
        // The text is shown to the user, so it must not carry the server's address.
        EXPECT_EQ(failed.get<std::string>().find("127.0.0.1"), std::string::npos) << c.name;
    }
    // Checked once after the loop, so it covers all the cases.
    EXPECT_EQ(count("installer.replace"), 0);
    EXPECT_EQ(count("restarter.restart"), 0);
}

TEST_F(ReleaseHost, AGuessedHomeFolderIsNotUsedButAConfiguredOneAnswers) {
    release(kNewer);
    const auto folder = root / "home/Documents/vorlen-ai";
    std::filesystem::create_directories(folder);
    write_file(folder / "package.json", R"({"version":"1.0.0"})");
    start_host();
    EXPECT_EQ(invoke("check_update", {{"force", true}}).json()["source_found"], false);
    // The cloud outlives both host runs and its count adds up. One request here shows the guessed
    // folder was passed over for the release server; still one at the end shows the configured
    // folder answered without it.
    EXPECT_EQ(cloud.requests_of("GET /latest.json").size(), 1u);
    stop();

    // No command writes source_dir; the user's choice is a row of the main database.
    {
        // The host is stopped while its database is edited, and the block closes this handle
        // before the next start.
        auto main = db::open_db(data() / "vorlen.sqlite3");
        ASSERT_TRUE(main.ok());
        ASSERT_TRUE(db::db_set_setting(**main, "source_dir", folder.string()).ok());
    }
    start_host();
    auto configured = invoke("check_update", {{"force", true}});
    EXPECT_EQ(configured.json()["source_found"], true);
    EXPECT_EQ(configured.json()["source_dir"], folder.string());
    EXPECT_EQ(cloud.requests_of("GET /latest.json").size(), 1u);
}

TEST_F(ReleaseHost, TheUpdateLogOpensWithTheOpener) {
    start_host();
    ASSERT_EQ(invoke("open_update_log").status, 200);
    EXPECT_EQ(count("opener.open_path"), 1);
    // The recorded call ends with the path it was given, so the file name can be checked at its
    // end.
    auto all = calls();
    const auto opened = std::find_if(all.begin(), all.end(), [](const std::string& c) {
        return c.starts_with("opener.open_path");
    });
    ASSERT_NE(opened, all.end());
    EXPECT_THAT(*opened, ::testing::EndsWith("/Brindlet-atnaujinimas.log"));
}

} // namespace
} // namespace brindlet::testing
