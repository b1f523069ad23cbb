// A store with a secret store (StoreEnv) and the fake cloud in this process, with the test
// build's remote base pointed at it, so the sign-in and token code reach its OAuth share.
#pragma once

#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/oauth.h"
#include "unit/store/store_env.h"
#include "util/http.h"
#include "util/test_env.h"

#include <cstdlib>

namespace brindlet::testing {

class AuthEnv : public StoreEnv {
protected:
    AuthEnv() { setenv("BRINDLET_TEST_REMOTE_BASE", cloud.url().c_str(), 1); }
    ~AuthEnv() override { unsetenv("BRINDLET_TEST_REMOTE_BASE"); }

    void SetUp() override {
        if (!test_env::enabled())
            GTEST_SKIP() << "this build never reads the remote base switch";
    }

    fake::OAuthShare& oauth() { return cloud.share<fake::OAuthShare>(); }

    fake::FakeCloud cloud;
    // Closed before the cloud stops, so its server waits on no kept-alive connection.
    http::Client http;
};

} // namespace brindlet::testing
