// A sealed file whose key is gone everywhere it could be: set aside, so secrets can be written
// again. A key source that could not be asked keeps the file as it is.
#include "log/log.h"
#include "secrets/fake_key_source.h"
#include "secrets/secret_store.h"
#include "support/test_folder.h"

#include <gtest/gtest.h>

namespace brindlet::secrets {
namespace {

using Switches = FakeKeySource::Switches;
using testing::read_file;
using testing::TestFolder;
namespace fs = std::filesystem;

// Lookup order is the order of the list. The fake keys live in the shared Switches, so a new
// Protector over the same Switches finds the same key, while one over new Switches starts with
// none.
std::shared_ptr<Protector> protector_over(const std::vector<std::shared_ptr<Switches>>& all) {
    std::vector<std::unique_ptr<KeySource>> sources;
    for (const auto& s : all)
        sources.push_back(std::make_unique<FakeKeySource>(s));
    return std::make_shared<Protector>(std::move(sources));
}

// Matches on the prefix alone, because the rest of the name is chosen when the file is moved.
std::vector<fs::path> set_aside(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("secrets.json.bad-"))
            out.push_back(e.path());
    return out;
}

TEST(KeyLoss, NoKeyInAnyReachedSourceMeansTheSealedFileIsCorrupt) {
    auto old_key = std::make_shared<Switches>();
    // may_create lets this first call put a new key into old_key; the later protectors are not
    // given that source.
    std::string sealed = *protector_over({old_key})->protect("secret", {.may_create = true});

    auto first = std::make_shared<Switches>(), second = std::make_shared<Switches>();
    // Both sources answer and neither has a key, so there is nowhere left to look and the data
    // counts as lost.
    EXPECT_EQ(std::get<UnprotectError>(protector_over({first, second})->unprotect(sealed)),
              UnprotectError::bad_data);
    // One source that does not answer is enough to change the verdict, although the other one
    // still reports no key.
    first->unreachable = true; // a locked keyring may hold the key
    EXPECT_EQ(std::get<UnprotectError>(protector_over({first, second})->unprotect(sealed)),
              UnprotectError::key_unavailable);
}

TEST(KeyLoss, TheOrphanedFileIsSetAsideAndWritesWorkAgain) {
    TestFolder dir;
    // Sends the log into the test folder, where it is read back as brindlet.log at the end.
    applog::set_log_file(dir.path());
    const fs::path path = dir / "secrets.json";
    auto lost = std::make_shared<Switches>();
    SecretStore before([&path] { return &path; }, protector_over({lost}));
    ASSERT_TRUE(before.set_secret("anthropic_api_key", "sk-old").ok());
    ASSERT_TRUE(before.set_secret("imap_password:a1", "pw-old").ok());
    const std::string sealed = read_file(path);

    // The key is gone: another machine, or a removed key file.
    auto fresh = std::make_shared<Switches>();
    // Same file, but a source that is reachable and empty. An unreachable one would make the write
    // below fail instead of starting afresh.
    SecretStore after([&path] { return &path; }, protector_over({fresh}));
    EXPECT_FALSE(after.get_secret("anthropic_api_key").has_value());
    // The old map cannot be opened, so the new file starts without its entries; that is why the
    // imap password is missing below.
    ASSERT_TRUE(after.set_secret("anthropic_api_key", "sk-new").ok());
    EXPECT_TRUE(fresh->key.has_value()) << "a new key was made";
    EXPECT_EQ(after.get_secret("anthropic_api_key"), "sk-new");
    EXPECT_FALSE(after.get_secret("imap_password:a1").has_value());
    const auto aside = set_aside(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    // The moved file keeps its exact sealed bytes, so it could still be opened if the old key came
    // back.
    EXPECT_EQ(read_file(aside[0]), sealed);

    after.delete_secret("anthropic_api_key");
    EXPECT_FALSE(after.get_secret("anthropic_api_key").has_value());
    const std::string log = read_file(dir / "brindlet.log");
    EXPECT_NE(log.find("[ERROR] Sugadintas raktų failas perkeltas į secrets.json.bad-"),
              std::string::npos)
        << log;
    // The log may name the move, but no secret value, old or new, may appear in it.
    for (const char* secret : {"sk-old", "pw-old", "sk-new"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace brindlet::secrets
