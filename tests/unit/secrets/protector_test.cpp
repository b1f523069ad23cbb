/*
 * Checks how a Protector picks a key among ordered sources, and how the key file source stores
 * one. The Protector tests put keys and failures into shared switches, then seal or open data
 * through a newly built Protector, so that only the switches carry state from one step to the
 * next. What matters throughout is the difference between a source that answers "no key" and one
 * that cannot answer, since the first makes data bad and the second only unavailable. The key file
 * tests use real files and check permissions, refusals and location.
 */
#include "secrets/fake_key_source.h"
#include "secrets/key_file.h"
#include "secrets/protector.h"
#include "support/test_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brindlet::secrets {
namespace {

using Switches = FakeKeySource::Switches;
namespace fs = std::filesystem;

// Two fake sources in a fixed order, both reachable and empty at first. Each protector() call
// returns a new instance without a cached key that still sees the current switches.
struct Pair {
    std::shared_ptr<Switches> first = std::make_shared<Switches>();
    std::shared_ptr<Switches> second = std::make_shared<Switches>();

    std::unique_ptr<Protector> protector() const {
        std::vector<std::unique_ptr<KeySource>> sources;
        sources.push_back(std::make_unique<FakeKeySource>(first));
        sources.push_back(std::make_unique<FakeKeySource>(second));
        return std::make_unique<Protector>(std::move(sources));
    }
};

SecretKey some_key(unsigned char fill) {
    SecretKey k{};
    k.fill(fill);
    return k;
}

TEST(Protector, MakesAKeyOnlyWhenAllowedAndIntoTheFirstReachableSource) {
    Pair p;
    EXPECT_FALSE(p.protector()->protect("x", {.may_create = false}).ok());
    // A refused call must leave no key behind in either source.
    EXPECT_FALSE(p.first->key || p.second->key);

    ASSERT_TRUE(p.protector()->protect("x", {.may_create = true}).ok());
    EXPECT_TRUE(p.first->key.has_value());
    EXPECT_FALSE(p.second->key.has_value());

    Pair q;
    q.first->unreachable = true;
    ASSERT_TRUE(q.protector()->protect("x", {.may_create = true}).ok());
    EXPECT_TRUE(q.second->key.has_value()) << "no Secret Service: the key file takes it";

    Pair r;
    // This source can be asked but fails to store a key. The Protector then moves on to the next
    // source, just as it does for an unreachable one.
    r.first->create_fails = true; // an unanswered prompt
    ASSERT_TRUE(r.protector()->protect("x", {.may_create = true}).ok());
    EXPECT_TRUE(r.second->key.has_value());
}

TEST(Protector, OpensWithWhicheverSourceHoldsTheKey) {
    Pair p;
    p.second->key = some_key(7);
    auto sealed = p.protector()->protect("secret", {});
    ASSERT_TRUE(sealed.ok());
    // Opening has to try fill 1, fail, and go on to fill 7 in the second source. Stopping at the
    // first key found would report an error here.
    p.first->key = some_key(1); // a different key now comes first
    EXPECT_EQ(std::get<std::string>(p.protector()->unprotect(*sealed)), "secret");
}

TEST(Protector, TellsAMissingKeyFromDamage) {
    Pair p;
    p.first->key = some_key(3);
    auto sealed = *p.protector()->protect("secret", {});

    Pair other;
    other.first->key = some_key(4);
    // The key with fill 4 does not open the data and the second source answers that it has none,
    // so every place has been checked.
    EXPECT_EQ(std::get<UnprotectError>(other.protector()->unprotect(sealed)),
              UnprotectError::bad_data);
    other.second->unreachable = true;
    EXPECT_EQ(std::get<UnprotectError>(other.protector()->unprotect(sealed)),
              UnprotectError::key_unavailable)
        << "a source not looked at may hold the right key";

    Pair none; // every source answered, and none holds a key
    EXPECT_EQ(std::get<UnprotectError>(none.protector()->unprotect(sealed)),
              UnprotectError::bad_data);
    // p holds the right key for sealed data, so here the verdict comes from the input itself.
    EXPECT_EQ(std::get<UnprotectError>(p.protector()->unprotect("short")),
              UnprotectError::bad_data);
}

TEST(Protector, CachesAFoundKeyButNotAFailedLookup) {
    Pair p;
    p.first->unreachable = true;
    // One instance is kept for the whole test because the cache lives in it; a new Protector per
    // call would hide what is being checked.
    auto protector = p.protector();
    EXPECT_FALSE(protector->protect("x", {}).ok());
    p.first->unreachable = false;
    p.first->key = some_key(9);
    ASSERT_TRUE(protector->protect("x", {}).ok());
    // Counted after the first success. An equal count after the next protect() means that the
    // source was not asked again.
    const int finds = p.first->finds;
    ASSERT_TRUE(protector->protect("y", {}).ok());
    EXPECT_EQ(p.first->finds, finds);
}

TEST(KeyFile, CreatesAPrivateKeyAndReadsItBack) {
    testing::TestFolder dir;
    // None of the folders below the test folder exist yet, so create() has to make them, and the
    // last one must be private too.
    const fs::path path = dir / "config/xq.brindlet.app/secrets.key";
    KeyFileSource source(path);
    // A missing file is a successful lookup with no key in it, not an error; the dereference
    // relies on that.
    EXPECT_FALSE(source.find()->has_value());
    ASSERT_TRUE(source.create(some_key(5)).ok());
    EXPECT_FALSE(source.create(some_key(6)).ok()) << "an existing key is never replaced";
    EXPECT_EQ(source.find()->value(), some_key(5));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Loosens the mode by hand: find() still accepts the key, and tightens the file back to 0600
    // while reading it.
    chmod(path.c_str(), 0644);
    EXPECT_TRUE(source.find().ok());
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KeyFile, RefusesLinksAndDamagedFiles) {
    testing::TestFolder dir;
    // The target is a valid 32-byte key, so being a link is the one reason left for the refusal.
    testing::write_file(dir / "real", std::string(32, 'k'));
    fs::create_symlink(dir / "real", dir / "link");
    EXPECT_FALSE(KeyFileSource(dir / "link").find().ok());
    testing::write_file(dir / "short", "abc");
    EXPECT_FALSE(KeyFileSource(dir / "short").find().ok());
}

TEST(KeyFile, LivesUnderTheConfigFolder) {
    setenv("XDG_CONFIG_HOME", "/tmp/cfg-test", 1);
    EXPECT_EQ(default_key_file_path(), fs::path("/tmp/cfg-test/xq.brindlet.app/secrets.key"));
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace brindlet::secrets
