#include "secrets/key_file.h"
#include "secrets/secret_service.h"
#include "secrets/secret_store.h"
#include "support/test_folder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace brindlet::secrets {
namespace {

namespace fs = std::filesystem;

std::string lookup_item() {
    std::string out;
    FILE* p = popen("secret-tool lookup purpose secrets-key 2>/dev/null", "r");
    if (!p)
        return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), p))
        out += buf.data();
    pclose(p);
    return out;
}

SecretStore store_at(const fs::path& path) {
    static std::vector<std::unique_ptr<fs::path>> paths;
    paths.push_back(std::make_unique<fs::path>(path));
    return SecretStore([p = paths.back().get()] { return p; }, make_user_protector());
}

TEST(SecretService, KeepsTheKeyAndReadsItBackInANewInstance) {
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "run through with_keyring.sh";
    testing::TestFolder dir;
    const fs::path file = dir / "secrets.json";
    ASSERT_TRUE(store_at(file).set_secret("k", "v").ok());
    EXPECT_FALSE(lookup_item().empty()) << "the key is a Secret Service item";
    EXPECT_FALSE(fs::exists(default_key_file_path())) << "no key file beside the item";
    EXPECT_EQ(store_at(file).get_secret("k"), "v");
}

TEST(SecretService, WithoutABusTheKeyFileIsUsed) {
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    testing::TestFolder runtime;
    const std::string runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    auto found = SecretServiceSource().find();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found->has_value()) << "no bus, no service: no key";
    testing::TestFolder dir;
    ASSERT_TRUE(store_at(dir / "secrets.json").set_secret("k", "v").ok());
    EXPECT_TRUE(fs::exists(default_key_file_path()));
    EXPECT_EQ(store_at(dir / "secrets.json").get_secret("k"), "v");
    // The key file lost: the sealed file is set aside and secrets can be written again.
    fs::remove(default_key_file_path());
    EXPECT_TRUE(store_at(dir / "secrets.json").set_secret("k", "w").ok());
    EXPECT_EQ(store_at(dir / "secrets.json").get_secret("k"), "w");
    fs::remove(default_key_file_path());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
}

} // namespace
} // namespace brindlet::secrets
