// The hand-written golden prompts under tests/support/fixtures/ai_prompts/, with their
// placeholders for the parts that depend on the day the test runs.
#pragma once

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>

namespace brindlet::testing {

inline std::string prompt_fixture(const std::string& name) {
    std::ifstream in(std::string(BRINDLET_FIXTURES_DIR) + "/ai_prompts/" + name);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace brindlet::testing
