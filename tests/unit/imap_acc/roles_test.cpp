/*
 * Feeds literal values to the IMAP helpers that turn server data into local data and back: mailbox
 * lists into roles, wire names into UTF-8, flags into labels, and message keys into ids. Most
 * tests are tables whose rows each pin one rule, with the input printed when a row fails. No
 * server or store is set up, and the tests share no state, so their order doesn't matter. The
 * expected strings matter byte for byte, because ids and label lists are compared as text.
 */
#include "imap_acc/fill.h"
#include "imap_acc/mutf7.h"
#include "imap_acc/ops.h"
#include "imap_acc/search.h"
#include "imap_acc/state.h"
#include "ms_auth/xoauth2.h"

#include <gtest/gtest.h>

namespace brindlet::imap_acc {
namespace {

// Builds one line of a mailbox listing. The noselect flag is separate from the attribute strings,
// so a case can set either one without the other.
ListEntry box(std::string name, std::vector<std::string> attributes = {}, bool noselect = false) {
    return {std::move(name), std::move(attributes), noselect};
}

// The inbox role is "INBOX" even when the list has no such entry, as in the first case. For the
// other roles an attribute outranks a name, wherever the two stand in the list.
TEST(Roles, DetectionTable) {
    struct Case {
        const char* what;
        std::vector<ListEntry> list;
        RoleNames expected;
    };
    // Names match on their last part and without regard to case: "Mail/TRASH" is trash and
    // "INBOX.Sent" is sent. The part must match whole, so "Trashcan" loses to "Deleted Items". A
    // mailbox marked unselectable, by flag or attribute, can't win by name, yet "Papers" still
    // wins through its \TRASH attribute.
    const std::vector<Case> cases{
        {"an attribute beats an earlier name",
         {box("Sent"), box("Sent Items", {"\\Sent"})},
         {{"inbox", "INBOX"}, {"sent", "Sent Items"}}},
        {"dotted names without attributes",
         {box("INBOX"), box("INBOX.Sent"), box("INBOX.Drafts"), box("INBOX.Trash")},
         {{"inbox", "INBOX"},
          {"sent", "INBOX.Sent"},
          {"drafts", "INBOX.Drafts"},
          {"trash", "INBOX.Trash"}}},
        {"modified UTF-7 Lithuanian names, spelt as the server does",
         {box("I&AWE-si&AXM-sti"), box("&AWA-iuk&AWE-lin&ARc-"), box("Archyvas")},
         {{"inbox", "INBOX"},
          {"sent", "I&AWE-si&AXM-sti"},
          {"trash", "&AWA-iuk&AWE-lin&ARc-"},
          {"archive", "Archyvas"}}},
        {"trash comes before deleted items",
         {box("Deleted Items"), box("Mail/TRASH")},
         {{"inbox", "INBOX"}, {"trash", "Mail/TRASH"}}},
        {"deleted items when nothing is called trash",
         {box("Deleted Items"), box("Trashcan")},
         {{"inbox", "INBOX"}, {"trash", "Deleted Items"}}},
        {"archive falls back to \\All",
         {box("All Mail", {"\\All"}), box("Junk E-mail")},
         {{"inbox", "INBOX"},
          {"all", "All Mail"},
          {"archive", "All Mail"},
          {"junk", "Junk E-mail"}}},
        {"attributes compare lower-cased; \\Noselect never wins by name",
         {box("Sent", {}, true), box("Drafts", {"\\NoSelect"}), box("Papers", {"\\TRASH"}, true)},
         {{"inbox", "INBOX"}, {"trash", "Papers"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detect_roles(c.list), c.expected) << c.what;
}

// Modified UTF-7 writes non-ASCII text as base64 of UTF-16BE between "&" and "-". "š" is U+0161,
// bytes 01 61, which encode to "AWE", hence "&AWE-". A literal ampersand is written "&-".
TEST(Roles, ModifiedUtf7Names) {
    const std::pair<std::string, std::string> names[] = {
        {"I&AWE-si&AXM-sti", "Išsiųsti"},
        {"&AWA-iuk&AWE-lin&ARc-", "Šiukšlinė"},
        {"Juodra&AWE-%&AQ0-iai", "Juodraš%čiai"},
        {"A&-B", "A&B"},
    };
    // Both directions are checked, since a name shown to the user must lead back to the exact
    // mailbox name on the server.
    for (const auto& [wire, utf8] : names) {
        EXPECT_EQ(mailbox_name_to_utf8(wire), utf8);
        EXPECT_EQ(mailbox_name_from_utf8(utf8), wire);
    }
    // The shift sequence has no closing "-", so the name can't be decoded and comes back
    // unchanged.
    EXPECT_EQ(mailbox_name_to_utf8("Bad&AWE"), "Bad&AWE");
}

// An id is "i:", a role and two numbers. 4294967295 is the largest 32-bit value and is accepted;
// one more is refused rather than wrapped to 0. Text after a fourth field is ignored, but a prefix
// before "i:" or an empty number makes the id unreadable.
TEST(Ids, ParseImapMessageId) {
    struct Case {
        const char* id;
        std::optional<ImapId> expected;
    };
    const Case cases[] = {
        {"i:inbox:7:42", ImapId{"inbox", 7, 42}},
        {"i:sent:0:4294967295", ImapId{"sent", 0, 4294967295u}},
        {"i:trash:1:2:extra", ImapId{"trash", 1, 2}},
        {"i:inbox:1:4294967296", std::nullopt},
        {"p:trash:i:inbox:1:2", std::nullopt},
        {"i:inbox:1", std::nullopt},
        {"i:inbox:x:2", std::nullopt},
        {"i:inbox:1:", std::nullopt},
        {"18c4ab", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_imap_message_id(c.id), c.expected) << c.id;
    EXPECT_EQ(imap_message_id("inbox", 7, 42), "i:inbox:7:42");
}

// UNREAD comes from the absence of \Seen, and flags compare without regard to case. Sent mail and
// drafts get no UNREAD even without \Seen. Archive has no label of its own, so a seen, unflagged
// message there would have an empty list.
TEST(Labels, FromFlags) {
    using V = std::vector<std::string>;
    struct Case {
        const char* role;
        V flags;
        V expected;
    };
    const Case cases[] = {
        {"inbox", {}, {"INBOX", "UNREAD"}},
        {"inbox", {"\\Seen", "\\Flagged"}, {"INBOX", "STARRED"}},
        {"sent", {}, {"SENT"}},
        {"drafts", {"\\Flagged"}, {"DRAFT", "STARRED"}},
        {"trash", {"\\seen"}, {"TRASH"}},
        {"archive", {}, {"UNREAD"}},
        {"archive", {"\\Seen", "\\Flagged"}, {"STARRED"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labels_from_flags(c.role, c.flags), c.expected) << c.role;
}

// Removals and additions work on a comma-separated list and keep its order. Empty pieces vanish,
// and a label already present isn't added twice. Duplicates already in the list stay, and names
// compare by case, so removing "b" leaves "A,B,A" as it was.
TEST(Labels, EditLabelList) {
    EXPECT_EQ(edit_label_list("INBOX,UNREAD", {"STARRED"}, {"UNREAD"}), "INBOX,STARRED");
    EXPECT_EQ(edit_label_list(",INBOX,,SENT", {}, {}), "INBOX,SENT");
    EXPECT_EQ(edit_label_list("INBOX", {"INBOX"}, {}), "INBOX");
    EXPECT_EQ(edit_label_list("A,B,A", {""}, {"b"}), "A,B,A");
    EXPECT_EQ(edit_label_list("", {"TRASH", "UNREAD"}, {"INBOX"}), "TRASH,UNREAD");
}

// An id is "t" followed by the first 16 hex digits of the hash, 64 bits in all. Fixed values are
// expected because a change in the hashed text or the prefix would give the same conversation a
// different id.
TEST(Threads, IdsAreSha256Prefixes) {
    EXPECT_EQ(new_thread_id("<root@example.com>"), "tf7f0c35ba6b570d0");
    EXPECT_EQ(new_thread_id("<a@b>"), "tfd42a84f5894fff5");
    EXPECT_EQ(new_thread_id("Hello|Ann <ann@example.com>|0"), "ta919bc34deaa5f47");
}

// Quotes and backslashes are dropped, so the query can't end or escape a quoted string. Control
// characters go too, including DEL and the two-byte U+0085, while the two-byte "ž" must survive. A
// query made only of such characters becomes empty.
TEST(Search, QuerySanitised) {
    EXPECT_EQ(sanitize_search_query("\"exact phrase\" a\\b"), "exact phrase ab");
    EXPECT_EQ(sanitize_search_query("\"\"\\"), "");
    EXPECT_EQ(sanitize_search_query("ž\x01\t\xC2\x85x\x7F"), "žx");
}

TEST(Xoauth2, ClientResponse) {
    // The literal is split because a hex escape takes as many hex digits as follow: "\x01auth"
    // would be read as \x01a and "uth". A \x01 ends each field and one more ends the response.
    EXPECT_EQ(ms_auth::xoauth2_string("ann@example.com", "tok"),
              std::string("user=ann@example.com\x01"
                          "auth=Bearer tok\x01\x01"));
}

} // namespace
} // namespace brindlet::imap_acc
