// The front end's command client and the dispatcher's table must not drift apart.
#include "cmd/command_table.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd {
namespace {

// Each row is an array of command name, argument keys and, optionally, an object of defaults. A
// missing file makes parse throw, which fails the test.
nlohmann::json client_table() {
    std::ifstream in(BRINDLET_API_COMMANDS);
    return nlohmann::json::parse(in);
}

// "before, account: null; all: false" as a map; descriptions that are no JSON value are left out.
nlohmann::json literal_defaults(std::string_view text) {
    nlohmann::json out = nlohmann::json::object();
    while (!text.empty()) {
        // For the example above, the first part is "before, account: null", which stores null
        // under both keys; the second stores false under all.
        const std::size_t semi = text.find("; ");
        std::string_view part = text.substr(0, semi);
        text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 2);
        const std::size_t colon = part.find(": ");
        if (colon == std::string_view::npos)
            continue;
        // The false argument turns off exceptions, so prose yields a discarded value that can be
        // skipped.
        auto value = nlohmann::json::parse(part.substr(colon + 2), nullptr, false);
        if (value.is_discarded())
            continue;
        std::string_view keys = part.substr(0, colon);
        while (!keys.empty()) {
            const std::size_t comma = keys.find(", ");
            out[std::string(keys.substr(0, comma))] = value;
            keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 2);
        }
    }
    return out;
}

TEST(ApiCommands, ClientTableMatchesTheDispatcher) {
    const nlohmann::json client = client_table();
    const auto table = command_table();
    // Rows are compared by position, so both tables must keep the same order. Equal sizes also
    // keep client[i] in range below.
    ASSERT_EQ(client.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandSpec& spec = table[i];
        const nlohmann::json& row = client[i];
        ASSERT_EQ(row[0].get<std::string>(), spec.name);
        std::vector<std::string> keys;
        for (const ArgSpec& arg : spec.args())
            keys.emplace_back(arg.key);
        EXPECT_EQ(row[1].get<std::vector<std::string>>(), keys) << spec.name;
        // A row without a third element equals an empty object, which is also what
        // literal_defaults returns for text without JSON values.
        const nlohmann::json defaults = row.size() > 2 ? row[2] : nlohmann::json::object();
        EXPECT_EQ(defaults, literal_defaults(spec.frontend_defaults)) << spec.name;
    }
}

} // namespace
} // namespace brindlet::cmd
