// Downloaded dictionaries: German fetched once and kept, refused bodies leave no file.
#include "fake_cloud/dictionaries.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/reply.h"
#include "spell/spell.h"
#include "state/app_state.h"
#include "support/test_folder.h"
#include "util/http.h"

#include <gtest/gtest.h>
#include <thread>

namespace brindlet::spell {
namespace {

namespace fs = std::filesystem;

// The folder and the dictionary path set in SetUpTestSuite are shared by the whole suite, while
// each test gets its own cloud and client, so request counts start afresh but files on disk would
// carry over without SetUp.
class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TestFolder(testing::FolderEnv::pointed);
        state::dictionary_dir_slot().set(folder_->path() / "dict");
    }
    static void TearDownTestSuite() { delete folder_; }
    void SetUp() override {
        std::error_code ec;
        // This removes the directory itself, not just its contents, so a download has to create it
        // again. A directory that is already absent is no error here.
        fs::remove_all(dict(), ec);
    }
    static fs::path dict() { return folder_->path() / "dict"; }
    std::size_t requests() const { return cloud.requests_of(fake::kDictionaryRoute).size(); }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        // With an error code the iterator for a missing directory equals the end iterator, so the
        // list comes back empty instead of throwing.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dict(), ec))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static testing::TestFolder* folder_;
    fake::FakeCloud cloud;
    http::Client client;
};

testing::TestFolder* DownloadTest::folder_ = nullptr;

TEST_F(DownloadTest, GermanOnceThenKept) {
    // Five entries lead to three requests: " DE " and "de" count as one language, "no" is asked
    // for as nb, and "xx" and "deu" cause no request.
    spell_set_langs(client, cloud.url(), {" DE ", "de", "no", "xx", "deu"});
    EXPECT_EQ(files(), (std::vector<std::string>{"de.aff", "de.dic"}));
    EXPECT_EQ(requests(), 3u) << "de's two files, then nb's refused .aff";
    auto result = spell_check_words({"Haus", "Häuser"});
    EXPECT_EQ(result.lang, "de");
    EXPECT_TRUE(result.bad.empty());
    spell_set_langs(client, cloud.url(), {"de"});
    EXPECT_EQ(requests(), 3u) << "files present are never fetched again";
}

TEST_F(DownloadTest, RefusedBodiesLeaveNoFile) {
    cloud.script(fake::kDictionaryRoute, 1, fake::Reply{200, "<html>CDN error</html>", "text/html"},
                 "dictionary-fr@3.0.0");
    // Neither the status, the content type nor the first characters give this page away, so the
    // check has to look past leading blanks in the body.
    cloud.script(fake::kDictionaryRoute, 1, fake::Reply{200, "  <!doctype html>", "text/plain"},
                 "dictionary-es@4.0.0");
    // pl is ISO8859-2; sv is a 404.
    spell_set_langs(client, cloud.url(), {"fr", "es", "pl", "sv"});
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(spell_check_words({"namas"}).lang, "lt") << "nothing loaded: the defaults apply";
}

TEST_F(DownloadTest, TwoDownloadsOfOneLanguageAtOnce) {
    // Both threads share one client and one cloud. Two requests in total mean that one call
    // fetched the pair and the other fetched nothing.
    std::thread other([&] { spell_set_langs(client, cloud.url(), {"de"}); });
    spell_set_langs(client, cloud.url(), {"de"});
    other.join();
    EXPECT_EQ(files(), (std::vector<std::string>{"de.aff", "de.dic"}));
    EXPECT_EQ(requests(), 2u);
}

TEST_F(DownloadTest, StalledDownloadLeavesNoFileAndIsTriedAgain) {
    using std::chrono::milliseconds;
    // Gives up a body that sends nothing for a second.
    http::Client impatient(http::Timeouts{milliseconds(5000), std::chrono::seconds(1)});
    fake::Reply stalled{200, "", "text/plain"};
    // Headers at once, then no byte of the body for longer than the client waits.
    stalled.pieces = {{milliseconds(4000), "SET UTF-8\n"}};
    cloud.script(fake::kDictionaryRoute, 1, stalled, "dictionary-de@3.0.0");
    spell_set_langs(impatient, cloud.url(), {"de"});
    EXPECT_TRUE(files().empty());
    // The stalled reply was scripted for one request, so this call gets the ordinary files. It
    // also shows that a failed attempt does not block a later one.
    spell_set_langs(client, cloud.url(), {"de"});
    EXPECT_EQ(files(), (std::vector<std::string>{"de.aff", "de.dic"}));
}

} // namespace
} // namespace brindlet::spell
