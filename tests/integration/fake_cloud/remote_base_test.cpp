// A test build's Gmail client, given BRINDLET_TEST_REMOTE_BASE, talks to fake_cloud_main
// running as its own program; a build without the switches keeps the published base.
#include "gmail/api_base.h"
#include "gmail/ops.h"
#include "gmail/request.h"
#include "support/fake_cloud_process.h"
#include "util/http.h"
#include "util/runtime.h"
#include "util/test_env.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace brindlet {
namespace {

using nlohmann::json;

TEST(RemoteBase, GmailBaseFollowsTheSwitchOnlyInTestBuilds) {
    // Only the resulting text is compared and nothing is sent, so no server has to listen on this
    // port.
    setenv("BRINDLET_TEST_REMOTE_BASE", "http://127.0.0.1:9", 1);
    if (test_env::enabled())
        EXPECT_EQ(gmail::gmail_api_base(), "http://127.0.0.1:9/gmail/v1/users/me");
    else
        EXPECT_EQ(gmail::gmail_api_base(), gmail::kGmailApiBase);
    unsetenv("BRINDLET_TEST_REMOTE_BASE");
}

TEST(RemoteBase, TestBuildsGmailClientReachesFakeCloudMain) {
    if (!test_env::enabled())
        GTEST_SKIP() << "this build never reads the switch";
    fake::FakeCloudProcess cloud(FAKE_CLOUD_MAIN);
    ASSERT_FALSE(cloud.url().empty());
    httplib::Client control(cloud.url());
    // The label goes into the other process through its control route, since this test holds no
    // FakeCloud object to call.
    auto seeded =
        control.Post("/control/gmail/labels",
                     json{{"id", "Label_7"}, {"name", "Projektai"}, {"type", "user"}}.dump(),
                     "application/json");
    ASSERT_TRUE(seeded);
    ASSERT_EQ(seeded->status, 200) << seeded->body;

    // The variable must be set before gmail_api_base() runs below. GmailApi keeps the base it was
    // built with, so the variable can be removed again before the first request, and later tests
    // do not inherit it.
    setenv("BRINDLET_TEST_REMOTE_BASE", cloud.url().c_str(), 1);
    ManualClock clock;
    Runtime runtime{RuntimeOptions{1, 2, &clock}};
    http::Client client;
    gmail::GmailApi api{gmail::gmail_api_base(), client, runtime};
    unsetenv("BRINDLET_TEST_REMOTE_BASE");
    EXPECT_EQ(api.url("/labels"), cloud.url() + "/gmail/v1/users/me/labels");

    Result<std::vector<records::Label>> labels = gmail::list_labels(api, "test-token");
    ASSERT_TRUE(labels.ok()) << labels.error();
    bool found = false;
    for (const records::Label& label : *labels)
        found = found || (label.id == "Label_7" && label.name == "Projektai");
    EXPECT_TRUE(found);

    // The recorder is asked by route, which is method and path joined by a space, written as %20
    // in the query. The single entry expected below means that list_labels sent one request.
    auto recorded = control.Get("/control/requests?route=GET%20/gmail/v1/users/me/labels");
    ASSERT_TRUE(recorded);
    json requests = json::parse(recorded->body)["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"]["Authorization"], "Bearer test-token");
}

} // namespace
} // namespace brindlet
