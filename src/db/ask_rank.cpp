#include "db/ask_rank.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <string_view>

namespace brindlet::db {

namespace {

constexpr const char* kScanFunction = "ask_rank_scan";
constexpr const char* kScanPointer = "brindlet_ask_rank_scan";

// One row's hits of one phrase: the weighted count, and per column one past the last hit's
// offset, which that column's length cannot be below.
struct PhraseHit {
    std::int64_t rowid = 0;
    double freq = 0;
    std::array<int, kFtsColumns> reach{};
};

struct ScanOut {
    std::array<double, kFtsColumns> weights{};
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    std::vector<std::vector<PhraseHit>> phrases; // each in rowid order
    bool ran = false;
};

int collect_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* user) {
    auto& out = *static_cast<std::pair<ScanOut*, std::vector<PhraseHit>*>*>(user);
    int count = 0;
    if (int rc = api->xInstCount(fts, &count); rc != SQLITE_OK)
        return rc;
    PhraseHit hit;
    hit.rowid = api->xRowid(fts);
    for (int i = 0; i < count; ++i) {
        int phrase = 0, col = 0, offset = 0;
        if (int rc = api->xInst(fts, i, &phrase, &col, &offset); rc != SQLITE_OK)
            return rc;
        if (col < 0 || col >= kFtsColumns)
            return SQLITE_CORRUPT;
        const auto at = static_cast<std::size_t>(col);
        hit.freq += out.first->weights[at];
        hit.reach[at] = std::max(hit.reach[at], offset + 1);
    }
    out.second->push_back(hit);
    return SQLITE_OK;
}

// Runs on the query's first row: walks every phrase over the whole index, as bm25 does to
// count each phrase's rows, and keeps what each row's score needs but its stored length.
void scan_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_val,
                   sqlite3_value** vals) {
    auto* out =
        n_val == 1 ? static_cast<ScanOut*>(sqlite3_value_pointer(vals[0], kScanPointer)) : nullptr;
    if (!out || out->ran || api->xColumnCount(fts) != kFtsColumns) {
        sqlite3_result_error(ctx, "ask_rank_scan: wrong use", -1);
        return;
    }
    out->ran = true;
    int rc = api->xRowCount(fts, &out->rows);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &out->tokens);
    out->phrases.resize(static_cast<std::size_t>(std::max(0, api->xPhraseCount(fts))));
    for (std::size_t i = 0; rc == SQLITE_OK && i < out->phrases.size(); ++i) {
        std::pair<ScanOut*, std::vector<PhraseHit>*> walk{out, &out->phrases[i]};
        rc = api->xQueryPhrase(fts, static_cast<int>(i), &walk, collect_phrase_row);
    }
    if (rc != SQLITE_OK)
        sqlite3_result_error_code(ctx, rc);
    else
        sqlite3_result_null(ctx);
}

// Heap order: true when a comes after b (a worse value, or an equal one at a larger rowid).
bool later(const AskRanking::Entry& a, const AskRanking::Entry& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.rowid > b.rowid;
}

// The sum of the column sizes in an FTS5 size record: one SQLite varint per column.
std::optional<int> size_record_total(std::string_view record) {
    int total = 0;
    std::size_t at = 0;
    for (int col = 0; col < kFtsColumns; ++col) {
        std::uint64_t value = 0;
        for (int byte = 0;; ++byte) {
            if (at >= record.size())
                return std::nullopt;
            const auto c = static_cast<unsigned char>(record[at++]);
            if (byte == 8) {
                value = (value << 8) | c;
                break;
            }
            value = (value << 7) | (c & 0x7fU);
            if (!(c & 0x80U))
                break;
        }
        total += static_cast<int>(static_cast<std::uint32_t>(value));
    }
    if (at != record.size())
        return std::nullopt;
    return total;
}

} // namespace

Status register_ask_rank(Connection& conn) {
    sqlite3* db = conn.handle();
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (!api || api->iVersion < 2)
        return conn.last_error();
    if (api->xCreateFunction(api, kScanFunction, nullptr, scan_function, nullptr) != SQLITE_OK)
        return conn.last_error();
    return {};
}

Result<AskRanking> AskRanking::scan(Connection& conn, const std::string& match,
                                    const std::array<double, kFtsColumns>& weights) {
    BRINDLET_TRY_ASSIGN(auto sizes,
                        Statement::prepare(conn, "SELECT sz FROM msg_fts_docsize WHERE id = ?1"));
    AskRanking ranking(std::move(sizes));
    ScanOut out;
    out.weights = weights;
    {
        BRINDLET_TRY_ASSIGN(auto stmt,
                            Statement::prepare(conn, "SELECT ask_rank_scan(msg_fts, ?2) FROM "
                                                     "msg_fts WHERE msg_fts MATCH ?1 LIMIT 1"));
        BRINDLET_TRY(stmt.bind_text(1, match));
        BRINDLET_TRY(stmt.bind_pointer(2, &out, kScanPointer));
        if (auto stepped = stmt.step(); !stepped || !out.ran || out.rows <= 0)
            return ranking;
    }
    const std::size_t phrases = out.phrases.size();
    ranking.avgdl_ = static_cast<double>(out.tokens) / static_cast<double>(out.rows);
    for (const auto& hits : out.phrases) {
        const auto n_hit = static_cast<sqlite3_int64>(hits.size());
        double idf = std::log((out.rows - n_hit + 0.5) / (n_hit + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        ranking.idf_.push_back(idf);
    }
    // The phrases' rows merged by rowid: one match per row, its floor from every phrase's hits.
    std::vector<std::size_t> at(phrases, 0);
    for (;;) {
        std::int64_t rowid = std::numeric_limits<std::int64_t>::max();
        bool any = false;
        for (std::size_t i = 0; i < phrases; ++i)
            if (at[i] < out.phrases[i].size()) {
                rowid = std::min(rowid, out.phrases[i][at[i]].rowid);
                any = true;
            }
        if (!any)
            break;
        const std::size_t match_index = ranking.pending_.size();
        ranking.freq_.resize(ranking.freq_.size() + phrases, 0.0);
        std::array<int, kFtsColumns> reach{};
        for (std::size_t i = 0; i < phrases; ++i) {
            if (at[i] >= out.phrases[i].size() || out.phrases[i][at[i]].rowid != rowid)
                continue;
            const PhraseHit& hit = out.phrases[i][at[i]++];
            ranking.freq_[match_index * phrases + i] = hit.freq;
            for (std::size_t c = 0; c < kFtsColumns; ++c)
                reach[c] = std::max(reach[c], hit.reach[c]);
        }
        int floor = 0;
        for (int r : reach)
            floor += r;
        ranking.pending_.push_back(
            {ranking.rank_of(match_index, static_cast<double>(floor)), rowid, match_index});
    }
    std::make_heap(ranking.pending_.begin(), ranking.pending_.end(), later);
    return ranking;
}

// bm25 as SQLite writes it, operation for operation, so the values agree to the last bit. A
// longer row never scores better, so a floor under the length gives a bound.
double AskRanking::rank_of(std::size_t match, double length) const {
    const double k1 = 1.2;
    const double b = 0.75;
    const double* freq = freq_.data() + match * idf_.size();
    double score = 0.0;
    for (std::size_t i = 0; i < idf_.size(); ++i)
        score +=
            idf_[i] * ((freq[i] * (k1 + 1.0)) / (freq[i] + k1 * (1 - b + b * length / avgdl_)));
    return -1.0 * score;
}

Result<double> AskRanking::stored_length(std::int64_t rowid) {
    BRINDLET_TRY(sizes_.reset());
    BRINDLET_TRY(sizes_.bind_int64(1, rowid));
    BRINDLET_TRY_ASSIGN(auto has_row, sizes_.step());
    auto total = has_row ? size_record_total(sizes_.column_view(0)) : std::nullopt;
    if (!total)
        return fail(db_error_text("database disk image is malformed"));
    return static_cast<double>(*total);
}

Result<std::optional<std::int64_t>> AskRanking::next() {
    for (;;) {
        if (!exact_.empty() && (pending_.empty() || later(pending_.front(), exact_.front()))) {
            std::pop_heap(exact_.begin(), exact_.end(), later);
            const std::int64_t rowid = exact_.back().rowid;
            exact_.pop_back();
            return std::optional<std::int64_t>{rowid};
        }
        if (pending_.empty())
            return std::optional<std::int64_t>{};
        std::pop_heap(pending_.begin(), pending_.end(), later);
        Entry entry = pending_.back();
        pending_.pop_back();
        BRINDLET_TRY_ASSIGN(auto length, stored_length(entry.rowid));
        entry.rank = rank_of(entry.match, length);
        exact_.push_back(entry);
        std::push_heap(exact_.begin(), exact_.end(), later);
    }
}

} // namespace brindlet::db
