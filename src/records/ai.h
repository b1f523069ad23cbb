// Records read from an AI model's reply (lenient about absent keys, strict
// about types) and the AI results written for the front end.
#pragma once

#include "records/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::records {

// One suggested project as the model writes it.
struct S {
    std::string name;
    std::string description;
    bool operator==(const S&) const = default;
};

template <> struct RecordDef<S> {
    static constexpr std::string_view name = "S";
    // Only name is required, so {"name":"x"} and the one-element array ["x"] both read and leave
    // description empty. A description given as null still fails, since its type is not optional.
    static constexpr auto fields =
        std::tuple{required("name", &S::name), defaulted("description", &S::description)};
};

// The default-built plan is also what read_plan_or_empty returns on failure, so a caller cannot
// tell an unreadable reply from a reply of {}.
struct AskPlan {
    // One element of the wrong type fails the whole list and with it the plan: ["a", 5] does not
    // yield "a".
    std::vector<std::string> keywords;
    std::string gmail_query;
    std::vector<std::int64_t> projects;
    bool operator==(const AskPlan&) const = default;
};

template <> struct RecordDef<AskPlan> {
    static constexpr std::string_view name = "AskPlan";
    // With nothing required, the shortest array form has length 0, so [] reads as the empty plan
    // just as {} does. [["a"], "q"] fills keywords and gmail_query by position and leaves projects
    // empty.
    static constexpr auto fields = std::tuple{defaulted("keywords", &AskPlan::keywords),
                                              defaulted("gmail_query", &AskPlan::gmail_query),
                                              defaulted("projects", &AskPlan::projects)};
};

struct DigestItem {
    std::string t;
    std::string text;
    // Held as text, so a reply with the bare number 12.5 fails the read while the string "12.5" is
    // kept.
    std::string amount;
    bool operator==(const DigestItem&) const = default;
};

template <> struct RecordDef<DigestItem> {
    static constexpr std::string_view name = "DigestItem";
    // The order here sets both the order of written keys and the meaning of the array form: ["a",
    // "b"] sets t and text and leaves amount empty.
    static constexpr auto fields =
        std::tuple{defaulted("t", &DigestItem::t), defaulted("text", &DigestItem::text),
                   defaulted("amount", &DigestItem::amount)};
};

// The lists stay empty when the reply leaves them out, but one item that does not read fails the
// whole digest, the good sections included.
struct DigestAi {
    std::string summary;
    std::vector<DigestItem> answered;
    std::vector<DigestItem> open;
    std::vector<DigestItem> dev_tasks;
    std::vector<DigestItem> billing;
    std::string other;
    bool operator==(const DigestAi&) const = default;
};

template <> struct RecordDef<DigestAi> {
    using D = DigestAi;
    static constexpr std::string_view name = "DigestAi";
    // Keys not listed here are skipped. A listed key that appears twice fails, and so does null
    // for one of them, as no member is optional.
    static constexpr auto fields =
        std::tuple{defaulted("summary", &D::summary), defaulted("answered", &D::answered),
                   defaulted("open", &D::open),       defaulted("dev_tasks", &D::dev_tasks),
                   defaulted("billing", &D::billing), defaulted("other", &D::other)};
};

// Readers of the text cut out of a model's reply. The two that fail say
// "Nepavyko perskaityti AI atsakymo: " and the positioned reader message.
Result<std::vector<S>> read_project_suggestions(std::string_view text);
Result<DigestAi> read_digest(std::string_view text);
// A plan that does not read is the empty plan.
AskPlan read_plan_or_empty(std::string_view text);

// Has the same two members as S but a stricter definition: {"name":"x"} reads as S and fails here
// for want of description.
struct ProjectSuggestion {
    std::string name;
    std::string description;
    bool operator==(const ProjectSuggestion&) const = default;
};

template <> struct RecordDef<ProjectSuggestion> {
    static constexpr std::string_view name = "ProjectSuggestion";
    static constexpr auto fields =
        std::tuple{required("name", &ProjectSuggestion::name),
                   required("description", &ProjectSuggestion::description)};
};

struct MailHit {
    // Unsigned, so the reader asks for 0 or more and -1 is refused.
    std::uint64_t n = 0;
    std::string account_id;
    std::string account_email;
    std::string thread_id;
    std::string subject;
    std::string from;
    std::int64_t date_ms = 0;
    bool operator==(const MailHit&) const = default;
};

template <> struct RecordDef<MailHit> {
    using M = MailHit;
    static constexpr std::string_view name = "MailHit";
    // All seven keys are required, so an object lacking one fails and the array form needs exactly
    // seven elements.
    static constexpr auto fields = std::tuple{required("n", &M::n),
                                              required("account_id", &M::account_id),
                                              required("account_email", &M::account_email),
                                              required("thread_id", &M::thread_id),
                                              required("subject", &M::subject),
                                              required("from", &M::from),
                                              required("date_ms", &M::date_ms)};
};

struct AskAnswer {
    std::string answer;
    // Each hit is nested as a whole object. An empty list is written as [] rather than left out,
    // and the key must be there when read.
    std::vector<MailHit> sources;
    // Stored on its own; nothing here ties it to the size of sources.
    std::uint64_t searched = 0;
    bool operator==(const AskAnswer&) const = default;
};

template <> struct RecordDef<AskAnswer> {
    static constexpr std::string_view name = "AskAnswer";
    static constexpr auto fields =
        std::tuple{required("answer", &AskAnswer::answer), required("sources", &AskAnswer::sources),
                   required("searched", &AskAnswer::searched)};
};

// Has the text and amount of a DigestItem, with thread_id and subject in place of t.
struct AmountRow {
    std::string thread_id;
    std::string subject;
    std::string text;
    std::string amount;
    bool operator==(const AmountRow&) const = default;
};

template <> struct RecordDef<AmountRow> {
    static constexpr std::string_view name = "AmountRow";
    static constexpr auto fields = std::tuple{
        required("thread_id", &AmountRow::thread_id), required("subject", &AmountRow::subject),
        required("text", &AmountRow::text), required("amount", &AmountRow::amount)};
};

// Follows DigestAi section by section, with AmountRow for DigestItem and threads added. Nothing
// links the two types, so a section added to one must be added to the other by hand, in the struct
// and in its RecordDef.
struct DigestView {
    std::string summary;
    std::vector<AmountRow> answered;
    std::vector<AmountRow> open;
    std::vector<AmountRow> dev_tasks;
    std::vector<AmountRow> billing;
    std::string other;
    std::uint64_t threads = 0;
    bool operator==(const DigestView&) const = default;
};

template <> struct RecordDef<DigestView> {
    using D = DigestView;
    static constexpr std::string_view name = "DigestView";
    // Being required matters to reading only. A default view is still written with all seven keys,
    // its lists as [] and threads as 0.
    static constexpr auto fields =
        std::tuple{required("summary", &D::summary), required("answered", &D::answered),
                   required("open", &D::open),       required("dev_tasks", &D::dev_tasks),
                   required("billing", &D::billing), required("other", &D::other),
                   required("threads", &D::threads)};
};

// Can be written but not read: Codec<double> has no read, so asking for a reader of this record,
// or of one that holds it, does not compile.
struct UsageRow {
    std::string key;
    std::int64_t calls = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    double cost_usd = 0; // null when not finite
    std::int64_t errors = 0;
    bool operator==(const UsageRow&) const = default;
};

template <> struct RecordDef<UsageRow> {
    using U = UsageRow;
    static constexpr std::string_view name = "UsageRow";
    static constexpr auto fields = std::tuple{required("key", &U::key),
                                              required("calls", &U::calls),
                                              required("input_tokens", &U::input_tokens),
                                              required("output_tokens", &U::output_tokens),
                                              required("cost_usd", &U::cost_usd),
                                              required("errors", &U::errors)};
};

struct UsageReport {
    // The braces set key, the first member, and leave the figures at 0. A member placed before key
    // would take the "total" text instead.
    UsageRow total{"total"};
    std::vector<UsageRow> by_feature;
    std::vector<UsageRow> by_day;
    std::vector<UsageRow> by_model;
    bool operator==(const UsageReport&) const = default;
};

template <> struct RecordDef<UsageReport> {
    using U = UsageReport;
    static constexpr std::string_view name = "UsageReport";
    // The total is a nested object under its own key, not flattened, so its figures do not mix
    // with the three lists beside it.
    static constexpr auto fields =
        std::tuple{required("total", &U::total), required("by_feature", &U::by_feature),
                   required("by_day", &U::by_day), required("by_model", &U::by_model)};
};

// The Claude Code sign-in as the tool reports it.
struct CliAuthStatus {
    bool logged_in = false;
    std::string method;
    std::optional<std::string> email;
    std::optional<std::int64_t> expires_at; // epoch milliseconds
    bool operator==(const CliAuthStatus&) const = default;
};

template <> struct RecordDef<CliAuthStatus> {
    using C = CliAuthStatus;
    static constexpr std::string_view name = "CliAuthStatus";
    // email and expires_at are required keys of optional type: leaving one out fails, while null
    // reads as no value. An unset one is written as null, so written output reads back.
    static constexpr auto fields =
        std::tuple{required("logged_in", &C::logged_in), required("method", &C::method),
                   required("email", &C::email), required("expires_at", &C::expires_at)};
};

// The Codex sign-in: method "chatgpt", "api_key" or "".
struct CodexAuthStatus {
    bool logged_in = false;
    std::string method;
    bool operator==(const CodexAuthStatus&) const = default;
};

template <> struct RecordDef<CodexAuthStatus> {
    using C = CodexAuthStatus;
    static constexpr std::string_view name = "CodexAuthStatus";
    // The reader takes any string for method and does not hold it to the three values above; code
    // that branches on it needs a case for the rest.
    static constexpr auto fields =
        std::tuple{required("logged_in", &C::logged_in), required("method", &C::method)};
};

} // namespace brindlet::records
