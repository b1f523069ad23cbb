/*
 * Turns the columns of a result row into typed values or errors, and builds two kinds of text that
 * queries take: JSON arrays and quoted search phrases. The readers look at SQLite's storage class
 * before fetching, so its silent conversions, such as a number handed out as text, never reach a
 * caller. first_text runs read_text through first_or, which swaps the error for an empty result.
 */
#include "db/rows.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace brindlet::db {

namespace {

const char* type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

Error wrong_type(int col, int found, int wanted) {
    return fail(db_error_text(fmt::format("invalid column type {} at index {}, expected {}",
                                          type_name(found), col, type_name(wanted))));
}

} // namespace

Result<std::string> read_text(const Statement& row, int col) {
    // The type is asked before the value is fetched, because SQLite no longer gives a meaningful
    // type once a fetch has converted the column.
    int type = row.column_type(col);
    if (type != SQLITE_TEXT)
        return wrong_type(col, type, SQLITE_TEXT);
    return row.column_text(col);
}

Result<std::optional<std::string>> read_opt_text(const Statement& row, int col) {
    int type = row.column_type(col);
    if (type == SQLITE_NULL)
        return std::optional<std::string>{};
    if (type != SQLITE_TEXT)
        return wrong_type(col, type, SQLITE_TEXT);
    return std::optional<std::string>(row.column_text(col));
}

Result<std::int64_t> read_int(const Statement& row, int col) {
    int type = row.column_type(col);
    if (type != SQLITE_INTEGER)
        return wrong_type(col, type, SQLITE_INTEGER);
    return row.column_int64(col);
}

std::optional<std::string> first_text(Connection& conn, std::string_view sql, Binds binds) {
    return first_or(conn, sql, binds, std::optional<std::string>{},
                    [](const Statement& row) -> Result<std::optional<std::string>> {
                        // A NULL in the column fails read_text, so the caller sees the same empty
                        // result as for a missing row.
                        BRINDLET_TRY_ASSIGN(auto text, read_text(row, 0));
                        return std::optional<std::string>(std::move(text));
                    });
}

std::string json_texts(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const auto& text : texts) {
        // Even an empty text adds two quotes, so the size passes 1 after the first element: an
        // empty text and a give ["","a"].
        if (out.size() > 1)
            out += ',';
        out += '"';
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += {'\\', c};
            else if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            else
                out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::string trigram_phrase_sql(std::string_view expression) {
    // The result is SQL, not the phrase itself: SQLite doubles the quotes when the query runs, so
    // a value a"b is searched as "a""b".
    return fmt::format("('\"' || replace({0}, '\"', '\"\"') || '\"')", expression);
}

} // namespace brindlet::db
