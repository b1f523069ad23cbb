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

using PhraseHit = AskRanking::PhraseHit;

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// Widens the bounds past any rounding of their own sums, so a bound is never above its row's
// exact value.
constexpr double kBoundMargin = 1 + 1e-9;

struct ScanOut {
    std::array<double, kFtsColumns> weights{};
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    double avgdl = 0;
    std::vector<std::vector<PhraseHit>> phrases; // each in rowid order
    bool ran = false;
};

// One row of one phrase's walk, where that phrase is the context's only one. The weights are
// whole numbers in use, so the sum is bm25's in any order.
int collect_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* user) {
    auto& out = *static_cast<std::pair<ScanOut*, std::vector<PhraseHit>*>*>(user);
    PhraseHit hit;
    hit.rowid = api->xRowid(fts);
    std::array<int, kFtsColumns> reach{};
    Fts5PhraseIter iter;
    int col = 0, offset = 0;
    if (int rc = api->xPhraseFirst(fts, 0, &iter, &col, &offset); rc != SQLITE_OK)
        return rc;
    for (; col >= 0; api->xPhraseNext(fts, &iter, &col, &offset)) {
        if (col >= kFtsColumns)
            return SQLITE_CORRUPT;
        const auto at = static_cast<std::size_t>(col);
        hit.freq += out.first->weights[at];
        reach[at] = std::max(reach[at], offset + 1);
    }
    int floor = 0;
    for (int r : reach)
        floor += r;
    hit.bound =
        hit.freq * (kK1 + 1.0) / (hit.freq + kK1 * (1 - kB + kB * floor / out.first->avgdl));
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
    if (rc == SQLITE_OK && out->rows <= 0)
        rc = SQLITE_CORRUPT;
    out->avgdl = static_cast<double>(out->tokens) / static_cast<double>(out->rows);
    out->phrases.resize(static_cast<std::size_t>(std::max(0, api->xPhraseCount(fts))));
    for (std::size_t i = 0; rc == SQLITE_OK && i < out->phrases.size(); ++i) {
        // Room for every row, so the list never moves; untouched room costs no memory.
        out->phrases[i].reserve(static_cast<std::size_t>(std::max<sqlite3_int64>(out->rows, 0)) +
                                1);
        std::pair<ScanOut*, std::vector<PhraseHit>*> walk{out, &out->phrases[i]};
        rc = api->xQueryPhrase(fts, static_cast<int>(i), &walk, collect_phrase_row);
    }
    if (rc != SQLITE_OK)
        sqlite3_result_error_code(ctx, rc);
    else
        sqlite3_result_null(ctx);
}

// Heap and sort order: true when a comes after b (a worse value, or an equal one at a larger
// rowid).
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
    ranking.avgdl_ = static_cast<double>(out.tokens) / static_cast<double>(out.rows);
    for (const auto& hits : out.phrases) {
        const auto n_hit = static_cast<sqlite3_int64>(hits.size());
        double idf = std::log((out.rows - n_hit + 0.5) / (n_hit + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        ranking.idf_.push_back(idf);
    }
    ranking.phrases_ = std::move(out.phrases);
    // The phrases' rows merged by rowid: one match per row. Each list ends in a row past every
    // rowid.
    constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();
    std::size_t total = 0;
    for (auto& hits : ranking.phrases_) {
        total += hits.size();
        hits.push_back({kEnd, 0.0, 0.0});
    }
    ranking.pending_.reserve(total);
    std::vector<const PhraseHit*> head;
    for (const auto& hits : ranking.phrases_)
        head.push_back(hits.data());
    for (;;) {
        std::int64_t rowid = kEnd;
        for (const PhraseHit* h : head)
            rowid = std::min(rowid, h->rowid);
        if (rowid == kEnd)
            break;
        double bound = 0.0;
        for (std::size_t i = 0; i < head.size(); ++i)
            if (head[i]->rowid == rowid)
                bound += ranking.idf_[i] * (head[i]++)->bound;
        ranking.pending_.push_back({-kBoundMargin * bound, rowid});
    }
    return ranking;
}

// bm25 as SQLite writes it, operation for operation, so the values agree to the last bit: the
// length's share is the same expression for every phrase, and a phrase absent from the row adds
// 0.0 there, which changes no sum.
double AskRanking::length_factor(double length) const {
    return kK1 * (1 - kB + kB * length / avgdl_);
}

double AskRanking::term(std::size_t phrase, double freq, double factor) const {
    return idf_[phrase] * ((freq * (kK1 + 1.0)) / (freq + factor));
}

double AskRanking::rank_of(const std::vector<double>& freq, double length) const {
    const double factor = length_factor(length);
    double score = 0.0;
    for (std::size_t i = 0; i < idf_.size(); ++i)
        if (freq[i] != 0.0)
            score += term(i, freq[i], factor);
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

std::vector<double> AskRanking::freq_of(std::int64_t rowid) const {
    std::vector<double> freq;
    for (const auto& hits : phrases_) {
        auto it = std::lower_bound(hits.begin(), hits.end(), rowid,
                                   [](const PhraseHit& h, std::int64_t r) { return h.rowid < r; });
        freq.push_back(it != hits.end() && it->rowid == rowid ? it->freq : 0.0);
    }
    return freq;
}

// Puts the best bounds left at the end of pending_, sorted, best last; every other bound comes
// after them. Most searches end within the first batch.
void AskRanking::refill() {
    constexpr std::size_t kBatch = 256;
    const std::size_t count = std::min(kBatch, pending_.size());
    const auto cut = pending_.end() - static_cast<std::ptrdiff_t>(count);
    std::nth_element(pending_.begin(), cut, pending_.end(), later);
    std::sort(cut, pending_.end(), later);
    sorted_ = count;
}

Result<std::optional<std::int64_t>> AskRanking::next() {
    for (;;) {
        if (sorted_ == 0 && !pending_.empty())
            refill();
        if (!exact_.empty() && (pending_.empty() || later(pending_.back(), exact_.front()))) {
            std::pop_heap(exact_.begin(), exact_.end(), later);
            const std::int64_t rowid = exact_.back().rowid;
            exact_.pop_back();
            return std::optional<std::int64_t>{rowid};
        }
        if (pending_.empty())
            return std::optional<std::int64_t>{};
        Entry entry = pending_.back();
        pending_.pop_back();
        --sorted_;
        BRINDLET_TRY_ASSIGN(auto length, stored_length(entry.rowid));
        entry.rank = rank_of(freq_of(entry.rowid), length);
        exact_.push_back(entry);
        std::push_heap(exact_.begin(), exact_.end(), later);
    }
}

} // namespace brindlet::db
