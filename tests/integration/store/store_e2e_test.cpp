// The local store through the test host: its real start-up and the real key-file protector, run
// as a fresh user with no session bus, so no keyring is ever asked.
#include "db/usage.h"
#include "support/fixtures/accounts_main_only.h"
#include "support/launcher/test_host.h"
#include "util/base64.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brindlet {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

using testing::kMainOnlyAccounts;

using Answer = testing::HostAnswer;

// All fields but the key are fixed, so a test varies only what it is about.
nlohmann::json settings_with_key(const std::string& anthropic_key) {
    return {{"input",
             {{"google_client_id", ""},
              {"ai_provider", "api"},
              {"model", "claude-haiku-5-5"},
              {"user_name", "Jonas"},
              {"signature", "-- J"},
              {"summary_lang", "lt"},
              {"anthropic_key", anthropic_key}}}};
}

// Searches contents, not names, in the whole tree below dir, so a plain key left in a temporary or
// set-aside copy is found as well.
std::vector<fs::path> files_containing(const fs::path& dir, const std::string& needle) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && read_file(entry.path()).find(needle) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// Looks only at the top level of dir. Files set aside are matched by prefix because the rest of
// their name after "bad-" is not known to the test.
std::vector<fs::path> named_like(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path());
    return found;
}

// Returns 0 when the file cannot be examined, so a missing file fails a comparison with 0600
// instead of passing unnoticed.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Opens secrets.json with the key file, as the host sealed it.
std::optional<nlohmann::json> unseal(const std::string& file, const std::string& key) {
    constexpr std::string_view kPrefix = "DPAPI1:";
    // sodium_init gives 1 when the library is already initialised, so only a negative value is a
    // failure. The key file must hold exactly the raw key bytes, with no encoding or trailing
    // newline.
    if (sodium_init() < 0 || !file.starts_with(kPrefix) || key.size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    auto sealed = base64::decode_strict(std::string_view(file).substr(kPrefix.size()));
    // The sealed data needs room for a nonce and a MAC. Without this check the unsigned
    // subtraction below would wrap round and ask for a huge string.
    if (!sealed || sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->data());
    // The nonce takes 24 bytes and the MAC 16, so 100 sealed bytes leave 60 for the plain text.
    std::string plain(sealed->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES,
                      '\0');
    // The nonce lies in front and the MAC with the ciphertext follows it. A non-zero result means
    // that authentication failed, through a wrong key or changed bytes.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   bytes + crypto_secretbox_NONCEBYTES,
                                   sealed->size() - crypto_secretbox_NONCEBYTES, bytes,
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0)
        return std::nullopt;
    // With exceptions turned off, text that is not JSON yields a discarded value, so the optional
    // is filled even then.
    return nlohmann::json::parse(plain, nullptr, false);
}

// The fixture does not start the host itself. Each test calls start() when it is ready, which lets
// it put damaged or old files into data() first.
class StoreHost : public ::testing::Test, protected testing::TestHost {
protected:
    fs::path key_file() const { return root / "config" / "xq.brindlet.app" / "secrets.key"; }
};

TEST_F(StoreHost, FirstStartWritesOnlyMain) {
    start();
    EXPECT_EQ(read_file(data() / "accounts.json"), kMainOnlyAccounts);
}

TEST_F(StoreHost, SavedKeyIsSealedWithTheKeyFileOutsideTheData) {
    start();
    // The blanks around the key are deliberate: the last check of this test expects them to be
    // gone from the stored value.
    ASSERT_EQ(invoke("save_settings", settings_with_key("  sk-test  ")).status, 200);
    const Answer view = invoke("get_settings");
    ASSERT_EQ(view.status, 200) << view.body;
    EXPECT_EQ(view.json()["has_anthropic_key"], true);
    // The settings view tells whether a key exists but must not carry the key itself back to the
    // caller.
    EXPECT_EQ(view.body.find("sk-test"), std::string::npos);

    EXPECT_EQ(files_containing(data(), "sk-test"), std::vector<fs::path>{});
    EXPECT_EQ(mode_of(data() / "secrets.json"), 0600u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    // The key file must not lie beside the data it opens, or a copy of the data folder would
    // contain both.
    EXPECT_EQ(named_like(data(), "secrets.key"), std::vector<fs::path>{});
    auto secrets = unseal(read_file(data() / "secrets.json"), read_file(key_file()));
    ASSERT_TRUE(secrets);
    EXPECT_EQ((*secrets)["anthropic_api_key"], "sk-test") << "stored trimmed";
}

TEST_F(StoreHost, PlainSecretsAreSealedOnFirstRead) {
    // Written before start-up as bare JSON without the prefix. Reading the settings is enough to
    // have it replaced by the sealed form.
    write_file(data() / "secrets.json", R"({"anthropic_api_key": "sk-plain"})");
    start();
    const Answer view = invoke("get_settings");
    ASSERT_EQ(view.status, 200) << view.body;
    EXPECT_EQ(view.json()["has_anthropic_key"], true);
    EXPECT_TRUE(read_file(data() / "secrets.json").starts_with("DPAPI1:"));
    EXPECT_EQ(files_containing(data(), "sk-plain"), std::vector<fs::path>{});
}

TEST_F(StoreHost, CorruptSecretsAreKeptAsideByTheNextSave) {
    // The JSON breaks off after the colon and has no prefix, so it is neither sealed nor readable
    // as plain secrets.
    const std::string corrupt = R"({"anthropic_api_key": )";
    write_file(data() / "secrets.json", corrupt);
    start();
    EXPECT_EQ(invoke("get_settings").json()["has_anthropic_key"], false);
    EXPECT_EQ(read_file(data() / "secrets.json"), corrupt) << "a read never writes";

    ASSERT_EQ(invoke("save_settings", settings_with_key("sk-new")).status, 200);
    // Only the save moves the unreadable file out of the way, with its bytes unchanged, and then
    // writes a sealed one under the usual name.
    const auto aside = named_like(data(), "secrets.json.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), corrupt);
    EXPECT_TRUE(read_file(data() / "secrets.json").starts_with("DPAPI1:"));
}

TEST_F(StoreHost, SealedSecretsWithAFlippedByteAreKeptAside) {
    start();
    ASSERT_EQ(invoke("save_settings", settings_with_key("sk-first")).status, 200);
    std::string sealed = read_file(data() / "secrets.json");
    ASSERT_GT(sealed.size(), 20u);
    // The prefix takes positions 0 to 6, so position 16 is the tenth base64 character and belongs
    // to the nonce. Swapping in A or B keeps the base64 valid, so the damage shows up only when
    // the box is opened.
    sealed[16] = sealed[16] == 'A' ? 'B' : 'A';
    write_file(data() / "secrets.json", sealed);

    // The file was changed under a running host, so this answer also shows that the secrets are
    // read from disk again and not from memory.
    EXPECT_EQ(invoke("get_settings").json()["has_anthropic_key"], false);
    EXPECT_EQ(read_file(data() / "secrets.json"), sealed);
    const Answer second = invoke("save_settings", settings_with_key("sk-second"));
    ASSERT_EQ(second.status, 200) << second.body;
    const auto aside = named_like(data(), "secrets.json.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), sealed);
    // The new key is usable at once, without a restart, after the damaged file has been set aside.
    EXPECT_EQ(invoke("get_settings").json()["has_anthropic_key"], true);
}

TEST_F(StoreHost, MalformedAccountsFileIsKeptAside) {
    const std::string malformed = R"({"active": "main", "accounts": [)";
    write_file(data() / "accounts.json", malformed);
    start();
    // Unlike damaged secrets, which wait for the next save, a malformed accounts file is already
    // set aside once start-up is over.
    const auto aside = named_like(data(), "accounts.json.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), malformed);
    EXPECT_EQ(invoke("get_settings").status, 200);
}

TEST_F(StoreHost, UsageCountsTheWindowAndSurvivesHugeDays) {
    // No command records usage yet, so the rows go into the main database before start-up.
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    {
        // The inner block lets go of the test's database handle before the host opens the same
        // file.
        auto main = db::open_db(data() / "vorlen.sqlite3");
        ASSERT_TRUE(main.ok()) << main.error();
        // Ages in days: 0 and 1 fall inside a 30-day window and 40 falls outside, so the month
        // counts two calls and the unlimited query three.
        const std::pair<const char*, std::int64_t> rows[] = {
            {"summary", 0}, {"draft", 1}, {"summary", 40}};
        for (const auto& [feature, age_days] : rows)
            ASSERT_TRUE(
                db::insert_ai_usage(**main, {feature, "anthropic", "claude-haiku-5-5",
                                             now - age_days * 86'400'000 - 1000, 10, 5, 0.01, true})
                    .ok());
    }
    start();
    const Answer month = invoke("ai_usage", {{"days", 30}});
    ASSERT_EQ(month.status, 200) << month.body;
    EXPECT_EQ(month.json()["total"]["calls"], 2);
    EXPECT_EQ(month.json()["by_feature"].size(), 2u);
    EXPECT_EQ(month.json()["by_model"][0]["key"], "anthropic \u00b7 claude-haiku-5-5");

    // This many days turned into milliseconds does not fit in 64 bits. The host must still answer,
    // and must count the 40-day-old row too.
    const Answer all = invoke("ai_usage", {{"days", std::numeric_limits<std::int64_t>::max()}});
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.json()["total"]["calls"], 3);
}

} // namespace
} // namespace brindlet
