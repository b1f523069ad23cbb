// The order of bm25(msg_fts, weights…) over the matches of a full-text query without scoring
// every match. SQLite scores each match by reading its stored length; here one walk per phrase
// gathers each match's weighted hit counts and, from its hit offsets, a floor under its length,
// which bounds its best possible score. A match's stored length is read only when that bound
// could still come next. The values are bm25's own, bit for bit; equal values come in rowid
// order.
#pragma once

#include "db/sqlite.h"
#include "util/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::db {

// The index's column count: subject, from_addr, to_addr, body_text.
inline constexpr int kFtsColumns = 4;

// Makes the scan function known on one connection; every store connection gets it at open.
Status register_ask_rank(Connection& conn);

class AskRanking {
public:
    // Fails only when the scan cannot be prepared or bound; a failing walk gives no matches.
    // The ranking lives no longer than its connection, whose working memory it borrows.
    static Result<AskRanking> scan(Connection& conn, const std::string& match,
                                   const std::array<double, kFtsColumns>& weights);

    // The next match's rowid, best first; none after the last. Fails when a stored length
    // cannot be read.
    Result<std::optional<std::int64_t>> next();

    struct Entry {
        double rank = 0; // bm25's value: lower is better
        std::int64_t rowid = 0;
    };
    // One row's hits of one phrase: the weighted count, and the shortest the row can be (one
    // past the last hit's offset in each column). A longer row never scores better, so the
    // phrases' shares at their rows' shortest, weighted, add up to a bound on its score.
    struct PhraseHit {
        std::int64_t rowid = 0;
        double freq = 0;
        double shortest = 0;
    };
    // The large lists of one search. A connection keeps them between searches, so a search
    // reuses memory already mapped instead of faulting in fresh pages for every match.
    struct Buffers {
        std::vector<PhraseHit> hits;
        std::vector<double> slots; // one per rowid between the lowest and the highest match
        std::vector<Entry> pending;
        std::size_t memory() const {
            return hits.capacity() * sizeof(PhraseHit) + slots.capacity() * sizeof(double) +
                   pending.capacity() * sizeof(Entry);
        }
    };
    // Buffers taken from a connection and handed back when done; one taken while another
    // search holds them starts empty.
    class Lease {
    public:
        Lease() = default;
        explicit Lease(Buffers* home);
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        Buffers& get() { return own_; }
        const Buffers& get() const { return own_; }

    private:
        void give_back();
        Buffers* home_ = nullptr;
        Buffers own_;
    };

private:
    AskRanking(Statement sizes) : sizes_(std::move(sizes)) {}
    double length_factor(double length) const;
    double term(std::size_t phrase, double freq, double factor) const;
    double rank_of(std::int64_t rowid, double length) const;
    double freq_in(std::size_t phrase, std::int64_t rowid) const;
    Result<double> stored_length(std::int64_t rowid);
    void gather_bounds();
    void refill();

    Statement sizes_;
    std::vector<double> idf_;
    double avgdl_ = 0;
    Lease buffers_;
    // buffers_'s hits hold every phrase's rows, phrase after phrase, each in rowid order and
    // closed by a row past every rowid; phrase i's rows start at starts_[i].
    std::vector<std::size_t> starts_;
    std::vector<Entry> exact_; // ranked by the stored length, a heap
    // buffers_'s pending list by their bounds: the last sorted_ sorted, best last
    std::size_t sorted_ = 0;
    std::optional<double> first_cut_; // the first batch's bounds are all at or under it
};

} // namespace brindlet::db
