#include "host/render_node.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brindlet::host {
namespace {

namespace fs = std::filesystem;

TEST(RenderNode, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        std::vector<std::string> entries;
        bool gpu;
    };
    // A display-only card (a virtual console, some VMs) has no render node.
    const Case cases[] = {
        {{}, false},
        {{"card0"}, false},
        {{"by-path", "card0"}, false},
        {{"card0", "renderD128"}, true},
        {{"card1", "renderD129"}, true},
    };
    const fs::path root = fs::path(::testing::TempDir()) / "render-node-test";
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& name : c.entries)
            std::ofstream(root / name).put('\n');
        EXPECT_EQ(has_render_node(root), c.gpu) << c.entries.size();
    }
    fs::remove_all(root);
    EXPECT_FALSE(has_render_node(root)); // no DRM folder at all
}

} // namespace
} // namespace brindlet::host
