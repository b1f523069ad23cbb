// Strict column reads and the three ways the store collects result rows. Every query family
// names the policy it uses: collect_all (whole or error), collect_skipping (skip a bad row,
// stop at a failing step) and first_or (the first answer, or a default on anything else).
#pragma once

#include "db/sqlite.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {

// A text column: NULL, an integer, a real or a blob fails with the store's failure text.
Result<std::string> read_text(const Statement& row, int col);
// NULL or text.
Result<std::optional<std::string>> read_opt_text(const Statement& row, int col);
// An integer column: NULL, text, a real or a blob fails.
Result<std::int64_t> read_int(const Statement& row, int col);

// Reads the columns of one row and keeps the first failure, so a reader of many columns checks
// once, at the end. After a failure a read gives an empty value.
class RowReader {
public:
    explicit RowReader(const Statement& row) : row_(row) {}
    std::string text(int col) { return keep(read_text(row_, col)); }
    std::optional<std::string> opt_text(int col) { return keep(read_opt_text(row_, col)); }
    std::int64_t integer(int col) { return keep(read_int(row_, col)); }
    bool flag(int col) { return integer(col) != 0; }

    // value when every read succeeded, else the first failure.
    template <class T> Result<T> result(T value) && {
        if (error_)
            return std::move(*error_);
        return value;
    }

private:
    template <class T> T keep(Result<T> read) {
        if (error_)
            return T{};
        if (!read) {
            error_ = std::move(read).take_error();
            return T{};
        }
        return std::move(read).value();
    }

    const Statement& row_;
    std::optional<Error> error_;
};

// Every row maps or the whole operation fails; no partial list.
template <class T, class Map>
Result<std::vector<T>> collect_all(Connection& conn, std::string_view sql, Binds binds, Map map) {
    std::vector<T> out;
    BRINDLET_TRY(query(conn, sql, binds, [&](const Statement& row) -> Status {
        BRINDLET_TRY_ASSIGN(auto item, map(row));
        out.push_back(std::move(item));
        return {};
    }));
    return out;
}

// A row that does not map is skipped, a failing step ends the list with the rows read so far;
// only a failing prepare or bind is an error.
template <class T, class Map>
Result<std::vector<T>> collect_skipping(Connection& conn, std::string_view sql, Binds binds,
                                        Map map) {
    BRINDLET_TRY_ASSIGN(auto stmt, Statement::prepare(conn, sql));
    BRINDLET_TRY(stmt.bind_all(binds));
    std::vector<T> out;
    for (;;) {
        auto has_row = stmt.step();
        if (!has_row || !*has_row)
            return out;
        if (auto item = map(std::as_const(stmt)))
            out.push_back(std::move(*item));
    }
}

// The first row's answer; the fallback when there is no row or anything fails. The statement
// is the connection's kept one: a batch of writes runs these lookups once per row.
template <class T, class Map>
T first_or(Connection& conn, std::string_view sql, Binds binds, T fallback, Map map) {
    auto stmt = Statement::cached(conn, sql);
    if (!stmt || !stmt->bind_all(binds))
        return fallback;
    auto has_row = stmt->step();
    if (!has_row || !*has_row)
        return fallback;
    auto item = map(std::as_const(*stmt));
    if (!item)
        return fallback;
    return std::move(*item);
}

// first_or for one text column: none when there is no row or anything fails.
std::optional<std::string> first_text(Connection& conn, std::string_view sql, Binds binds);

// A JSON array of texts for a bound json_each parameter; bytes outside ASCII pass through as
// SQLite reads them.
std::string json_texts(const std::vector<std::string>& texts);

// A MATCH operand searching a trigram index for the text of the SQL expression as one
// substring: the text quoted as an FTS5 phrase.
std::string trigram_phrase_sql(std::string_view expression);

} // namespace brindlet::db
