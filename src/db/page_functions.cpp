/*
 * Supplies SQL functions written in C++ and the helpers their callers need.
 * register_page_functions attaches them to a connection, after which SQLite calls the static
 * callbacks with raw values. has_label and listed_attachment answer from their arguments alone,
 * and the latter returns NULL where it leaves the decision to the SQL. newest_key keeps its best
 * key in per-group aggregate memory. thread_unmet reads a caller's set through a pointer that
 * bind_thread_set must have bound first.
 */
#include "db/page_functions.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>

namespace brindlet::db {

namespace {

// The text is fetched before its byte count because fetching may convert the value, and the count
// must be that of the converted text. The view points into memory SQLite owns, so it must not be
// kept beyond the callback.
std::string_view text_arg(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                : std::string_view();
}

// label as a whole element of the comma-separated list, as ",label," within ",labels,".
bool holds(std::string_view labels, std::string_view label) {
    // A hit inside a longer label does not end the search. For "AB2,AB" and "AB", the hit at 0 is
    // followed by '2' and rejected; the one at 4 has a comma before it and the end after it.
    for (auto at = labels.find(label); at != std::string_view::npos;
         at = labels.find(label, at + 1)) {
        const auto end = at + label.size();
        if ((at == 0 || labels[at - 1] == ',') && (end == labels.size() || labels[end] == ','))
            return true;
    }
    return false;
}

void has_label(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NULL in either argument gives NULL, as SQL's own operators do.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, holds(text_arg(argv[0]), text_arg(argv[1])) ? 1 : 0);
}

// Lives in SQLite's zeroed aggregate memory, so it needs no constructor or destructor.
struct NewestKey {
    std::array<char, 48> text;
    std::size_t size;
    bool any;
};

void newest_key_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The first call for a group gets zeroed memory, so any is false and its candidate is taken
    // unconditionally; later calls for that group get the same block back.
    auto* best = static_cast<NewestKey*>(sqlite3_aggregate_context(ctx, sizeof(NewestKey)));
    if (!best)
        return sqlite3_result_error_nomem(ctx);
    // printf's %d takes each argument as an integer the same way.
    NewestKeyText key;
    const auto candidate =
        newest_key_text(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]), key);
    // Keys compare as text. Zero padding makes this agree with date order for non-negative dates
    // of up to 15 digits: 000000000001700 sorts below 000000000020000, though "1700" and "20000"
    // happen to do so unpadded only by their first digit.
    if (!best->any || candidate > std::string_view(best->text.data(), best->size)) {
        std::copy(candidate.begin(), candidate.end(), best->text.begin());
        best->size = candidate.size();
        best->any = true;
    }
}

void newest_key_final(sqlite3_context* ctx) {
    // Size 0 asks for the existing block without allocating one, so a group with no rows gives
    // null here and NULL in SQL.
    auto* best = static_cast<NewestKey*>(sqlite3_aggregate_context(ctx, 0));
    if (!best || !best->any)
        return sqlite3_result_null(ctx);
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the aggregate memory is
    // freed after this call.
    sqlite3_result_text(ctx, best->text.data(), static_cast<int>(best->size), SQLITE_TRANSIENT);
}

// lower must already be lower case. Only A to Z are folded, as SQLite's LIKE does by default.
bool is_ascii_lower(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char c, char l) {
               return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == l;
           });
}

// Reads the list as events, without building it: an array of flat objects, each judged as the
// SQL judges one json_each value. Any other shape, a repeated key (the SQL's lookup takes the
// first) or a value the SQL would convert stops it undecided.
class AttachmentReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Has a value only once the outer array has closed; a read that stopped early stays undecided.
    std::optional<bool> answer() const { return done_ ? std::optional(any_) : std::nullopt; }

    bool null() override { return scalar(Kind::null, {}); }
    bool boolean(bool) override { return scalar(Kind::other, {}); }
    bool number_integer(number_integer_t) override { return scalar(Kind::other, {}); }
    bool number_unsigned(number_unsigned_t) override { return scalar(Kind::other, {}); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other, {}); }
    bool string(string_t& value) override { return scalar(Kind::text, value); }
    bool binary(binary_t&) override { return false; }

    bool start_array(std::size_t) override {
        // depth_ is 0 outside the list, 1 in the array and 2 in an object. Returning false from a
        // callback ends the parse, which is how nested arrays and objects are turned away.
        if (depth_ != 0)
            return false;
        depth_ = 1;
        return true;
    }
    bool end_array() override {
        done_ = true;
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth_ != 1)
            return false;
        depth_ = 2;
        element_ = {};
        return true;
    }
    bool key(string_t& name) override {
        if (std::find(element_.keys.begin(), element_.keys.end(), name) != element_.keys.end())
            return false;
        element_.keys.push_back(name);
        return true;
    }
    bool end_object() override {
        depth_ = 1;
        auto one = judged();
        if (!one)
            return false;
        // A match does not end the read: a later element that cannot be judged still leaves the
        // whole list undecided.
        any_ = any_ || *one;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Kind { missing, null, text, other };
    struct Value {
        Kind kind = Kind::missing;
        std::string text;
    };
    struct Element {
        std::vector<std::string> keys;
        Value content_id, mime, filename;
    };

    bool scalar(Kind kind, std::string_view text) {
        // Turns away a bare value at the top level or directly in the array. At depth 2 a key has
        // always come first, so keys.back() below exists.
        if (depth_ != 2)
            return false;
        const auto& name = element_.keys.back();
        Value* slot = name == "content_id"  ? &element_.content_id
                      : name == "mime_type" ? &element_.mime
                      : name == "filename"  ? &element_.filename
                                            : nullptr;
        if (slot)
            *slot = {kind, std::string(text)};
        return true;
    }

    // COALESCE(content_id, '') = '', then mime type and file name present and not an
    // invitation's. A NUL in a text would cut SQLite's LIKE short.
    std::optional<bool> judged() const {
        const auto& e = element_;
        // A number or boolean is left undecided, whereas a missing, null or empty content_id goes
        // on to the next checks.
        if (e.content_id.kind == Kind::other)
            return std::nullopt;
        if (e.content_id.kind == Kind::text && !e.content_id.text.empty())
            return false;
        auto present = [](const Value& v) {
            return v.kind != Kind::missing && v.kind != Kind::null;
        };
        if (!present(e.mime) || !present(e.filename))
            return false;
        for (const auto* v : {&e.mime, &e.filename})
            if (v->kind != Kind::text || v->text.find('\0') != std::string::npos)
                return std::nullopt;
        if (is_ascii_lower(e.mime.text, "text/calendar") ||
            is_ascii_lower(e.mime.text, "application/ics"))
            return false;
        // "plan.ICS" ends in ".ICS", which folds to ".ics", so it does not count; "plan.pdf" does.
        const std::string_view name(e.filename.text);
        return !(name.size() >= 4 && is_ascii_lower(name.substr(name.size() - 4), ".ics"));
    }

    int depth_ = 0;
    bool done_ = false;
    bool any_ = false;
    Element element_;
};

// For a text json_valid accepts.
std::optional<bool> listed_attachment(std::string_view attachments) {
    if (attachments == "[]")
        return false;
    // Escapes are left to the SQL: its key lookup reads keys as written.
    if (attachments.find('\\') != std::string_view::npos)
        return std::nullopt;
    AttachmentReader reader;
    // False covers both malformed text and a callback that stopped the parse.
    if (!nlohmann::json::sax_parse(attachments.begin(), attachments.end(), &reader))
        return std::nullopt;
    return reader.answer();
}

void listed_attachment_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT)
        return sqlite3_result_null(ctx);
    auto listed = listed_attachment(text_arg(argv[0]));
    if (!listed)
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, *listed ? 1 : 0);
}

// sqlite3_value_pointer returns null unless this type name matches the one given at binding, so
// both sides use this constant.
constexpr const char* kThreadSetType = "brindlet_thread_set";

void thread_unmet(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* threads =
        static_cast<const ThreadIdSet*>(sqlite3_value_pointer(argv[0], kThreadSetType));
    // A missing set or a thread id that is not text counts as unmet, giving 1.
    const bool met = threads && sqlite3_value_type(argv[1]) == SQLITE_TEXT &&
                     threads->contains(text_arg(argv[1]));
    sqlite3_result_int(ctx, met ? 0 : 1);
}

} // namespace

std::string_view newest_key_text(std::int64_t internal_date, std::int64_t rowid,
                                 NewestKeyText& key) {
    // A date of 1700 with rowid 42 gives "000000000001700-42". The view points into key, so key
    // must outlive it.
    auto end = fmt::format_to_n(key.data(), key.size(), "{:015d}-{}", internal_date, rowid);
    return {key.data(), end.size};
}

// The statement holds the set's address, not a copy, so the set must outlive the statement's use
// of it.
Status bind_thread_set(Statement& stmt, int index, const ThreadIdSet& threads) {
    // SQLite only hands the pointer back; it never writes through it.
    return stmt.bind_pointer(index, const_cast<ThreadIdSet*>(&threads), kThreadSetType);
}

// SQLite keeps functions per connection, so this must run on a connection before SQL there names
// them. The number after each name is the argument count, which is what lets the callbacks index
// argv without checking.
Status register_page_functions(Connection& conn) {
    // Not deterministic: the set grows while a statement steps.
    BRINDLET_TRY(register_function(conn, {"thread_unmet", 2, false, thread_unmet}));
    BRINDLET_TRY(register_function(conn, {"has_label", 2, true, has_label}));
    BRINDLET_TRY(register_function(
        conn, {"newest_key", 2, true, nullptr, newest_key_step, newest_key_final}));
    return register_function(conn, {"listed_attachment", 1, true, listed_attachment_sql});
}

} // namespace brindlet::db
