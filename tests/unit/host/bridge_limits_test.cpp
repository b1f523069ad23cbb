// The bridge's own commands read outside JSON too: nesting beyond the limit is refused before
// anything copies or writes it.
#include "host/page_bridge.h"
#include "platform/fake/fake_framework.h"

#include <gtest/gtest.h>

namespace brindlet::host {
namespace {

TEST(BridgeLimits, ADeeplyNestedPayloadIsRefusedAndTheBridgeGoesOn) {
    platform::fake::Recorder recorder;
    auto windows = std::make_shared<platform::fake::FakeWindows>(recorder);
    PageBridge bridge{[](platform::Invoke c) {
        c.respond(true, "null");
    }};
    add_common_commands(bridge, std::make_shared<platform::AppConfig>(), windows);

    auto emit = [&](std::size_t depth) {
        std::pair<bool, std::string> answer;
        // A depth of 3 gives [[[]]], which is valid JSON, so only the nesting can be the reason
        // for a refusal.
        const std::string payload = std::string(depth, '[') + std::string(depth, ']');
        bridge.handle({"plugin:event|emit", R"({"event":"e","payload":)" + payload + "}", "main",
                       [&answer](bool ok, std::string json) {
                           answer = {ok, std::move(json)};
                       }});
        // The callback writes to this local by reference, so the bridge has to answer before
        // handle returns.
        return answer;
    };
    // The refusal is itself a JSON string, hence the escaped quotes.
    EXPECT_EQ(emit(1'000'000), (std::pair<bool, std::string>{
                                   false, "\"invalid args for command plugin:event|emit\""}));
    EXPECT_TRUE(emit(512).first);
    // A single event shows that the refused payload never reached the windows.
    ASSERT_EQ(windows->events().size(), 1u);
    // 512 opening and 512 closing brackets make 1024 characters, so the payload arrived whole.
    EXPECT_EQ(windows->events()[0].payload.size(), 1024u);
}

} // namespace
} // namespace brindlet::host
