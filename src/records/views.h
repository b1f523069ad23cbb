// What the store holds about mail, as the front end gets it: one message, one
// line of a thread list (plain and unified), a project, a sign-in code.
#pragma once

#include "records/attachment.h"
#include "records/codec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::records {

// Besides going to the front end, this is what the mail rules and the category heuristic read, so
// a change in what a member holds also changes how mail is sorted.
struct MessageView {
    std::string id;
    std::string thread_id;
    // Searched whole by rules on the field "from", while the sender history takes the bare address
    // out of it first.
    std::string from_addr;
    std::string reply_to;
    // A rule on the field "to" searches this text and cc together.
    std::string to_addr;
    std::string cc;
    std::string subject;
    std::string date;
    std::string snippet;
    // The category heuristic looks for unsubscribe phrases here and not in body_html, so a phrase
    // present only in the HTML does not count.
    std::string body_text;
    std::string body_html;
    std::int64_t internal_date = 0;
    bool is_unread = false;
    // Items are separated by a bare comma. has_label does not trim, so "INBOX, DRAFT" does not
    // hold DRAFT while "INBOX,DRAFT" does.
    std::string labels;
    std::string message_id_header;
    std::string references;
    // Listed with required in the definition below although it is optional here, unlike the
    // optional tokens in tokens.h, which use defaulted.
    std::optional<std::string> summary;
    std::vector<Attachment> attachments;
    std::optional<std::string> category;
    std::string reaction;
    std::string in_reply_to;
    // The heuristic tests this for "list", "auto" and "none". The initial empty string is none of
    // these, so it does not count as "none" and cannot lead to a tentative "people".
    std::string bulk;
    bool operator==(const MessageView&) const = default;
};

template <> struct RecordDef<MessageView> {
    using M = MessageView;
    static constexpr std::string_view name = "MessageView";
    // Each entry ties a key to a member. The key is a text of its own, so renaming a member leaves
    // the JSON alone, while a member added without an entry is compared by operator== but is not
    // part of the record.
    static constexpr auto fields = std::tuple{required("id", &M::id),
                                              required("thread_id", &M::thread_id),
                                              required("from_addr", &M::from_addr),
                                              required("reply_to", &M::reply_to),
                                              required("to_addr", &M::to_addr),
                                              required("cc", &M::cc),
                                              required("subject", &M::subject),
                                              required("date", &M::date),
                                              required("snippet", &M::snippet),
                                              required("body_text", &M::body_text),
                                              required("body_html", &M::body_html),
                                              required("internal_date", &M::internal_date),
                                              required("is_unread", &M::is_unread),
                                              required("labels", &M::labels),
                                              required("message_id_header", &M::message_id_header),
                                              required("references", &M::references),
                                              required("summary", &M::summary),
                                              required("attachments", &M::attachments),
                                              required("category", &M::category),
                                              required("reaction", &M::reaction),
                                              required("in_reply_to", &M::in_reply_to),
                                              required("bulk", &M::bulk)};
};

// Whether a comma-separated label list holds exactly this item (no trimming).
bool has_label(std::string_view labels, std::string_view label);

// True when every message carries the label DRAFT (an empty list included).
bool all_drafts(const std::vector<MessageView>& messages);

// Carries a snippet and flags in place of the bodies and headers of MessageView, which keeps a
// long list small. The two types share no base, so a key wanted in both has to be added to each.
struct ThreadRow {
    std::string id;
    std::string thread_id;
    std::string from_addr;
    std::string to_addr;
    std::string subject;
    std::string snippet;
    std::string date;
    std::int64_t internal_date = 0;
    bool is_unread = false;
    bool is_starred = false;
    bool has_attachments = false;
    std::int64_t thread_count = 0;
    std::optional<std::string> summary;
    std::optional<std::string> category;
    std::string labels;
    std::string mine_last;    // left out when empty
    std::int64_t mine_at = 0; // left out when 0
    bool operator==(const ThreadRow&) const = default;
};

template <> struct RecordDef<ThreadRow> {
    using T = ThreadRow;
    static constexpr std::string_view name = "ThreadRow";
    // The last two keys are left out independently of each other: a row with mine_last set and
    // mine_at 0 has the first key and lacks the second. Both are defaulted rather than required
    // because a written row may lack them when it is read again.
    static constexpr auto fields = std::tuple{
        required("id", &T::id),
        required("thread_id", &T::thread_id),
        required("from_addr", &T::from_addr),
        required("to_addr", &T::to_addr),
        required("subject", &T::subject),
        required("snippet", &T::snippet),
        required("date", &T::date),
        required("internal_date", &T::internal_date),
        required("is_unread", &T::is_unread),
        required("is_starred", &T::is_starred),
        required("has_attachments", &T::has_attachments),
        required("thread_count", &T::thread_count),
        required("summary", &T::summary),
        required("category", &T::category),
        required("labels", &T::labels),
        defaulted("mine_last", &T::mine_last).omit_when([](const std::string& s) {
            // True means that the key is left out.
            return s.empty();
        }),
        defaulted("mine_at", &T::mine_at).omit_when([](std::int64_t v) { return v == 0; })};
};

// A thread row of the unified view: the row's keys, then `account_id`.
struct UnifiedThreadRow {
    // A member and not a base class, so code reaches the thread's values through row even though
    // the JSON has them at the top level.
    ThreadRow row;
    std::string account_id;
    bool operator==(const UnifiedThreadRow&) const = default;
};

template <> struct RecordDef<UnifiedThreadRow> {
    static constexpr std::string_view name = "UnifiedThreadRow";
    // flatten puts the row's keys beside account_id, with no key "row" around them. ThreadRow must
    // therefore not gain a key account_id of its own, and any key added to it shows up here as
    // well.
    static constexpr auto fields = std::tuple{
        flatten(&UnifiedThreadRow::row), required("account_id", &UnifiedThreadRow::account_id)};
};

// Written for the front end and read back from `save_projects`.
struct Project {
    // Stays 0 when the project read back names no id.
    std::int64_t id = 0;
    std::string name;
    std::string description;
    std::int64_t threads = 0;
    bool operator==(const Project&) const = default;
};

template <> struct RecordDef<Project> {
    static constexpr std::string_view name = "Project";
    // Only the name is demanded, so a project can come back from the front end without an id, a
    // description or a thread count.
    static constexpr auto fields = std::tuple{
        defaulted("id", &Project::id), required("name", &Project::name),
        defaulted("description", &Project::description), defaulted("threads", &Project::threads)};
};

struct CodeItem {
    std::string message_id;
    std::string thread_id;
    std::string from;
    std::string subject;
    // Independent of link: the type allows either, both or neither, so a reader has to check each.
    std::optional<std::string> code;
    std::optional<std::string> link;
    std::int64_t at = 0;
    bool operator==(const CodeItem&) const = default;
};

template <> struct RecordDef<CodeItem> {
    static constexpr std::string_view name = "CodeItem";
    static constexpr auto fields = std::tuple{required("message_id", &CodeItem::message_id),
                                              required("thread_id", &CodeItem::thread_id),
                                              required("from", &CodeItem::from),
                                              required("subject", &CodeItem::subject),
                                              required("code", &CodeItem::code),
                                              required("link", &CodeItem::link),
                                              required("at", &CodeItem::at)};
};

// The sidebar numbers: the inbox's and the scheduled count picked out of the counts map.
struct CountsView {
    // A plain copy. Nothing here keeps it or scheduled in step with folders, so whoever changes
    // the map sets these two again.
    std::int64_t inbox_unread = 0;
    std::int64_t scheduled = 0;
    // Being a std::map, it is walked in key order, not in the order in which the folders were
    // added.
    std::map<std::string, std::int64_t> folders;
    bool operator==(const CountsView&) const = default;
};

template <> struct RecordDef<CountsView> {
    static constexpr std::string_view name = "CountsView";
    static constexpr auto fields = std::tuple{required("inbox_unread", &CountsView::inbox_unread),
                                              required("scheduled", &CountsView::scheduled),
                                              required("folders", &CountsView::folders)};
};

// A page of server search results, in the server's order.
struct SearchPage {
    std::vector<ThreadRow> items;
    // No value differs from an empty string, both here and in comparisons.
    std::optional<std::string> next_page;
    bool operator==(const SearchPage&) const = default;
};

template <> struct RecordDef<SearchPage> {
    static constexpr std::string_view name = "SearchPage";
    static constexpr auto fields = std::tuple{required("items", &SearchPage::items),
                                              required("next_page", &SearchPage::next_page)};
};

// One recipient suggestion of the composer.
struct ContactRow {
    std::string name;
    std::string email;
    // Compared exactly by operator==, so two rows whose scores differ only by rounding are
    // unequal, and a NaN score makes a row unequal to itself.
    double score = 0;
    bool operator==(const ContactRow&) const = default;
};

template <> struct RecordDef<ContactRow> {
    static constexpr std::string_view name = "ContactRow";
    static constexpr auto fields =
        std::tuple{required("name", &ContactRow::name), required("email", &ContactRow::email),
                   required("score", &ContactRow::score)};
};

} // namespace brindlet::records
