/*
 * Generates a mailbox from a seed and writes it to the database. The constructor draws the layout
 * in one go: thread sizes, dates, thread traits and project assignments, with the messages
 * flattened into one date-ordered list of slots. Message content is not kept: each call draws it
 * anew from a generator seeded with the mailbox seed and the message number, taking words from one
 * shared vocabulary. Filling walks the numbers upwards from 0, then adds projects and scheduled
 * items. The output depends on the order of the random draws, so adding or moving one changes what
 * follows it.
 */
#include "synth_mailbox/synth_mailbox.h"

#include "db/sqlite.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <random>
#include <set>
#include <utility>

namespace brindlet::synth {

namespace {

constexpr std::int64_t kFirstDate = 1'600'000'000'000;
constexpr double kMillisPerMessage = 600'000; // the mailbox spans ten minutes per message
constexpr double kMeanReplyGapMs = 4 * 3'600'000.0;
constexpr std::size_t kVocabulary = 50000;
// The constructor draws project ids with a literal % 21, which is this count plus one for "none";
// change the two together.
constexpr int kProjects = 20;

using Rng = std::mt19937_64;

double uniform(Rng& rng, double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
}

bool chance(Rng& rng, double p) {
    return uniform(rng, 0, 1) < p;
}

// Pareto tail: most threads hold 1-3 messages, a few hundreds.
std::int64_t thread_size(Rng& rng) {
    // The lower bound keeps the power finite. With u = 0.5 the result is 1.7, cut to 1; with u =
    // 0.1 it is 5.9, cut to 5. It is never below 1, so each thread adds at least one message.
    double u = uniform(rng, 1e-9, 1);
    return std::min<std::int64_t>(200, static_cast<std::int64_t>(std::pow(u, -1.0 / 1.3)));
}

std::optional<std::string> pick_category(Rng& rng) {
    static const char* const names[] = {"people", "reply", "info", "newsletter", "other"};
    double u = uniform(rng, 0, 1);
    if (u < 0.3)
        return std::nullopt;
    // An empty category is a separate case from no category at all: 5% of threads against 30%.
    if (u < 0.35)
        return std::string();
    return std::string(names[static_cast<int>(uniform(rng, 0, 5))]);
}

class Vocabulary {
public:
    static const Vocabulary& get() {
        static const Vocabulary vocabulary;
        return vocabulary;
    }

    const std::string& first() const { return words_.front(); }

    std::string words(Rng& rng, std::size_t n) const {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            // Draws a rank by its share of the total 1/rank weight. For 50000 words the weights
            // add up to about 11.4, so the first word takes about 8.8% of draws: 0.05 gives index
            // 0, and 0.1 gives index 1, whose running share ends near 0.13.
            auto rank =
                std::lower_bound(cdf_.begin(), cdf_.end(), uniform(rng, 0, 1)) - cdf_.begin();
            if (i)
                out += ' ';
            out += words_[std::min(static_cast<std::size_t>(rank), words_.size() - 1)];
        }
        return out;
    }

private:
    Vocabulary() {
        static const char* const syllables[] = {"ka", "ža", "lū", "mė", "ri", "šo", "tą",
                                                "vy", "gi", "čo", "nu", "pę", "do", "se",
                                                "bį", "ję", "ko", "la", "ųs", "ra"};
        // A fixed seed, so mailboxes with different seeds still share the same words and the same
        // most common word.
        Rng rng(7);
        std::uniform_int_distribution<std::size_t> syllable(0, std::size(syllables) - 1);
        std::uniform_int_distribution<int> length(2, 4);
        std::set<std::string> seen;
        // Repeats are dropped until enough distinct words exist. Two to four of the 20 syllables
        // allow 400 + 8000 + 160000 words, so the loop can end; a vocabulary near that total would
        // make it crawl.
        while (words_.size() < kVocabulary) {
            std::string w;
            for (int i = length(rng); i > 0; --i)
                w += syllables[syllable(rng)];
            if (seen.insert(w).second)
                words_.push_back(std::move(w));
        }
        double total = 0;
        for (std::size_t rank = 1; rank <= words_.size(); ++rank)
            cdf_.push_back(total += 1.0 / static_cast<double>(rank));
        for (auto& c : cdf_)
            c /= total;
    }

    std::vector<std::string> words_;
    std::vector<double> cdf_;
};

std::string labels_of(Rng& rng, bool mine) {
    std::vector<std::string> labels;
    // Received mail lands in INBOX (69%), TRASH (4%), SPAM (3%) or, for the remaining 24%, no
    // folder label at all.
    double u = uniform(rng, 0, 1);
    if (mine)
        labels.emplace_back(chance(rng, 0.1) ? "DRAFT" : "SENT");
    else if (u < 0.69)
        labels.emplace_back("INBOX");
    else if (u < 0.73)
        labels.emplace_back("TRASH");
    else if (u < 0.76)
        labels.emplace_back("SPAM");
    if (!mine && chance(rng, 0.1))
        labels.emplace_back("UNREAD");
    if (chance(rng, 0.03))
        labels.emplace_back("STARRED");
    if (chance(rng, 0.15))
        labels.push_back(fmt::format("Label_{}", 1 + static_cast<int>(uniform(rng, 0, 80))));
    return fmt::format("{}", fmt::join(labels, ","));
}

} // namespace

std::string common_word() {
    return Vocabulary::get().first();
}

Mailbox::Mailbox(std::uint64_t seed, Shape shape) : seed_(seed), shape_(std::move(shape)) {
    Rng rng(seed);
    // Reads shape_, since the parameter was moved from in the initialiser list. 1000 messages span
    // 600,000,000 ms, about a week.
    const double span = static_cast<double>(shape_.messages) * kMillisPerMessage;
    std::exponential_distribution<double> gap(1.0 / kMeanReplyGapMs);
    while (size() < shape_.messages) {
        // Cuts the last thread short so that the total comes out at exactly the number asked for.
        auto count = std::min(thread_size(rng), shape_.messages - size());
        auto thread = static_cast<std::int64_t>(threads_.size());
        // Thread starts are spread evenly over the span; replies follow by at least 1 ms each and
        // may run past its end.
        auto date = kFirstDate + static_cast<std::int64_t>(uniform(rng, 0, span));
        for (std::int64_t i = 0; i < count; ++i) {
            if (i > 0)
                date += 1 + static_cast<std::int64_t>(gap(rng));
            slots_.push_back({thread, i, date});
        }
        bool snoozed = chance(rng, 0.01);
        threads_.push_back({snoozed, pick_category(rng)});
        if (thread % 10 == 0)
            projects_.push_back(
                {thread_name(thread), static_cast<std::int64_t>(rng() % 21), rng() % 2 == 1});
    }
    // Mixes the threads together by date. Being stable, the sort keeps equal dates in the order
    // they were generated, so a message's number does not vary between runs.
    std::stable_sort(slots_.begin(), slots_.end(),
                     [](const Slot& a, const Slot& b) { return a.date < b.date; });
    // Copying the earlier date can only lower a value in a sorted list, so the order holds. Ties
    // can chain: 10, 15, 20 with both later ones tied becomes 10, 10, 10.
    for (std::size_t i = 1; i < slots_.size(); ++i)
        if (chance(rng, shape_.tie_rate))
            slots_[i].date = slots_[i - 1].date;
}

std::string Mailbox::thread_name(std::int64_t thread) const {
    return fmt::format("{}t{}", shape_.id_prefix, thread);
}

records::MessageView Mailbox::message(std::int64_t n) const {
    const auto& slot = slots_[static_cast<std::size_t>(n)];
    const auto& traits = threads_[static_cast<std::size_t>(slot.thread)];
    // A generator per message lets any message be built alone and in any order. n must lie in
    // 0..size()-1, as the lookups above do not check it.
    std::seed_seq per_message{seed_, static_cast<std::uint64_t>(n)};
    Rng rng(per_message);
    const auto& vocabulary = Vocabulary::get();
    // The first message of a thread is never the user's own.
    bool mine = slot.index > 0 && chance(rng, 0.35);
    // Everything received in a thread has one sender; threads 3 and 5003 share sender 3.
    auto sender = slot.thread % 5000;

    records::MessageView m;
    m.id = fmt::format("{}{}", shape_.id_prefix, n);
    m.thread_id = thread_name(slot.thread);
    m.from_addr =
        mine ? "Aš <me@example.com>" : fmt::format("Siuntėjas {0} <sender{0}@example.com>", sender);
    m.to_addr = mine ? fmt::format("sender{}@example.com", sender) : "me@example.com";
    m.subject = (mine && chance(rng, 0.1) ? "Fwd: "
                 : slot.index > 0         ? "Re: "
                                          : "") +
                vocabulary.words(rng, 5);
    m.date = "Mon, 1 Jan 2024 10:00:00 +0000";
    // Log-uniform lengths with a median of about 120 words.
    auto body_words = static_cast<std::size_t>(std::max(5.0, std::exp(uniform(rng, 3.8, 5.8))));
    m.body_text = vocabulary.words(rng, body_words);
    if (chance(rng, 0.01))
        m.body_text += fmt::format(" {}", kRareWord);
    if (chance(rng, 0.005))
        m.body_text += " 7";
    m.snippet = m.body_text.substr(0, 120);
    m.body_html = "<div><p>" + m.body_text + "</p><p>" + m.body_text + "</p></div>";
    m.internal_date = slot.date;
    m.labels = labels_of(rng, mine);
    m.is_unread = m.labels.find("UNREAD") != std::string::npos;
    // The category belongs to the thread, but the user's own messages in it do not get it.
    if (!mine)
        m.category = traits.category;
    if (chance(rng, 0.2))
        m.attachments = {{"att", "report.pdf", "application/pdf", 1000, std::nullopt}};
    return m;
}

std::int64_t Mailbox::snooze_until(std::int64_t n) const {
    const auto& slot = slots_[static_cast<std::size_t>(n)];
    // One day after the message's own date, so messages of a snoozed thread can have different
    // times.
    return threads_[static_cast<std::size_t>(slot.thread)].snoozed ? slot.date + 86'400'000 : 0;
}

namespace {

Status fill_messages(db::Connection& conn, const Mailbox& mailbox) {
    auto stmt = db::Statement::prepare(
        conn, "INSERT INTO messages (id, thread_id, from_addr, to_addr, cc, subject, date, "
              "snippet, body_text, body_html, internal_date, is_unread, labels, attachments, "
              "category, snooze_until) VALUES "
              "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)");
    if (!stmt)
        return std::move(stmt).take_error();
    BRINDLET_TRY(db::exec(conn, "BEGIN"));
    for (std::int64_t n = 0; n < mailbox.size(); ++n) {
        // Commits every 5000 rows to bound the size of a transaction; the n > 0 test avoids an
        // empty one at the start.
        if (n > 0 && n % 5000 == 0)
            BRINDLET_TRY(db::exec_batch(conn, "COMMIT; BEGIN"));
        auto m = mailbox.message(n);
        auto attachments = records::write_list(m.attachments);
        // SQLite takes no new bindings on a statement that has been stepped until it is reset. The
        // values below must keep the order of the column list.
        BRINDLET_TRY(stmt->reset());
        BRINDLET_TRY(stmt->bind_all({m.id, m.thread_id, m.from_addr, m.to_addr, m.cc, m.subject,
                                     m.date, m.snippet, m.body_text, m.body_html, m.internal_date,
                                     m.is_unread ? 1 : 0, m.labels, attachments, m.category,
                                     mailbox.snooze_until(n)}));
        BRINDLET_TRY(stmt->run());
    }
    return db::exec(conn, "COMMIT");
}

Status fill_projects(db::Connection& conn, const Mailbox& mailbox) {
    BRINDLET_TRY(db::exec(conn, "BEGIN"));
    for (int p = 1; p <= kProjects; ++p)
        BRINDLET_TRY(db::exec(conn, "INSERT INTO projects (id, name, position) VALUES (?1, ?2, ?1)",
                              {p, fmt::format("Projektas {}", p)}));
    // Assignments with project id 0 are written too, as rows that mean no project.
    for (const auto& a : mailbox.projects())
        BRINDLET_TRY(db::exec(conn, "INSERT INTO thread_project VALUES (?1, ?2, ?3)",
                              {a.thread_id, a.project_id, a.manual ? 1 : 0}));
    // All five items fall due at the mailbox's first possible date, before or at the date of every
    // message.
    for (auto kind : {"send", "send", "send", "snooze", "remind"})
        BRINDLET_TRY(db::exec(conn,
                              "INSERT INTO scheduled (kind, run_at, payload) VALUES (?1, ?2, '{}')",
                              {kind, kFirstDate}));
    return db::exec(conn, "COMMIT");
}

} // namespace

Status fill(db::Db& db, const Mailbox& mailbox) {
    // Both steps run on the one writer connection. They only insert, so the tables must exist
    // already.
    return db.with_writer([&](db::Connection& conn) -> Status {
        BRINDLET_TRY(fill_messages(conn, mailbox));
        return fill_projects(conn, mailbox);
    });
}

} // namespace brindlet::synth
