/*
 * Feeds JSON to read_menu_request and checks the entries and corner it returns or that it refuses,
 * then checks the JSON text that menu_answer makes of the chosen id.
 */
#include "host/menu_request.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::host {
namespace {

TEST(MenuRequest, ReadsEntriesInOrderAndTheCorner) {
    const auto request = read_menu_request(nlohmann::json::parse(
        R"({"items": [{"id": "7", "text": "5 min. prieš pradžią"}, {"id": "12", "text": "Prasidedant"}],
            "x": 14, "y": -3})"));
    ASSERT_TRUE(request) << request.error();
    ASSERT_EQ(request->entries.size(), 2u);
    EXPECT_EQ(request->entries[0].id, "7");
    EXPECT_EQ(request->entries[0].text, "5 min. prieš pradžią");
    EXPECT_EQ(request->entries[1].id, "12");
    EXPECT_EQ(request->x, 14);
    EXPECT_EQ(request->y, -3);
}

TEST(MenuRequest, RefusesWhatCannotBeAMenu) {
    // In order: not an object, no entries, no y, a fractional x, a blank text, a numeric id, an
    // entry that is no object, and two entries sharing an id.
    const char* refused[] = {
        R"([])",
        R"({"items": [], "x": 0, "y": 0})",
        R"({"items": [{"id": "a", "text": "A"}], "x": 0})",
        R"({"items": [{"id": "a", "text": "A"}], "x": 1.5, "y": 0})",
        R"({"items": [{"id": "a", "text": ""}], "x": 0, "y": 0})",
        R"({"items": [{"id": 3, "text": "A"}], "x": 0, "y": 0})",
        R"({"items": ["A"], "x": 0, "y": 0})",
        R"({"items": [{"id": "a", "text": "A"}, {"id": "a", "text": "B"}], "x": 0, "y": 0})",
    };
    for (const char* args : refused)
        EXPECT_FALSE(read_menu_request(nlohmann::json::parse(args))) << args;
    nlohmann::json many = {{"items", nlohmann::json::array()}, {"x", 0}, {"y", 0}};
    // The ids 0 to 50 differ and the texts are filled, so the count of 51 is the one thing left to
    // refuse.
    for (int i = 0; i < 51; ++i)
        many["items"].push_back({{"id", std::to_string(i)}, {"text", "x"}});
    EXPECT_FALSE(read_menu_request(many));
}

TEST(MenuRequest, AnswersTheChosenIdOrNull) {
    // The answer is JSON text, so the quote inside the id must come back escaped.
    const std::string id = "a\"b";
    EXPECT_EQ(menu_answer(&id), R"("a\"b")");
    EXPECT_EQ(menu_answer(nullptr), "null");
}

} // namespace
} // namespace brindlet::host
