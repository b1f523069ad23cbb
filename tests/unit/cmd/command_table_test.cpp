/*
 * Holds the compiled command table against a text file and checks lookup by name. Each table entry
 * is written out as a line of text and compared with the file's line at the same position, so
 * names, modes, arguments and order all have to agree. Lookup must return an entry's own index and
 * refuse near misses.
 */
#include "cmd/command_table.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace brindlet::cmd {
namespace {

// A question mark marks an optional kind and square brackets a list. Record kinds print the
// record's own name, so the text file also pins which reader name an argument uses.
std::string kind_text(const ArgSpec& a) {
    switch (a.kind) {
    case ArgKind::String:
        return "string";
    case ArgKind::OptString:
        return "string?";
    case ArgKind::Integer:
        return "integer";
    case ArgKind::OptInteger:
        return "integer?";
    case ArgKind::Boolean:
        return "boolean";
    case ArgKind::OptBoolean:
        return "boolean?";
    case ArgKind::OptCount:
        return "count?";
    case ArgKind::Strings:
        return "string[]";
    case ArgKind::Records:
        return std::string(a.record) + "[]";
    case ArgKind::Record:
        return std::string(a.record);
    case ArgKind::Any:
        return "any";
    }
    return "?";
}

std::string receives_text(Receives r) {
    switch (r) {
    case Receives::None:
        return "-";
    case Receives::H:
        return "H";
    case Receives::S:
        return "S";
    case Receives::HS:
        return "HS";
    }
    return "?";
}

// One line of the table in the form of commands.txt.
std::string row_text(const CommandSpec& c) {
    // A command "pair" that is sync, receives nothing and takes integer "b" and string "a" becomes
    // "pair sync - b:integer a:string".
    std::string out = std::string(c.name) + (c.mode == Mode::Sync ? " sync " : " async ") +
                      receives_text(c.receives);
    for (const auto& a : c.args())
        out += " " + std::string(a.key) + ":" + kind_text(a);
    return out;
}

std::vector<std::string> expected_rows() {
    std::ifstream in(BRINDLET_COMMANDS_TXT);
    std::vector<std::string> rows;
    // Blank lines and lines starting with # are skipped; the empty check must come first because
    // it guards line[0]. A file that cannot be opened yields no rows, which the count check in the
    // next test catches.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            rows.push_back(line);
    return rows;
}

TEST(CommandTable, MatchesTheTranscribedTable) {
    auto expected = expected_rows();
    auto table = command_table();
    ASSERT_EQ(expected.size(), 151u);
    // Equal sizes are required before the loop, which indexes both lists with one counter.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(row_text(table[i]), expected[i]);
}

TEST(CommandTable, FindsEveryNameAtItsSlot) {
    auto table = command_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto slot = find_command(table[i].name);
        ASSERT_TRUE(slot.has_value()) << table[i].name;
        // Were a name listed twice, one lookup would return the other entry's index and fail here.
        EXPECT_EQ(*slot, i);
    }
}

TEST(CommandTable, MatchesOnlyTheWholeExactName) {
    for (const char* name : {"Sync", "sync ", " sync", "syn", "list-messages", "LIST_MESSAGES", "",
                             "list_messages\n", "unsubscribe_infoo", "a", "zzz"})
        EXPECT_FALSE(find_command(name).has_value()) << '"' << name << '"';
    // The explicit length of 6 keeps the embedded NUL and the x. A comparison that stopped at the
    // NUL would see "sync" and wrongly match.
    EXPECT_FALSE(find_command(std::string_view("sync\0x", 6)).has_value());
    EXPECT_TRUE(find_command("sync").has_value());
}

} // namespace
} // namespace brindlet::cmd
