/*
 * Checks how the contact list is made from stored mail. Entries of address headers are first split
 * into a name and a lower-case address, then scored by who wrote to whom and how long ago, and the
 * best are kept. The first tests use literal rows and a fixed clock, so scores come out the same
 * on every run. The last one goes through the command and the store, which adds the choice of
 * account and the exclusion of spam.
 */
#include "cmd/contacts/contacts.h"
#include "unit/mailbox/mailbox_fixture.h"
#include "util/runtime.h"

#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

// Times are in milliseconds since the epoch; a day is 24 * 60 * 60 * 1000 of them.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

TEST(Contacts, AddressEntries) {
    using Parsed = std::optional<std::pair<std::string, std::string>>;
    struct Case {
        const char* entry;
        Parsed expected;
    } cases[] = {
        {" \"Ona Onaitė\" <Ona@UAB.lt> ",
         std::pair{std::string("Ona Onaitė"), std::string("ona@uab.lt")}},
        {"\"ona@uab.lt\"", std::pair{std::string(), std::string("ona@uab.lt")}},
        {"ONA@uab.lt <ona@uab.lt>", std::pair{std::string(), std::string("ona@uab.lt")}},
        {"a@b <c@d.lt>", std::pair{std::string(), std::string("c@d.lt")}},
        {"no address", std::nullopt},
        {"<ona @uab.lt>", std::nullopt},
        {"bounces+123@list.lt", std::nullopt},
        {"Shop <NoReply@shop.lt>", std::nullopt},
        {"info@bounce.lt", std::pair{std::string(), std::string("info@bounce.lt")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_no_reply_address(c.entry), c.expected) << c.entry;
}

TEST(Contacts, RankingWeightsAndRecency) {
    std::vector<db::CorrespondentRow> rows{
        {"me@x.lt", "Jonas <jonas@x.lt>", "", true, kNow}, // sent to: 3
        {"Petras <petras@x.lt>", "me@x.lt, other@x.lt", "cc@x.lt", false, kNow},
        {"petras@x.lt", "ME@X.LT", "", false, kNow + kDay},   // future: full weight
        {"old@x.lt", "me@x.lt", "", false, kNow - 90 * kDay}, // half weight
        {"Me Myself <Me@X.lt>", "", "", false, kNow},
    };
    auto ranked = rank_contacts(rows, {"me@x.lt"}, kNow);
    ASSERT_EQ(ranked.size(), 4u);
    EXPECT_EQ(ranked[0], (records::ContactRow{"Jonas", "jonas@x.lt", 3.0}));
    EXPECT_EQ(ranked[1], (records::ContactRow{"Petras", "petras@x.lt", 2.0}));
    EXPECT_EQ(ranked[2].email, "old@x.lt");
    EXPECT_DOUBLE_EQ(ranked[2].score, 0.5);
    EXPECT_EQ(ranked[3].email, "cc@x.lt");
    EXPECT_DOUBLE_EQ(ranked[3].score, 0.3);
    // other@x.lt was only in the To of received mail.
}

TEST(Contacts, AtMostThreeThousand) {
    std::vector<db::CorrespondentRow> rows;
    // Each sender is a day older than the one before, so scores fall steadily and the cut drops
    // exactly p3000 to p3099.
    for (int i = 0; i < 3100; ++i)
        rows.push_back({"p" + std::to_string(i) + "@x.lt", "", "", false, kNow - i * kDay});
    auto ranked = rank_contacts(rows, {}, kNow);
    ASSERT_EQ(ranked.size(), 3000u);
    EXPECT_EQ(ranked.front().email, "p0@x.lt");
    EXPECT_EQ(ranked.back().email, "p2999@x.lt");
}

class ContactsCommand : public testing::MailboxFixture {};

// Four messages go in and one contact comes out. The others fall away for different reasons: a
// SPAM label, another account's store, and an address that belongs to the user.
TEST_F(ContactsCommand, ReadsOnlyTheCurrentAccountWithoutSpam) {
    store("main", testing::mail("m1", "t1", kNow, "INBOX"));
    auto spam = testing::mail("m2", "t2", kNow, "SPAM");
    spam.from_addr = "spam@x.lt";
    store("main", spam);
    auto other = testing::mail("m3", "t3", kNow, "INBOX");
    other.from_addr = "elsewhere@x.lt";
    store("a1", other);
    auto own = testing::mail("m4", "t4", kNow, "INBOX");
    own.from_addr = "A1@x.lt"; // another account's own address
    store("main", own);
    Runtime runtime{RuntimeOptions{1, 1, nullptr}};
    auto contacts = list_contacts(ctx(), runtime);
    ASSERT_TRUE(contacts) << contacts.error();
    ASSERT_EQ(contacts->size(), 1u);
    EXPECT_EQ((*contacts)[0].email, "ona@uab.lt");
    EXPECT_EQ((*contacts)[0].name, "Ona");
}

} // namespace
} // namespace brindlet::cmd
