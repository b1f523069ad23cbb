// German spelling as a user would turn it on: through the test host, its dictionary fetched
// from the dictionaries share of fake_cloud_main and kept in the data folder.
#include "fake_cloud/dictionaries.h"
#include "fake_cloud_process.h"
#include "support/launcher/test_host.h"
#include "util/test_env.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>

namespace brindlet {
namespace {

namespace fs = std::filesystem;

// The cloud runs as a separate process here, so the tests count requests and script replies
// through its /control routes instead of calling it directly.
class SpellHost : public ::testing::Test, protected testing::TestHost {
protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp does not keep gtest from calling TearDown, so
        // stop() also runs when the host was never started.
        if (!test_env::enabled())
            GTEST_SKIP() << "this build never reads the remote base switch";
        cloud = std::make_unique<fake::FakeCloudProcess>(std::getenv("FAKE_CLOUD_MAIN"));
        ASSERT_FALSE(cloud->url().empty());
        // The cloud has to be running before the host, because its address is handed over in the
        // host's environment.
        start({{"BRINDLET_TEST_REMOTE_BASE=" + cloud->url()}, {}});
    }
    void TearDown() override { stop(); }

    std::size_t dictionary_requests() {
        httplib::Client control(cloud->url());
        auto res = control.Get("/control/requests", {{"route", fake::kDictionaryRoute}},
                               httplib::Headers{});
        // A fatal assertion cannot be used in a function that returns a value, so a failed request
        // is recorded here and then counted as 0.
        EXPECT_TRUE(res && res->status == 200);
        if (!res)
            return 0;
        return nlohmann::json::parse(res->body, nullptr, false)
            .value("requests", nlohmann::json::array())
            .size();
    }
    void script(const std::string& package, const nlohmann::json& reply) {
        httplib::Client control(cloud->url());
        // A count of -1 keeps the reply in force for repeated requests, and the id limits it to
        // one package, so the other dictionaries still answer normally.
        const nlohmann::json body = {
            {"route", fake::kDictionaryRoute}, {"times", -1}, {"id", package}, {"reply", reply}};
        auto res = control.Post("/control/script", body.dump(), "application/json");
        ASSERT_TRUE(res && res->status == 200);
    }
    std::vector<std::string> dict_files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data() / "dict", ec))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A failed ASSERT leaves only this helper, not the test that called it. Success is status 200
    // with a JSON null as the body.
    void set_langs(const std::vector<std::string>& langs) {
        auto answer = invoke("spell_set_langs", {{"langs", langs}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json(), nullptr) << answer.body;
    }
    nlohmann::json check(const std::vector<std::string>& words) {
        auto answer = invoke("spell_check", {{"words", words}});
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json();
    }

    // As a member it is destroyed after TearDown has stopped the host, so the cloud outlives the
    // host that talks to it.
    std::unique_ptr<fake::FakeCloudProcess> cloud;
};

// Only the last word is misspelt. "Straße" and "Häuser" carry non-ASCII letters, so they also
// check that the words and the dictionary agree on the encoding.
const std::vector<std::string> kGerman = {"Bahnhof", "Straße", "Häuser", "Bahnhoff"};

TEST_F(SpellHost, GermanIsFetchedOnceKeptAndChecks) {
    EXPECT_NE(check(kGerman)["lang"], "de") << "lt and en until German is chosen";
    EXPECT_TRUE(dict_files().empty());

    set_langs({"de"});
    EXPECT_EQ(dict_files(), (std::vector<std::string>{"de.aff", "de.dic"}));
    EXPECT_EQ(dictionary_requests(), 2u);
    EXPECT_EQ(check(kGerman), (nlohmann::json{{"lang", "de"}, {"bad", {"Bahnhoff"}}}));

    set_langs({"de"});
    EXPECT_EQ(dictionary_requests(), 2u) << "kept files are never fetched again";
}

TEST_F(SpellHost, FailedDownloadsLeaveTheOtherLanguagesWorking) {
    set_langs({"de"});
    // fr answers an error page, es is a 404 and pl is not UTF-8.
    script("dictionary-fr@3.0.0",
           {{"status", 200}, {"body", "<html>CDN error</html>"}, {"content_type", "text/html"}});
    // The three that fail come before "de", so a failure must be skipped over and must not end the
    // loop. German is already on disk from the call above.
    set_langs({"fr", "es", "pl", "de"});
    EXPECT_EQ(dict_files(), (std::vector<std::string>{"de.aff", "de.dic"}))
        << "no file, finished or partial, of a refused download";
    EXPECT_EQ(check(kGerman), (nlohmann::json{{"lang", "de"}, {"bad", {"Bahnhoff"}}}));
    auto lithuanian = check({"ąžuolas", "namas"});
    // Both words are correct Lithuanian, so two bad words prove that lt is no longer consulted
    // once German is the choice.
    EXPECT_EQ(lithuanian["bad"].size(), 2u) << "only German is chosen: " << lithuanian;

    // The next choice that can be met replaces the list; the built-in lt comes back at once.
    set_langs({"pl", "lt"});
    EXPECT_EQ(check({"ąžuolas", "namas"}),
              (nlohmann::json{{"lang", "lt"}, {"bad", nlohmann::json::array()}}));
}

} // namespace
} // namespace brindlet
