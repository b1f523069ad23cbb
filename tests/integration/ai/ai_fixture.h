// A stored mailbox whose AI provider is the custom endpoint of an in-process fake cloud, with
// the environment the features take and readers of what the fake received.
#pragma once

#include "ai/feature.h"
#include "fake_cloud/ai.h"
#include "fake_cloud/fake_cloud.h"
#include "unit/store/store_env.h"
#include "util/http.h"
#include "util/runtime.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace brindlet::testing {

class AiFixture : public StoreEnv {
protected:
    AiFixture() {
        set_main("ai_provider", "custom");
        set_main("custom_base_url", cloud.url() + "/custom/v1");
        set_main("model", "m");
    }
    // The system and user texts of the last request to the custom endpoint.
    std::pair<std::string, std::string> sent() {
        auto all = cloud.requests_of(fake::kCustomRoute);
        EXPECT_FALSE(all.empty());
        if (all.empty())
            return {};
        nlohmann::json body = nlohmann::json::parse(all.back().body);
        return {body["messages"][0]["content"], body["messages"][1]["content"]};
    }
    std::size_t calls() const { return cloud.requests_of(fake::kCustomRoute).size(); }

    fake::FakeCloud cloud;
    Runtime runtime;
    http::Client client;
    ai::AiEnv ai{runtime, client, state->ai, [] { return std::string(); }, ""};
    accounts::StoreCtx scope = ctx();
    ai::FeatureEnv env{ai, scope, *secret_store};
};

} // namespace brindlet::testing
