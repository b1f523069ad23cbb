// For tests that start a launcher: a server that cannot start fails the test under CI=true
// (the servers are part of CI) and skips it elsewhere (a machine without Dovecot).
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>

namespace brindlet::test_mail {

inline bool launcher_failure_fails() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace brindlet::test_mail

// BRINDLET_REQUIRE_SERVER(result): returns from the enclosing void function (a test body,
// SetUp or SetUpTestSuite) with a failure or a skip when the launcher's Result failed.
#define BRINDLET_REQUIRE_SERVER(result)                                                            \
    do {                                                                                           \
        if (!(result).ok()) {                                                                      \
            if (::brindlet::test_mail::launcher_failure_fails())                                   \
                GTEST_FAIL() << "mail test server: " << (result).error();                          \
            GTEST_SKIP() << "mail test server: " << (result).error();                              \
        }                                                                                          \
    } while (0)
