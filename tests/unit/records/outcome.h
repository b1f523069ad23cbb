// Reads a text with both readers and describes the result in one string: the
// written record after "ok ", or the reader's message. Tables compare these.
#pragma once

#include "records/codec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::records::test {

template <class T> std::string describe(const Result<T>& r) {
    return r ? "ok " + write(*r) : r.error();
}

template <class T> std::string from_text(std::string_view text) {
    return describe(read_text<T>(text));
}

template <class T> std::string from_value(std::string_view text) {
    return describe(read_value<T>(nlohmann::json::parse(text)));
}

struct Case {
    std::string input;
    std::string text;       // outcome of read_text
    std::string value = {}; // outcome of read_value; empty: `text` without its position
};

inline std::string without_position(const std::string& s) {
    auto at = s.rfind(" at line ");
    return s.starts_with("ok ") || at == std::string::npos ? s : s.substr(0, at);
}

template <class T> void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(from_text<T>(c.input), c.text) << c.input;
        EXPECT_EQ(from_value<T>(c.input), c.value.empty() ? without_position(c.text) : c.value)
            << c.input;
    }
}

} // namespace brindlet::records::test
