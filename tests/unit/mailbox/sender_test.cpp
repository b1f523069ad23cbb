/*
 * Tests the list of blocked senders, which is kept as a JSON array in the "blocked_senders"
 * setting of the main database, and the matching of messages to senders. Unblocking reads the
 * list, removes one address and writes the rest back. That is why a failed read has to surface as
 * an error and why parallel unblocks must not interleave. Matching works on the normalised
 * address, so display names and letter case do not matter.
 */
#include "cmd/sender/sender.h"
#include "db/settings.h"
#include "support/db_fault/db_fault.h"
#include "unit/mailbox/mailbox_fixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace brindlet::cmd {
namespace {

using List = std::vector<std::string>;

class Senders : public testing::MailboxFixture {};

TEST_F(Senders, UnreadableListIsEmptyAndUnblockNormalises) {
    EXPECT_TRUE(load_blocked_senders(*state).empty());
    // Valid JSON but an object, not an array; it loads as an empty list.
    ASSERT_TRUE(db::db_set_setting(*state->main_db, "blocked_senders", R"({"a":1})"));
    EXPECT_TRUE(load_blocked_senders(*state).empty());
    ASSERT_TRUE(save_blocked_senders(*state, {"a@x.lt", "b@x.lt"}));
    EXPECT_EQ(db::db_get_setting(*state->main_db, "blocked_senders"), R"(["a@x.lt","b@x.lt"])");
    auto after = unblock_sender(*state, " \"A\" <A@X.lt> ");
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, List{"b@x.lt"});
    // An address that is not on the list is no error; the list comes back as it was.
    auto unchanged = unblock_sender(*state, "zz@x.lt");
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, List{"b@x.lt"});
    EXPECT_EQ(load_blocked_senders(*state), List{"b@x.lt"});
}

// A failed read is no empty list: writing back what was read would drop every other address.
TEST_F(Senders, AFailedReadOfTheListAnswersTheErrorAndKeepsTheList) {
    ASSERT_TRUE(save_blocked_senders(*state, {"a@x.lt", "b@x.lt"}));
    // The fault is tied to one connection, so the writer's address is brought out of
    // with_writer(). Each fault then lives in its own block and is gone before the list is read
    // for real.
    auto& writer = *state->main_db->with_writer([](db::Connection& conn) { return &conn; });
    {
        testing::DbFault fault(writer, testing::Fault::interrupt_step, 1);
        auto after = unblock_sender(*state, "a@x.lt");
        ASSERT_FALSE(after);
        EXPECT_TRUE(after.error().starts_with("DB klaida: ")) << after.error();
        // Shows that the error came from the injected fault and not from something else.
        EXPECT_TRUE(fault.fired());
    }
    {
        testing::DbFault fault(writer, testing::Fault::interrupt_step, 1);
        EXPECT_FALSE(read_blocked_senders(*state));
    }
    EXPECT_EQ(load_blocked_senders(*state), (List{"a@x.lt", "b@x.lt"}));
}

TEST_F(Senders, SplitKeepsOrder) {
    std::vector<records::MessageRef> refs{{"1", "t1", "Ona <ona@x.lt>", ""},
                                          {"2", "t2", "jonas@x.lt", ""},
                                          {"3", "t3", "Just A Name", ""},
                                          {"4", "t4", "ONA@x.lt", ""}};
    // Compared by the address inside the brackets, in any letter case. A sender without an address
    // is compared by its whole text, hence "Just A Name". Both halves keep the incoming order.
    auto [blocked, kept] = split_blocked(refs, {"ona@x.lt", "just a name"});
    ASSERT_EQ(blocked.size(), 3u);
    EXPECT_EQ(blocked[0].id, "1");
    EXPECT_EQ(blocked[1].id, "3");
    EXPECT_EQ(blocked[2].id, "4");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, "2");
    EXPECT_EQ(split_blocked(refs, {}).second.size(), 4u);
}

TEST_F(Senders, ThreadCount) {
    store("a1", testing::mail("m1", "t1", 10, "INBOX"));
    store("a1", testing::mail("m2", "t1", 11, "INBOX")); // same thread counts once
    store("a1", testing::mail("m3", "t2", 12, ""));      // archived
    store("a1", testing::mail("m4", "t3", 13, "TRASH"));
    auto tail = testing::mail("m5", "t4", 14, "INBOX");
    tail.from_addr = "xona@uab.lt"; // contains the address, but another sender
    store("a1", tail);
    // Without the inbox limit t1 and the archived t2 count, and the trashed t3 does not; with it
    // only t1 is left. A mere part of an address, "ona", matches nothing.
    struct Case {
        const char* email;
        bool inbox;
        std::int64_t expected;
    } cases[] = {{"ona@uab.lt", false, 2}, {"ona@uab.lt", true, 1}, {"ona", false, 0}};
    for (const auto& c : cases) {
        auto count = sender_thread_count(ctx(), c.email, c.inbox, "a1");
        ASSERT_TRUE(count) << count.error();
        EXPECT_EQ(*count, c.expected) << c.email << c.inbox;
    }
    EXPECT_EQ(*sender_thread_count(ctx(), "ona@uab.lt", false, std::nullopt), 0); // main
    auto unknown = sender_thread_count(ctx(), "ona@uab.lt", false, "nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Tokios dėžutės nėra");
}

// Four threads each remove one even address. If two of them read the same list, the later write
// would put back what the other removed, and an even address would remain.
TEST_F(Senders, ConcurrentUnblocksLoseNoChange) {
    List all;
    for (int i = 0; i < 8; ++i)
        all.push_back("s" + std::to_string(i) + "@x.lt");
    ASSERT_TRUE(save_blocked_senders(*state, all));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i += 2)
        threads.emplace_back(
            [this, i] { EXPECT_TRUE(unblock_sender(*state, "s" + std::to_string(i) + "@x.lt")); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(load_blocked_senders(*state), (List{"s1@x.lt", "s3@x.lt", "s5@x.lt", "s7@x.lt"}));
}

} // namespace
} // namespace brindlet::cmd
