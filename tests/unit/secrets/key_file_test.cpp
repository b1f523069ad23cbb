// The key file: made through a synced sibling so a crash never leaves a short key, and a short
// one an older version left behind is cleared at start-up (kept aside when a sealed file may
// need it), so secrets can be saved again.
#include "secrets/fake_key_source.h"
#include "secrets/key_file.h"
#include "secrets/secret_store.h"
#include "support/test_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brindlet::secrets {
namespace {

using testing::read_file;
using testing::TestFolder;
using testing::write_file;
namespace fs = std::filesystem;

// Fills all 32 bytes with one value, so keys built from different fills are unequal and the
// expected file content is easy to spell out.
SecretKey some_key(unsigned char fill) {
    SecretKey key{};
    key.fill(fill);
    return key;
}

// Sorted because directory_iterator promises no order. Every entry is listed, so comparing with a
// one-name vector also proves that no temporary sibling was left behind.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(KeyFile, IsMadeWholeThroughASiblingAndNeverReplaced) {
    TestFolder dir;
    const fs::path path = dir / "cfg/secrets.key";
    fs::create_directories(path.parent_path());
    // A leftover sibling must neither block create() nor end up in the key: the bytes checked
    // below are 32 times 0x05, with nothing of "stale" in them.
    write_file(dir / "cfg/secrets.key.tmp", "stale"); // a crash of an earlier attempt
    KeyFileSource source(path);
    ASSERT_TRUE(source.create(some_key(5)).ok());
    EXPECT_EQ(names_in(dir / "cfg"), std::vector<std::string>{"secrets.key"});
    EXPECT_EQ(read_file(path), std::string(32, '\x05'));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // st_mode also carries the file type bits, so the mask keeps just the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The refused call uses another fill, so a replaced key would show up as 6 in the find() that
    // follows.
    EXPECT_FALSE(source.create(some_key(6)).ok());
    EXPECT_EQ(source.find()->value(), some_key(5));
    EXPECT_EQ(names_in(dir / "cfg"), std::vector<std::string>{"secrets.key"});
}

class ShortKeyFile : public ::testing::Test {
protected:
    // Each call builds a new Protector with nothing cached, so a store made from it has to go to
    // the key file. key_path is read at the call, which lets a test redirect it first.
    std::shared_ptr<Protector> key_file_protector() {
        std::vector<std::unique_ptr<KeySource>> sources;
        sources.push_back(std::make_unique<KeyFileSource>(key_path));
        return std::make_shared<Protector>(std::move(sources));
    }
    // The store is given a getter that points into the fixture, so it must not outlive the
    // fixture.
    SecretStore store(std::shared_ptr<Protector> protector) {
        return SecretStore([this] { return &secrets_path; }, std::move(protector));
    }

    // Must stay above the two paths: members are initialised in declaration order and both paths
    // are built from it.
    TestFolder dir;
    fs::path key_path = dir / "secrets.key";
    fs::path secrets_path = dir / "secrets.json";
};

struct ShortCase {
    const char* name;
    const char* secrets_file; // nullptr: none; "sealed": sealed under a key that is gone
    bool kept_aside;
};

TEST_F(ShortKeyFile, IsClearedAtStartSoSecretsCanBeSavedAgain) {
    const ShortCase cases[] = {
        {"no secrets file", nullptr, false},
        {"a plain secrets file", R"({"k":"plain"})", false},
        {"a sealed file it may have sealed", "sealed", true},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder. Without emptying it, a set-aside key or a whole key from the
        // previous round would decide the result of the next one.
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove(e.path());
        // "sealed" is a marker, not file content. The file is really sealed through a fake source
        // whose key lives in `gone`, and that key disappears at the end of this block.
        if (c.secrets_file && std::string_view(c.secrets_file) == "sealed") {
            auto gone = std::make_shared<FakeKeySource::Switches>();
            std::vector<std::unique_ptr<KeySource>> sources;
            sources.push_back(std::make_unique<FakeKeySource>(gone));
            ASSERT_TRUE(store(std::make_shared<Protector>(std::move(sources)))
                            .set_secret("k", "sealed")
                            .ok());
        } else if (c.secrets_file) {
            write_file(secrets_path, c.secrets_file);
        }
        // Seven bytes where a whole key has 32. It is written after the secrets file, so the
        // sealed case cannot have been sealed under it.
        write_file(key_path, std::string(7, 'k')); // a crash while an older version wrote it

        SecretStore restarted = store(key_file_protector());
        restarted.repair_key();
        bool aside = false;
        for (const std::string& name : names_in(dir.path()))
            aside = aside || name.starts_with("secrets.key.bad-");
        EXPECT_EQ(aside, c.kept_aside);
        // A short key file fails to load, and create() does not replace an existing file, so this
        // write depends on repair_key() having moved or removed it.
        ASSERT_TRUE(restarted.set_secret("new", "v").ok());
        EXPECT_EQ(read_file(key_path).size(), 32u) << "a whole new key";
        // A second store with its own Protector has to read the key from disk, which shows that
        // the new key file matches the sealed data and not just a key held in memory.
        EXPECT_EQ(store(key_file_protector()).get_secret("new"), "v");
    }
}

TEST_F(ShortKeyFile, AWholeKeyIsLeftAlone) {
    // The first write creates the key file, since the folder starts empty.
    ASSERT_TRUE(store(key_file_protector()).set_secret("k", "v").ok());
    const std::string key = read_file(key_path);
    SecretStore restarted = store(key_file_protector());
    restarted.repair_key();
    EXPECT_EQ(read_file(key_path), key);
    EXPECT_EQ(restarted.get_secret("k"), "v");
}

// What failed is named; no mechanism of another system is.
TEST_F(ShortKeyFile, AKeyThatCannotBeMadeSaysWhy) {
    write_file(dir / "not-a-folder", "x");
    // The parent is a regular file, so no folder or key can be made below it. The path has to
    // change before key_file_protector() is called, because the source is built from it there.
    key_path = dir / "not-a-folder/secrets.key";
    const std::string error = store(key_file_protector()).set_secret("k", "v").error();
    EXPECT_TRUE(error.starts_with("Nepavyko užšifruoti raktų (rakto failas ")) << error;
    EXPECT_EQ(error.find("Windows"), std::string::npos) << error;
}

} // namespace
} // namespace brindlet::secrets
