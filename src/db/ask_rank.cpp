#include "db/ask_rank.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <string_view>
#include <utility>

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

constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();
// Bounds are taken in sorted batches of this many.
constexpr std::size_t kBatch = 256;

struct ScanOut {
    std::array<double, kFtsColumns> weights{};
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    AskRanking::Lease buffers;
    std::vector<std::size_t> starts; // each phrase's first row in buffers' hits
    bool ran = false;
};

// One SQLite varint at `at`, stepping past it, cut to 32 bits as FTS5 reads its own; none when
// it runs past `end`.
std::optional<std::uint32_t> read_long_varint(const unsigned char*& at, const unsigned char* end) {
    std::uint64_t value = 0;
    for (int byte = 0;; ++byte) {
        if (at >= end)
            return std::nullopt;
        const unsigned char c = *at++;
        if (byte == 8)
            return static_cast<std::uint32_t>((value << 8) | c);
        value = (value << 7) | (c & 0x7fU);
        if (!(c & 0x80U))
            return static_cast<std::uint32_t>(value);
    }
}

// The same, the one-byte values (nearly all of a position list) read in line.
inline std::optional<std::uint32_t> read_varint(const unsigned char*& at,
                                                const unsigned char* end) {
    if (at < end && *at < 0x80U)
        return *at++;
    return read_long_varint(at, end);
}

// One row of one phrase's walk, where that phrase is the context's only one. The weights are
// whole numbers in use, so the sum is bm25's in any order. After the first hit the rest of the
// phrase's position list (the iterator's a up to b) is read here as xPhraseNext reads it: a
// varint per hit, its offset less the last one plus 2, where 1 starts a column as 1, column,
// offset plus 2. Calling back into SQLite for every hit cost more than the reading.
int collect_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* user) {
    auto& out = *static_cast<ScanOut*>(user);
    PhraseHit hit;
    hit.rowid = api->xRowid(fts);
    std::array<int, kFtsColumns> reach{};
    Fts5PhraseIter iter;
    int col = 0, offset = 0;
    if (int rc = api->xPhraseFirst(fts, 0, &iter, &col, &offset); rc != SQLITE_OK)
        return rc;
    for (const unsigned char* a = iter.a; col >= 0;) {
        if (col >= kFtsColumns)
            return SQLITE_CORRUPT;
        const auto at = static_cast<std::size_t>(col);
        hit.freq += out.weights[at];
        reach[at] = std::max(reach[at], offset + 1);
        if (a >= iter.b)
            break;
        auto value = read_varint(a, iter.b);
        if (value == 1u) {
            auto next_col = read_varint(a, iter.b);
            if (!next_col || *next_col >= kFtsColumns)
                return SQLITE_CORRUPT;
            col = static_cast<int>(*next_col);
            offset = 0;
            value = read_varint(a, iter.b);
        }
        if (!value)
            return SQLITE_CORRUPT;
        offset += static_cast<int>(*value) - 2;
    }
    int shortest = 0;
    for (int r : reach)
        shortest += r;
    hit.shortest = shortest;
    out.buffers.get().hits.push_back(hit);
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
    out->buffers = AskRanking::Lease(static_cast<AskRanking::Buffers*>(api->xUserData(fts)));
    auto& hits = out->buffers.get().hits;
    const int phrases = std::max(0, api->xPhraseCount(fts));
    out->starts.assign(1, 0);
    for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
        rc = api->xQueryPhrase(fts, i, out, collect_phrase_row);
        hits.push_back({kEnd, 0.0, 0.0});
        out->starts.push_back(hits.size());
    }
    if (rc != SQLITE_OK)
        sqlite3_result_error_code(ctx, rc);
    else
        sqlite3_result_null(ctx);
}

// Heap and sort order: true when a comes after b (a worse value, or an equal one at a larger
// rowid).
struct Later {
    bool operator()(const AskRanking::Entry& a, const AskRanking::Entry& b) const {
        return a.rank != b.rank ? a.rank > b.rank : a.rowid > b.rowid;
    }
};
constexpr Later later;

// The best kBatch ranks seen, a heap with the worst on top; a rank at or above the cut cannot
// join them.
struct BestRanks {
    std::vector<double> ranks;
    double cut = std::numeric_limits<double>::infinity();

    void keep(double rank) {
        if (ranks.size() == kBatch) {
            std::pop_heap(ranks.begin(), ranks.end());
            ranks.pop_back();
        }
        ranks.push_back(rank);
        std::push_heap(ranks.begin(), ranks.end());
        if (ranks.size() == kBatch)
            cut = ranks.front();
    }
};

// The sum of the column sizes in an FTS5 size record: one SQLite varint per column.
std::optional<int> size_record_total(std::string_view record) {
    int total = 0;
    const auto* at = reinterpret_cast<const unsigned char*>(record.data());
    const auto* end = at + record.size();
    for (int col = 0; col < kFtsColumns; ++col) {
        auto value = read_varint(at, end);
        if (!value)
            return std::nullopt;
        total += static_cast<int>(*value);
    }
    if (at != end)
        return std::nullopt;
    return total;
}

} // namespace

AskRanking::Lease::Lease(Buffers* home) : home_(home) {
    if (home_)
        std::swap(own_, *home_);
    own_.hits.clear();
    own_.slots.clear();
    own_.pending.clear();
}

AskRanking::Lease::Lease(Lease&& other) noexcept
    : home_(std::exchange(other.home_, nullptr)), own_(std::move(other.own_)) {}

AskRanking::Lease& AskRanking::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        give_back();
        home_ = std::exchange(other.home_, nullptr);
        own_ = std::move(other.own_);
    }
    return *this;
}

AskRanking::Lease::~Lease() {
    give_back();
}

// The larger of the two sets stays with the connection.
void AskRanking::Lease::give_back() {
    if (home_ && own_.memory() >= home_->memory())
        std::swap(own_, *home_);
    home_ = nullptr;
}

Status register_ask_rank(Connection& conn) {
    sqlite3* db = conn.handle();
    fts5_api* api = fts5_api_of(db);
    if (!api || api->iVersion < 2)
        return conn.last_error();
    // The connection owns the buffers from here on and frees them when it closes.
    auto buffers = std::make_unique<AskRanking::Buffers>();
    if (api->xCreateFunction(api, kScanFunction, buffers.get(), scan_function, [](void* p) {
            delete static_cast<AskRanking::Buffers*>(p);
        }) != SQLITE_OK)
        return conn.last_error();
    (void)buffers.release();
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
    for (std::size_t i = 0; i + 1 < out.starts.size(); ++i) {
        const auto n_hit = static_cast<sqlite3_int64>(out.starts[i + 1] - out.starts[i] - 1);
        double idf = std::log((out.rows - n_hit + 0.5) / (n_hit + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        ranking.idf_.push_back(idf);
    }
    ranking.buffers_ = std::move(out.buffers);
    ranking.starts_ = std::move(out.starts);
    ranking.gather_bounds();
    return ranking;
}

// One bound per match, in pending. A phrase's share of a row's score, weighted, at the row's
// shortest is freq * (k1 + 1) / (freq + even + per_token * length), rounding a little apart from
// bm25's own; the bound's margin covers it. The best kBatch bounds are kept on the way, so the
// first batch is taken from the bounds under the last of them alone.
void AskRanking::gather_bounds() {
    // Named references, not a structured binding: lambdas below use them.
    Buffers& buffers = buffers_.get();
    auto& hits = buffers.hits;
    auto& slots = buffers.slots;
    auto& pending = buffers.pending;
    const double even = kK1 * (1 - kB);
    const double per_token = kK1 * kB / avgdl_;
    auto share = [&](std::size_t phrase, const PhraseHit& hit) {
        return idf_[phrase] * hit.freq * (kK1 + 1.0) / (hit.freq + even + per_token * hit.shortest);
    };
    BestRanks best;
    auto add = [&](double bound, std::int64_t rowid) {
        const double rank = -kBoundMargin * bound;
        pending.push_back({rank, rowid});
        if (rank < best.cut)
            best.keep(rank);
    };
    const std::size_t phrases = idf_.size();
    std::int64_t low = kEnd, high = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < phrases; ++i)
        if (starts_[i + 1] - starts_[i] > 1) {
            low = std::min(low, hits[starts_[i]].rowid);
            high = std::max(high, hits[starts_[i + 1] - 2].rowid);
        }
    if (low == kEnd)
        return;
    pending.reserve(hits.size());
    // Unsigned, so the widest rowid range wraps into no overflow.
    auto slot_of = [low](std::int64_t rowid) {
        return static_cast<std::uint64_t>(rowid) - static_cast<std::uint64_t>(low);
    };
    if (slot_of(high) < 4 * hits.size()) {
        // Rows close together: each phrase adds its shares into one slot per rowid, and a sweep
        // reads the matches out. A slot starts at -0.0, which any share (never below +0.0) turns
        // to +0.0 or more, so a slot's sign tells whether it holds a match.
        slots.assign(static_cast<std::size_t>(slot_of(high)) + 1, -0.0);
        for (std::size_t i = 0; i < phrases; ++i)
            for (std::size_t j = starts_[i]; j + 1 < starts_[i + 1]; ++j)
                slots[static_cast<std::size_t>(slot_of(hits[j].rowid))] += share(i, hits[j]);
        for (std::size_t k = 0; k < slots.size(); ++k)
            if (!std::signbit(slots[k]))
                add(slots[k], low + static_cast<std::int64_t>(k));
    } else {
        // Rows far apart: the phrases' lists merged by rowid.
        std::vector<std::size_t> head(starts_.begin(), starts_.end() - 1);
        for (;;) {
            std::int64_t rowid = kEnd;
            for (std::size_t at : head)
                rowid = std::min(rowid, hits[at].rowid);
            if (rowid == kEnd)
                break;
            double bound = 0.0;
            for (std::size_t i = 0; i < phrases; ++i)
                if (hits[head[i]].rowid == rowid)
                    bound += share(i, hits[head[i]++]);
            add(bound, rowid);
        }
    }
    if (best.ranks.size() == kBatch)
        first_cut_ = best.cut;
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

double AskRanking::rank_of(std::int64_t rowid, double length) const {
    const double factor = length_factor(length);
    double score = 0.0;
    for (std::size_t i = 0; i < idf_.size(); ++i)
        if (const double freq = freq_in(i, rowid); freq != 0.0)
            score += term(i, freq, factor);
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

double AskRanking::freq_in(std::size_t phrase, std::int64_t rowid) const {
    const auto& hits = buffers_.get().hits;
    const auto end = hits.begin() + static_cast<std::ptrdiff_t>(starts_[phrase + 1] - 1);
    auto it =
        std::lower_bound(hits.begin() + static_cast<std::ptrdiff_t>(starts_[phrase]), end, rowid,
                         [](const PhraseHit& h, std::int64_t r) { return h.rowid < r; });
    return it != end && it->rowid == rowid ? it->freq : 0.0;
}

// Puts the best bounds left at the end of the pending list, sorted, best last; every other
// bound comes after them. Most searches end within the first batch.
void AskRanking::refill() {
    auto& pending = buffers_.get().pending;
    auto from = pending.begin();
    if (first_cut_) { // the first batch lies at or under the cut
        from = std::partition(pending.begin(), pending.end(),
                              [cut = *first_cut_](const Entry& e) { return e.rank > cut; });
        first_cut_.reset();
    }
    const auto count = std::min(static_cast<std::ptrdiff_t>(kBatch), pending.end() - from);
    const auto cut = pending.end() - count;
    std::nth_element(from, cut, pending.end(), later);
    std::sort(cut, pending.end(), later);
    sorted_ = static_cast<std::size_t>(count);
}

Result<std::optional<std::int64_t>> AskRanking::next() {
    auto& pending = buffers_.get().pending;
    for (;;) {
        if (sorted_ == 0 && !pending.empty())
            refill();
        if (!exact_.empty() && (pending.empty() || later(pending.back(), exact_.front()))) {
            std::pop_heap(exact_.begin(), exact_.end(), later);
            const std::int64_t rowid = exact_.back().rowid;
            exact_.pop_back();
            return std::optional<std::int64_t>{rowid};
        }
        if (pending.empty())
            return std::optional<std::int64_t>{};
        Entry entry = pending.back();
        pending.pop_back();
        --sorted_;
        BRINDLET_TRY_ASSIGN(auto length, stored_length(entry.rowid));
        entry.rank = rank_of(entry.rowid, length);
        exact_.push_back(entry);
        std::push_heap(exact_.begin(), exact_.end(), later);
    }
}

} // namespace brindlet::db
