/*
 * Checks the secrets file as a whole: how values are sealed, which calls rewrite it, and what
 * survives damage, missing keys and failed writes. The fixture gives its stores one path and one
 * Protector over a fake key, and the tests compare raw file bytes to prove that a call wrote
 * nothing, or open the sealed text to see the exact map. A recurring rule is the "__migrated__"
 * marker, which records that a key was looked up or removed. The last test covers the mapping
 * between accounts and key names.
 */
#include "secrets/fake_key_source.h"
#include "secrets/secret_store.h"
#include "support/test_folder.h"
#include "util/base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace brindlet::secrets {
namespace {

using testing::read_file;
using testing::TestFolder;
using testing::write_file;
namespace fs = std::filesystem;

class SecretStoreTest : public ::testing::Test {
protected:
    // `key` already exists here, because default member initialisers run before the constructor
    // body. Tests can therefore change the switches later and the source sees it.
    SecretStoreTest() {
        std::vector<std::unique_ptr<KeySource>> sources;
        sources.push_back(std::make_unique<FakeKeySource>(key));
        protector = std::make_shared<Protector>(std::move(sources));
    }

    // All stores made here share one Protector, and so its cached key. A test that needs a process
    // without the key has to build its own.
    SecretStore make_store() {
        return SecretStore([this] { return &path; }, protector);
    }

    std::string file() const { return read_file(path); }

    // The plaintext inside the sealed file.
    std::string opened() {
        // Undoes the sealing step by step: drops the prefix, decodes the base64 strictly, then
        // opens the bytes with the fixture's key. It also asserts that the file is sealed at all,
        // so it cannot be used on a plain one.
        std::string text = file();
        EXPECT_TRUE(text.starts_with("DPAPI1:"));
        // "DPAPI1:" is seven characters long, so the base64 starts at index 7.
        auto sealed = base64::decode_strict(text.substr(7));
        EXPECT_TRUE(sealed.ok());
        auto plain = protector->unprotect(*sealed);
        return std::get<std::string>(plain);
    }

    std::vector<fs::path> bad_files() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("secrets.json.bad-"))
                out.push_back(e.path());
        return out;
    }

    TestFolder dir;
    // Declared after dir, which it is built from.
    fs::path path = dir / "secrets.json";
    std::shared_ptr<FakeKeySource::Switches> key = std::make_shared<FakeKeySource::Switches>();
    std::shared_ptr<Protector> protector;
};

TEST_F(SecretStoreTest, RoundTripsAndSealsTheFile) {
    SecretStore store = make_store();
    ASSERT_TRUE(store.set_secret("anthropic_api_key", "sk-test").ok());
    EXPECT_EQ(store.get_secret("anthropic_api_key"), "sk-test");
    EXPECT_EQ(file().find("sk-test"), std::string::npos);
    // Compares the whole text, which pins the two-space indent and the absence of a final newline.
    EXPECT_EQ(opened(), "{\n  \"anthropic_api_key\": \"sk-test\"\n}");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SecretStoreTest, ASealedFileIsOnlyReadByAHit) {
    SecretStore store = make_store();
    // There is no file yet; clearing still writes one, holding a sealed empty map.
    ASSERT_TRUE(store.clear_secrets().ok());
    EXPECT_EQ(opened(), "{}");
    // Deleting a key that was never there still records its marker. The miss that follows then has
    // nothing left to write, which is what the byte comparison checks.
    store.delete_secret("k");
    const std::string sealed = file();
    EXPECT_FALSE(store.get_secret("k").has_value());
    EXPECT_EQ(file(), sealed) << "a marked miss on a sealed file writes nothing";
}

TEST_F(SecretStoreTest, MarkersFollowTheRules) {
    SecretStore store = make_store();
    // The first miss is itself a write: it creates the file with "__migrated__a" set to "1". The
    // second finds that marker and leaves the bytes alone.
    EXPECT_FALSE(store.get_secret("a").has_value());
    EXPECT_NE(opened().find("\"__migrated__a\": \"1\""), std::string::npos);
    const std::string after_first = file();
    EXPECT_FALSE(store.get_secret("a").has_value());
    EXPECT_EQ(file(), after_first) << "a second miss writes nothing";

    // An empty value is stored but read back as no value. It still counts as present, so unlike a
    // real miss it gets no marker.
    ASSERT_TRUE(store.set_secret("empty", "").ok());
    const std::string with_empty = file();
    EXPECT_FALSE(store.get_secret("empty").has_value());
    EXPECT_EQ(file(), with_empty) << "an empty value is present: no marker";

    store.delete_secret("never_there");
    EXPECT_NE(opened().find("__migrated__never_there"), std::string::npos);
}

TEST_F(SecretStoreTest, ClearKeepsMarkersAndInternalKeys) {
    // Written as plain JSON so that the map can start with a marker already in it. Clearing turns
    // "a" into its marker and keeps that of "b", which leaves two entries and no value.
    write_file(path, R"({"a": "x", "__migrated__b": "1"})");
    SecretStore store = make_store();
    ASSERT_TRUE(store.clear_secrets().ok());
    EXPECT_EQ(opened(), "{\n  \"__migrated__a\": \"1\",\n  \"__migrated__b\": \"1\"\n}");
}

TEST_F(SecretStoreTest, PlainFilesAreSealedOnFirstRead) {
    write_file(path, R"({"google_refresh_token": "rt"})");
    SecretStore store = make_store();
    // The read returns the value and also rewrites the file in sealed form. It is a hit, so no
    // marker is added.
    EXPECT_EQ(store.get_secret("google_refresh_token"), "rt");
    EXPECT_TRUE(file().starts_with("DPAPI1:"));
    EXPECT_EQ(opened(), "{\n  \"google_refresh_token\": \"rt\"\n}");
}

TEST_F(SecretStoreTest, APlainEmptyObjectIsLeftForTheNextWrite) {
    write_file(path, "{}");
    SecretStore store = make_store();
    ASSERT_TRUE(store.set_secret("k", "v").ok());
    EXPECT_EQ(opened(), "{\n  \"k\": \"v\"\n}");
    EXPECT_TRUE(bad_files().empty()) << "an empty plain map is valid, not damaged";
}

TEST_F(SecretStoreTest, SealedTextToleratesTrailingBlanksButNotNonCanonicalBase64) {
    SecretStore store = make_store();
    ASSERT_TRUE(store.set_secret("k", "v").ok());
    const std::string sealed = file();
    // The trailing line end and blanks must be cut off before decoding, since the strict base64
    // decoder is not meant to accept them.
    write_file(path, sealed + "\r\n  ");
    EXPECT_EQ(store.get_secret("k"), "v");

    // The first text is well formed but not canonical: R stands for 17, or 010001, and with two
    // padding signs its low four bits must be zero, yet they are 0001. The second has characters
    // outside the alphabet and the third has no data.
    for (const std::string bad : {"DPAPI1:QR==", "DPAPI1:not base64!", "DPAPI1:"}) {
        write_file(path, bad);
        EXPECT_FALSE(store.get_secret("k").has_value()) << bad;
        EXPECT_EQ(file(), bad) << "a read never writes over a damaged file";
    }
}

TEST_F(SecretStoreTest, EmptySlotWritesNothing) {
    // The getter returns null, meaning that no path is set. Writing reports an error, while
    // reading and deleting quietly do nothing.
    SecretStore store([] { return static_cast<const fs::path*>(nullptr); }, protector);
    EXPECT_EQ(store.set_secret("k", "v").error(), "Slaptų duomenų failas neinicializuotas");
    EXPECT_FALSE(store.get_secret("k").has_value());
    store.delete_secret("k");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(SecretStoreTest, ADamagedFileIsMovedAsideByTheNextWrite) {
    SecretStore store = make_store();
    ASSERT_TRUE(store.set_secret("k", "old").ok());
    std::string damaged = file();
    // Base64 ends in at most two padding signs, so the third character from the end is data. An A
    // becomes B and anything else becomes A, so the text always changes and stays within the
    // alphabet.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    write_file(path, damaged);

    // Reading a damaged file leaves it in place; the move happens in the write that follows, which
    // would otherwise destroy the only copy.
    EXPECT_FALSE(store.get_secret("k").has_value());
    EXPECT_EQ(file(), damaged);
    ASSERT_TRUE(store.set_secret("k2", "new").ok());
    auto bad = bad_files();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(read_file(bad[0]), damaged);
    EXPECT_EQ(store.get_secret("k2"), "new");
    // The new file starts empty, so entries of the damaged one are found only in the copy set
    // aside.
    EXPECT_FALSE(store.get_secret("k").has_value());
}

TEST_F(SecretStoreTest, NoKeyMeansNoWriteAndNoLoss) {
    SecretStore store = make_store();
    ASSERT_TRUE(store.set_secret("k", "v").ok());
    const std::string sealed = file();

    // A fresh process whose key source cannot be reached.
    auto unreachable = std::make_shared<FakeKeySource::Switches>();
    unreachable->unreachable = true;
    std::vector<std::unique_ptr<KeySource>> sources;
    sources.push_back(std::make_unique<FakeKeySource>(unreachable));
    // Same file but a separate Protector: the fixture's one has already cached the key and would
    // open the file without asking any source.
    SecretStore locked([this] { return &path; }, std::make_shared<Protector>(std::move(sources)));

    EXPECT_FALSE(locked.get_secret("k").has_value());
    const std::string refused = locked.set_secret("k", "w").error();
    EXPECT_TRUE(refused.starts_with("Nepavyko užšifruoti raktų (Secret Service")) << refused;
    // Clearing needs none of the old values, yet it is refused too, because sealing needs a key
    // and the unreadable entries would be lost.
    EXPECT_FALSE(locked.clear_secrets().ok());
    EXPECT_EQ(file(), sealed);
    EXPECT_TRUE(bad_files().empty());
}

TEST_F(SecretStoreTest, WriteFailuresKeepTheOldFile) {
    SecretStore store = make_store();
    ASSERT_TRUE(store.set_secret("k", "v").ok());
    const std::string sealed = file();

    // A folder under the name of the temporary file makes opening it fail before the real file is
    // touched.
    fs::create_directory(dir / "secrets.json.tmp");
    EXPECT_EQ(store.set_secret("k", "w").error(), "Is a directory");
    EXPECT_EQ(file(), sealed);
    fs::remove(dir / "secrets.json.tmp");

    const fs::path blocked = dir / "sub" / "secrets.json";
    // Here the target itself is a folder with something in it, which a rename cannot replace. The
    // failure comes at another step and so has another message.
    fs::create_directories(blocked);
    write_file(blocked / "inside", "x");
    SecretStore in_dir([&blocked] { return &blocked; }, protector);
    auto result = in_dir.set_secret("k", "v");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("Nepavyko išsaugoti raktų: ")) << result.error();
    EXPECT_EQ(read_file(blocked / "inside"), "x");
}

// Each write reads the whole map, changes it and writes it back, so two that overlap would drop
// one another's keys unless the store makes them take turns. All threads use the same store
// object.
TEST_F(SecretStoreTest, ConcurrentWritersLoseNothing) {
    SecretStore store = make_store();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&store, i] {
            for (int j = 0; j < 5; ++j)
                ASSERT_TRUE(store.set_secret("k" + std::to_string(i * 10 + j), "v").ok());
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(store.get_secret("k" + std::to_string(i * 10 + j)), "v");
}

// Several keys in one rewrite: one read of the file, one write, all or nothing.
TEST_F(SecretStoreTest, SetSecretsWritesThemAllAtOnce) {
    SecretStore store = make_store();
    ASSERT_TRUE(store.set_secret("old", "1").ok());
    fs::create_directory(dir / "secrets.json.tmp");
    EXPECT_FALSE(store.set_secrets({{"a", "x"}, {"b", "y"}}).ok());
    // This miss would normally add a marker, but the temporary name is still blocked, so nothing
    // is written and the caller just gets no value.
    EXPECT_FALSE(store.get_secret("a").has_value()) << "a failed write stores none";
    fs::remove(dir / "secrets.json.tmp");
    ASSERT_TRUE(store.set_secrets({{"a", "x"}, {"b", "y"}, {"a", "z"}}).ok());
    EXPECT_EQ(store.get_secret("a"), "z") << "a later value of a key wins";
    EXPECT_EQ(store.get_secret("b"), "y");
    EXPECT_EQ(store.get_secret("old"), "1");
}

TEST_F(SecretStoreTest, DropUnusedLeavesMarkersAndTheRest) {
    SecretStore store = make_store();
    ASSERT_TRUE(
        store
            .set_secrets(
                {{"imap_password:a1", "pw"}, {"imap_password:a2", "pw2"}, {"__internal", "i"}})
            .ok());
    const std::string before = file();
    // The predicate returns true for keys to drop. This one matches none, so the file must not
    // even be sealed again.
    store.drop_unused([](std::string_view k) { return k == "nothing"; });
    EXPECT_EQ(file(), before) << "nothing to drop, nothing written";
    // True for "__internal" as well, yet that entry stays: keys with the leading underscores are
    // exempt whatever the predicate says. The dropped password is replaced by its marker.
    store.drop_unused([](std::string_view k) { return k != "imap_password:a2"; });
    const auto map = nlohmann::json::parse(opened());
    // Compared as parsed JSON, so order and spacing do not matter here.
    EXPECT_EQ(map, (nlohmann::json{{"__internal", "i"},
                                   {"__migrated__imap_password:a1", "1"},
                                   {"imap_password:a2", "pw2"}}));
}

TEST(SecretKeyFor, FormsTheCredentialKey) {
    // `oauth` has three states: nothing leaves the account without an imap part, an empty string
    // gives it one without a provider, and a name sets the provider. The first two both lead to a
    // password key.
    auto account = [](std::string id, AccountKind kind, std::optional<std::string> oauth) {
        Account a;
        a.id = std::move(id);
        a.kind = kind;
        if (oauth) {
            a.imap = ImapConfig{};
            a.imap->oauth = *oauth;
        }
        return a;
    };
    // The id "main" gets the bare key without a suffix; other ids are appended after a colon.
    EXPECT_EQ(secret_key_for(account("main", AccountKind::gmail, {})), "google_refresh_token");
    EXPECT_EQ(secret_key_for(account("a1", AccountKind::gmail, {})), "google_refresh_token:a1");
    EXPECT_EQ(secret_key_for(account("a2", AccountKind::imap, "microsoft")), "ms_refresh_token:a2");
    EXPECT_EQ(secret_key_for(account("a3", AccountKind::imap, "")), "imap_password:a3");
    EXPECT_EQ(secret_key_for(account("a4", AccountKind::imap, {})), "imap_password:a4");
    // And back: every key it forms names its account; no other key does.
    for (const char* id : {"main", "a1"})
        EXPECT_EQ(account_id_of(secret_key_for(account(id, AccountKind::gmail, {}))), id);
    EXPECT_EQ(account_id_of("ms_refresh_token:a2"), "a2");
    EXPECT_EQ(account_id_of("imap_password:a3"), "a3");
    // A prefix with no id after it names no account, and a marker does not count although it
    // contains a full credential key, so the match has to begin at the start.
    for (const char* other : {"anthropic_api_key", "imap_password:", "__migrated__imap_password:a3",
                              "claude_oauth_token"})
        EXPECT_FALSE(account_id_of(other).has_value()) << other;
}

} // namespace
} // namespace brindlet::secrets
