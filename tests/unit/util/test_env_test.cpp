#include "util/test_env.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace brindlet::test_env {
namespace {

// Sets one variable for the life of a case.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Variable() { unsetenv(name_); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
};

TEST(TestEnv, EnabledOnlyInBuildsWithTheSwitches) {
    EXPECT_EQ(enabled(), BRINDLET_EXPECT_SWITCHES == 1);
}

TEST(TestEnv, RemoteBaseKeepsThePublishedPath) {
    struct Case {
        const char* override_base; // nullptr: unset
        const char* published;
        const char* expected; // with the switches; without them the published base
    };
    const Case cases[] = {
        {"http://127.0.0.1:4100", "https://gmail.googleapis.com/gmail/v1/users/me",
         "http://127.0.0.1:4100/gmail/v1/users/me"},
        {"http://127.0.0.1:4100/", "https://api.example.lt/v2", "http://127.0.0.1:4100/v2"},
        {"http://127.0.0.1:4100/ignored/path", "https://api.example.lt/v2/x?y=1",
         "http://127.0.0.1:4100/v2/x?y=1"},
        {"http://127.0.0.1:4100", "https://api.example.lt", "http://127.0.0.1:4100"},
        {nullptr, "https://api.example.lt/v2", "https://api.example.lt/v2"},
        {"", "https://api.example.lt/v2", "https://api.example.lt/v2"},
    };
    for (const Case& c : cases) {
        Variable variable("BRINDLET_TEST_REMOTE_BASE", c.override_base);
        EXPECT_EQ(remote_base(c.published), enabled() ? c.expected : c.published)
            << (c.override_base ? c.override_base : "(unset)") << " over " << c.published;
    }
}

TEST(TestEnv, ConnectToReadsTheTableAtEachCall) {
    Variable variable("BRINDLET_TEST_CONNECT_TO",
                      "993=127.0.0.1:4993,143=127.0.0.1:4143,465=,9587=127.0.0.1:1");
    struct Case {
        int port;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {993, "127.0.0.1:4993"}, {143, "127.0.0.1:4143"}, {465, std::nullopt}, // no target
        {587, std::nullopt}, // absent; 9587 is another port
        {9587, "127.0.0.1:1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connect_to(c.port), enabled() ? c.expected : std::nullopt) << c.port;

    setenv("BRINDLET_TEST_CONNECT_TO", "587=127.0.0.1:4587", 1);
    EXPECT_EQ(connect_to(587),
              enabled() ? std::optional<std::string>("127.0.0.1:4587") : std::nullopt);
    EXPECT_EQ(connect_to(993), std::nullopt);
}

} // namespace
} // namespace brindlet::test_env
