#include "db/page_functions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>

namespace brindlet::db {

namespace {

std::string_view text_arg(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                : std::string_view();
}

// label as a whole element of the comma-separated list, as ",label," within ",labels,".
bool holds(std::string_view labels, std::string_view label) {
    for (auto at = labels.find(label); at != std::string_view::npos;
         at = labels.find(label, at + 1)) {
        const auto end = at + label.size();
        if ((at == 0 || labels[at - 1] == ',') && (end == labels.size() || labels[end] == ','))
            return true;
    }
    return false;
}

void has_label(sqlite3_context* ctx, int, sqlite3_value** argv) {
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
    auto* best = static_cast<NewestKey*>(sqlite3_aggregate_context(ctx, sizeof(NewestKey)));
    if (!best)
        return sqlite3_result_error_nomem(ctx);
    // printf's %d takes each argument as an integer the same way.
    std::array<char, 48> key;
    auto end = fmt::format_to_n(key.data(), key.size(), "{:015d}-{}", sqlite3_value_int64(argv[0]),
                                sqlite3_value_int64(argv[1]));
    const std::string_view candidate(key.data(), end.size);
    if (!best->any || candidate > std::string_view(best->text.data(), best->size)) {
        std::copy(candidate.begin(), candidate.end(), best->text.begin());
        best->size = candidate.size();
        best->any = true;
    }
}

void newest_key_final(sqlite3_context* ctx) {
    auto* best = static_cast<NewestKey*>(sqlite3_aggregate_context(ctx, 0));
    if (!best || !best->any)
        return sqlite3_result_null(ctx);
    sqlite3_result_text(ctx, best->text.data(), static_cast<int>(best->size), SQLITE_TRANSIENT);
}

void listed_attachment_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT)
        return sqlite3_result_null(ctx);
    auto listed = listed_attachment(text_arg(argv[0]));
    if (!listed)
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, *listed ? 1 : 0);
}

// A string without NUL, which SQLite's LIKE would cut short; nothing for any other value.
std::optional<std::string_view> plain_string(const nlohmann::json& element, const char* key) {
    auto found = element.find(key);
    if (found == element.end() || !found->is_string())
        return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    return std::string_view(text);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether an element of the list counts, as the SQL's test of one json_each value; nothing
// where a value's type would take the SQL's own conversions.
std::optional<bool> listed(const nlohmann::json& element) {
    if (!element.is_object())
        return std::nullopt;
    auto content_id = element.find("content_id");
    if (content_id != element.end() && !content_id->is_null()) {
        if (!content_id->is_string())
            return std::nullopt;
        if (!content_id->get_ref<const std::string&>().empty())
            return false;
    }
    auto mime = element.find("mime_type");
    auto filename = element.find("filename");
    if (mime == element.end() || mime->is_null() || filename == element.end() ||
        filename->is_null())
        return false;
    auto mime_text = plain_string(element, "mime_type");
    auto file_text = plain_string(element, "filename");
    if (!mime_text || !file_text)
        return std::nullopt;
    auto lower_mime = ascii_lower(*mime_text);
    if (lower_mime == "text/calendar" || lower_mime == "application/ics")
        return false;
    return !ascii_lower(*file_text).ends_with(".ics");
}

Status register_one(Connection& conn, const char* name, int args, int flags,
                    void (*fn)(sqlite3_context*, int, sqlite3_value**),
                    void (*step)(sqlite3_context*, int, sqlite3_value**) = nullptr,
                    void (*final)(sqlite3_context*) = nullptr) {
    const int rc = sqlite3_create_function_v2(conn.handle(), name, args,
                                              SQLITE_UTF8 | SQLITE_DIRECTONLY | flags, nullptr, fn,
                                              step, final, nullptr);
    if (rc != SQLITE_OK)
        return conn.last_error();
    return {};
}

} // namespace

std::optional<bool> listed_attachment(std::string_view attachments) {
    if (attachments == "[]")
        return false;
    // Left to the SQL: escapes (its key lookup reads keys as written), values nested in an
    // element, and repeated keys (its lookup takes the first, a parse keeps one).
    if (attachments.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::size_t key_events = 0;
    bool nested = false;
    auto parsed = nlohmann::json::parse(
        attachments.begin(), attachments.end(),
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if (depth > 2) {
                nested = true;
                return false;
            }
            key_events += event == nlohmann::json::parse_event_t::key ? 1 : 0;
            return true;
        },
        false);
    if (parsed.is_discarded() || nested || !parsed.is_array())
        return std::nullopt;
    bool any = false;
    std::size_t keys = 0;
    for (const auto& element : parsed) {
        auto one = listed(element);
        if (!one)
            return std::nullopt;
        keys += element.size();
        any = any || *one;
    }
    if (keys != key_events)
        return std::nullopt;
    return any;
}

Status register_page_functions(Connection& conn) {
    BRINDLET_TRY(register_one(conn, "has_label", 2, SQLITE_DETERMINISTIC, has_label));
    BRINDLET_TRY(register_one(conn, "newest_key", 2, SQLITE_DETERMINISTIC, nullptr, newest_key_step,
                              newest_key_final));
    return register_one(conn, "listed_attachment", 1, SQLITE_DETERMINISTIC, listed_attachment_sql);
}

} // namespace brindlet::db
