/*
 * Takes ReleaseUpdater from a manifest on a fake cloud server to a replaced program file.
 * release() publishes a package with its signed manifest, updater() builds the object under test,
 * and install() runs the check and then the download. The target file plays the installed program,
 * and after a failure untouched() shows that it and its folder are as before. The tests also pin
 * the error wording, because the commands tell a bad signature and a missing package from other
 * failures by the words "signature" and "platforms".
 */
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/release.h"
#include "fake_cloud/reply.h"
#include "support/release_signer.h"
#include "support/test_folder.h"
#include "update/release_updater.h"
#include "util/base64.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brindlet::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Serves as both the running platform and the one in published manifests, so an offer fits unless
// a test changes one of them.
constexpr const char* kPlatform = "linux-x86_64";

class ReleaseUpdaterTest : public ::testing::Test {
protected:
    ReleaseUpdaterTest() {
        // 0751 is an unusual mode, so a file created with a common default such as 0644 or 0755
        // would be noticed. It is set with chmod, which the umask does not affect.
        testing::write_file(target, "the old program");
        ::chmod(target.c_str(), 0751);
    }

    // Each call builds a new updater, so nothing carries over between rounds of a loop. The final
    // true allows plain HTTP to loopback, which the fake server needs, and the callback only notes
    // the restart instead of ending the process.
    ReleaseUpdater updater(std::string running = "1.2.0") {
        ReleaseConfig config{cloud.url() + "/latest.json", key.public_file_base64(),
                             std::move(running), kPlatform, true};
        return ReleaseUpdater(config, client, std::make_shared<platform::FileInstaller>(target),
                              [this] { restarts.push_back("restart"); });
    }

    // Publishes `bytes` as package "p" and a manifest naming it with `size`, signed with
    // `comment` (by default the one the release needs).
    void release(const std::string& version, const std::string& bytes,
                 std::optional<std::uint64_t> size = {}, std::optional<std::string> comment = {},
                 std::optional<std::string> signed_bytes = {}) {
        // The package goes up first, as the manifest names its URL. When `signed_bytes` is given,
        // the signature is made over those while `bytes` is still what gets served.
        cloud.share<fake::ReleaseShare>().publish("p", bytes);
        cloud.share<fake::ReleaseShare>().set_manifest(fake::json_reply(
            testing::release_manifest(key, version, kPlatform, fake::package_url(cloud, "p"), bytes,
                                      signed_bytes, size, comment)));
    }

    // The download needs the offer from check(). Without one the helper records a failure and
    // returns an error, so an empty offer is not dereferenced and the caller's loop can go on.
    Status install(ReleaseUpdater& u) {
        auto offered = u.check();
        EXPECT_TRUE(offered.ok() && offered->has_value());
        if (!offered.ok() || !offered->has_value())
            return fail("no offer");
        return u.download_and_install(**offered);
    }

    bool untouched() const {
        // One directory entry means just the target; a temporary file left beside it would make
        // two.
        return testing::read_file(target) == "the old program" &&
               std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()) == 1;
    }

    testing::TestFolder scratch{testing::FolderEnv::pointed};
    testing::TestFolder folder;
    // Built from `folder`, so it has to be declared after it.
    fs::path target = folder / "brindlet";
    fake::FakeCloud cloud;
    http::Client client;
    testing::ReleaseKey key;
    std::vector<std::string> restarts;
    // 100,015 bytes, ending in text that the old program does not contain.
    const std::string package = std::string(100'000, 'n') + "the new program";
};

TEST_F(ReleaseUpdaterTest, InstallsAVerifiedNewerReleaseWithTheOldMode) {
    release("1.3.0", package);
    auto u = updater();
    auto offered = u.check();
    ASSERT_TRUE(offered.ok()) << offered.error();
    ASSERT_TRUE(offered->has_value());
    EXPECT_EQ((*offered)->version, "1.3.0");
    EXPECT_EQ((*offered)->notes, "## 1.3.0\n- new");
    ASSERT_TRUE(u.download_and_install(**offered).ok());
    EXPECT_EQ(testing::read_file(target), package);
    // The mask 07777 drops the file type and keeps the permission and special bits, so the new
    // file must have exactly the 0751 of the one it replaced.
    struct stat installed {};
    ASSERT_EQ(::stat(target.c_str(), &installed), 0);
    EXPECT_EQ(installed.st_mode & 07777, 0751u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(ReleaseUpdaterTest, OffersNothingThatIsNotNewerAndNamesPlatformsWhenThePackageIsMissing) {
    // Equal, older and shortened versions all end in a successful check without an offer, not in
    // an error.
    for (const char* version : {"1.2.0", "1.1.9", "1.2"}) {
        release(version, package);
        auto offered = updater().check();
        ASSERT_TRUE(offered.ok()) << version;
        EXPECT_FALSE(offered->has_value()) << version;
    }
    // 9.0.0 is newer than the running version, so the missing package for this platform is the one
    // reason left to fail.
    cloud.share<fake::ReleaseShare>().set_manifest(fake::json_reply(
        {{"version", "9.0.0"},
         {"platforms",
          {{"linux-riscv", {{"url", "https://x"}, {"signature", ""}, {"size", 1}}}}}}));
    // The error has to contain "platforms", the word by which check_update turns it into "no
    // update" even when the check is forced.
    auto missing = updater().check();
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("platforms"), std::string::npos);

    // Neither a broken manifest nor a server failure may look like a missing package.
    for (const fake::Reply& reply : {fake::json_reply({{"version", 3}, {"platforms", 1}}),
                                     fake::Reply{500, "{}"}, fake::Reply{200, "not json"}}) {
        cloud.share<fake::ReleaseShare>().set_manifest(reply);
        auto failed = updater().check();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().find("platforms"), std::string::npos) << failed.error();
        // check_update puts this text into the message the user sees, so the server's address must
        // stay out of it.
        EXPECT_EQ(failed.error().find("127.0.0.1"), std::string::npos) << failed.error();
    }
}

TEST_F(ReleaseUpdaterTest, ASignatureThatDoesNotMatchInstallsNothing) {
    std::string flipped = package;
    // The length stays the same, so the size check passes and the signature has to catch the
    // difference.
    flipped[10] ^= 1;
    struct Case {
        const char* name;
        std::optional<std::string> comment;
        std::optional<std::string> signed_bytes;
    };
    // The last three cases serve the right bytes, signed by the right key. Just the trusted
    // comment disagrees with the manifest, so a genuine signature made for 1.2.9 or for another
    // platform cannot be used for this 1.3.0 release.
    for (const Case& c :
         {Case{"flipped byte", {}, flipped},
          Case{"another version in the comment",
               std::string("version:1.2.9 platform:linux-x86_64"),
               {}},
          Case{"another platform", std::string("version:1.3.0 platform:linux-aarch64"), {}},
          Case{"no version", std::string("platform:linux-x86_64"), {}}}) {
        release("1.3.0", package, {}, c.comment, c.signed_bytes);
        auto u = updater();
        Status installed = install(u);
        ASSERT_FALSE(installed.ok()) << c.name;
        EXPECT_NE(installed.error().find("signature"), std::string::npos) << c.name;
        EXPECT_TRUE(untouched()) << c.name;
    }
}

TEST_F(ReleaseUpdaterTest, AWrongSizeOrACutBodyFailsWithoutSayingSignature) {
    struct Case {
        const char* name;
        std::uint64_t size;
        std::optional<std::size_t> cut;
    };
    // The package has 100,015 bytes. The first two cases announce 100,014 and 100,016, and the
    // third announces the right size but sends 50,007 bytes. The last one exceeds the limit by one
    // byte on paper, while the served package stays small.
    for (const Case& c : {Case{"one byte short", package.size() - 1, {}},
                          Case{"one byte over", package.size() + 1, {}},
                          Case{"cut at half", package.size(), package.size() / 2},
                          Case{"over the cap", kMaxPackageBytes + 1, {}}}) {
        release("1.3.0", package, c.size);
        if (c.cut)
            cloud.script("GET /packages/{id}", 1,
                         fake::Reply{200, package, "application/octet-stream", {}, {}, c.cut});
        // Called after the set-up and before the install, so the list below holds just what this
        // install asked for.
        cloud.clear_requests();
        auto u = updater();
        Status installed = install(u);
        ASSERT_FALSE(installed.ok()) << c.name;
        // A broken transfer must not be shown to the user as a forged package, so the word has to
        // be absent here.
        EXPECT_EQ(installed.error().find("signature"), std::string::npos)
            << c.name << ": " << installed.error();
        EXPECT_TRUE(untouched()) << c.name;
        // The announced size alone is enough to refuse, so the package must not even be requested.
        if (c.size > kMaxPackageBytes) {
            EXPECT_TRUE(cloud.requests_of("GET /packages/{id}").empty()) << "asked for it anyway";
        }
    }
}

TEST_F(ReleaseUpdaterTest, AFailedDownloadOrAGoneFolderLeavesNoTemporary) {
    release("1.3.0", package);
    cloud.script("GET /packages/{id}", 1, fake::Reply{500, "down"});
    auto u = updater();
    Status failed = install(u);
    ASSERT_FALSE(failed.ok());
    // The kind tells an HTTP error reply apart from other failures.
    EXPECT_EQ(failed.failure().kind, ErrorKind::status);
    EXPECT_TRUE(untouched());

    // With the folder gone there is no place for a new file. The same updater must still find the
    // offer, then fail without blaming the signature.
    fs::remove_all(folder.path());
    Status gone = install(u);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().find("signature"), std::string::npos);
}

TEST_F(ReleaseUpdaterTest, ObtainingFailsOnAnEmptyEndpointOrABadKey) {
    const std::string endpoint = cloud.url() + "/latest.json";
    // Each row spoils one setting. The constructor accepts them all and the fault comes out of
    // check(). Just the start of the text is compared, as details may follow.
    const std::pair<ReleaseConfig, std::string> cases[] = {
        {{"", key.public_file_base64(), "1.0", kPlatform, true}, "no release server is configured"},
        {{endpoint, "", "1.0", kPlatform, true}, "no release key is configured"},
        {{endpoint, "not a key", "1.0", kPlatform, true}, "The signature is not valid"}};
    for (const auto& [config, text] : cases) {
        ReleaseUpdater u(config, client, std::make_shared<platform::FileInstaller>(target), [] {});
        auto checked = u.check();
        ASSERT_FALSE(checked.ok());
        EXPECT_TRUE(checked.error().starts_with(text)) << checked.error();
    }
    // The settings are judged before any traffic: even with a valid endpoint, a bad key must stop
    // the check without a request.
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(ReleaseUpdaterTest, PlainHttpIsRefusedOutsideTheLoopbackOverride) {
    release("1.3.0", package);
    // The same kind of loopback URL works in the other tests; the final false is what refuses it.
    // The running version 1.0 is older than the published 1.3.0, so a check that got through would
    // succeed with an offer.
    ReleaseUpdater u(
        {cloud.url() + "/latest.json", key.public_file_base64(), "1.0", kPlatform, false}, client,
        std::make_shared<platform::FileInstaller>(target), [] {});
    EXPECT_FALSE(u.check().ok());
    EXPECT_TRUE(cloud.requests().empty());
}

} // namespace
} // namespace brindlet::update
