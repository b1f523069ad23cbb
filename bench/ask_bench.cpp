// The local side of questions about one's mail over a current mailbox of 100,000 messages and two
// others of 20,000: the ranked search beside the bare full-text match it cannot skip, and the
// whole question with a provider stand-in that answers at once. Prints key=value lines, medians
// of 15, with their goals. Stores are filled once and cached under --dir (default
// ./ask-bench). CI builds this and never runs it.
#include "ai/ask.h"
#include "ai/provider.h"
#include "db/ask.h"
#include "db/rows.h"
#include "db/settings.h"
#include "fake_cloud/ai.h"
#include "fake_cloud/fake_cloud.h"
#include "secrets/fake_key_source.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "synth_mailbox/synth_mailbox.h"
#include "util/http.h"
#include "util/runtime.h"
#include "util/text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

namespace {

using namespace brindlet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An odd count, so the sorted timings have one true middle: index 7, with seven runs below it and
// seven above.
constexpr int kReps = 15;

// Ends the process from whatever depth it is called. std::exit does not unwind the stack, so the
// locals of main and of the callers are not destroyed.
[[noreturn]] void die(const std::string& why) {
    fmt::print(stderr, "ask_bench: {}\n", why);
    std::exit(1);
}

// Unwraps the result, so callers below can use the handle without a check of their own.
db::DbHandle open_or_die(const fs::path& path) {
    auto d = db::open_db(path);
    if (!d)
        die(d.error());
    return *d;
}

// filled stores this mailbox and question_words_from reads it again, so both must pass the same
// seed and count for the question's words to occur in the store. The seed in the id prefix keeps
// the ids of the three stores apart.
synth::Mailbox mailbox_of(int seed, std::int64_t messages) {
    return synth::Mailbox(
        static_cast<std::uint64_t>(seed),
        {.messages = messages, .tie_rate = 0.02, .id_prefix = fmt::format("s{}-", seed)});
}

// The cached store of one seed, filled on first use.
std::string filled(const fs::path& dir, int seed, std::int64_t messages) {
    // Generator version, size and seed are all in the name, so a change to any of them leads to a
    // new file instead of a stale cached one.
    const std::string name =
        fmt::format("ask-v{}-n{}-s{}.sqlite3", synth::kGeneratorVersion, messages, seed);
    const fs::path path = dir / name;
    if (fs::exists(path))
        return name;
    fmt::print(stderr, "ask_bench: filling {} messages into {}\n", messages, path.string());
    // The store is built under another name and renamed once complete. A run that stops halfway
    // leaves no file under the final name, and the next run clears the leftover before it starts
    // again.
    fs::path partial = path;
    partial += ".partial";
    fs::remove(partial);
    {
        // The handle lives only in this block, so it is gone before the rename. The checkpoint at
        // the end moves what is still in the write-ahead log into the database file, because the
        // rename takes that one file along and not its -wal.
        auto d = open_or_die(partial);
        if (auto st = synth::fill(*d, mailbox_of(seed, messages)); !st)
            die(st.error());
        (void)d->with_writer(
            [](db::Connection& c) { return db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"); });
    }
    fs::rename(partial, path);
    return name;
}

// Runs the body kReps times, each timed alone, then sorts the times and takes the middle one, so a
// few slow runs do not move the figure.
double median_ms(const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < kReps; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The db_file is a bare file name, as filled returns it, and not a path: main joins it to the
// folder itself when it opens the current store. Only an IMAP account gets server settings.
Account account(const std::string& id, AccountKind kind, const std::string& db_file) {
    Account a;
    a.id = id;
    a.kind = kind;
    a.email = id + "@x.lt";
    a.db_file = db_file;
    if (kind == AccountKind::imap)
        a.imap = ImapConfig{"imap.x.lt", 993, "smtp.x.lt", 465, id, ""};
    return a;
}

// Two words of a stored body, so the question has matches of both kinds: one short, one long
// enough to become a prefix term.
std::pair<std::string, std::string> question_words_from(const synth::Mailbox& mailbox) {
    std::string shortest, longest;
    // Looks at messages 1000 to 1099 at most and stops early once both words are found.
    for (std::int64_t n = 1000; n < 1100 && (shortest.empty() || longest.empty()); ++n) {
        std::istringstream words(mailbox.message(n).body_text);
        for (std::string w; words >> w;) {
            // The count comes from scalar_length and not from w.size(), since a letter such as ž
            // takes two bytes in UTF-8.
            const std::size_t letters = text::scalar_length(w);
            // The two ranges do not overlap: 4 to 6 letters here, 7 or more below. The first word
            // that fits is kept, so these are not the extremes of the text.
            if (letters >= 4 && letters < 7 && shortest.empty())
                shortest = w;
            if (letters >= 7 && longest.empty())
                longest = w;
        }
    }
    return {shortest, longest};
}

} // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::current_path() / "ask-bench";
    // The bound i + 1 < argc guarantees a value after the flag. A --dir at the very end is
    // ignored, and of several the last one counts.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--dir")
            dir = argv[i + 1];
    fs::create_directories(dir);
    const std::string current = filled(dir, 1, 100'000);
    const std::string other_a = filled(dir, 2, 20'000);
    const std::string other_b = filled(dir, 3, 20'000);

    // Holds the settings, apart from the three mailbox stores. It stays in the folder between
    // runs.
    auto main_db = open_or_die(dir / "main.sqlite3");
    auto current_db = open_or_die(dir / current);
    const Account me = account("g1", AccountKind::gmail, current);
    auto state = state::make_app_state(main_db,
                                       Store{"g1",
                                             {me, account("i1", AccountKind::imap, other_a),
                                              account("i2", AccountKind::imap, other_b)}},
                                       dir);

    fake::FakeCloud cloud;
    // Same seed and size as the current store, so both words come from mail that is in it.
    const auto [word, long_word] = question_words_from(mailbox_of(1, 100'000));
    const std::string question = fmt::format("Kas rašė apie {} ir {} kvorumas?", word, long_word);
    cloud.share<fake::AiShare>().set_answer(
        "Tu padedi rasti",
        nlohmann::json{{"keywords", {word, long_word}}, {"gmail_query", ""}, {"projects", {}}}
            .dump());
    // These settings lead the question to the fake cloud's own URL, so the provider's replies come
    // over loopback.
    for (auto [key, value] : {std::pair{"ai_provider", "custom"}, {"model", "m"}})
        (void)db::db_set_setting(*main_db, key, value);
    (void)db::db_set_setting(*main_db, "custom_base_url", cloud.url() + "/custom/v1");

    std::vector<std::unique_ptr<secrets::KeySource>> sources;
    sources.push_back(std::make_unique<secrets::FakeKeySource>(
        std::make_shared<secrets::FakeKeySource::Switches>()));
    // The store gets the path through a lambda that returns this variable's address, so the
    // variable must outlive secret_store.
    const fs::path secrets_path = dir / "secrets.json";
    secrets::SecretStore secret_store([&] { return &secrets_path; },
                                      std::make_shared<secrets::Protector>(std::move(sources)));
    Runtime runtime;
    http::Client client;
    ai::AiEnv env{runtime, client, state->ai, [] { return std::string(); }, ""};
    const accounts::StoreCtx ctx{*state, accounts::AccountScope{me, current_db}};
    const ai::FeatureEnv feature{env, ctx, secret_store};

    // The terms ask_mail searches with: the plan's keywords and the question's words.
    std::vector<std::string> terms{word, long_word};
    for (auto& w : ai::question_words(question))
        terms.push_back(std::move(w));
    // std::unique drops only neighbours that are equal, so the sort has to come first. The two
    // picked words also stand in the question and can come up twice.
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    // A term for which ask_fts_term gives nothing is left out. Two phrases a and b become "a OR
    // b", so a message with either one matches.
    std::vector<std::string> phrases;
    for (const auto& term : terms)
        if (auto phrase = db::ask_fts_term(term))
            phrases.push_back(*phrase);
    const std::string match = fmt::format("{}", fmt::join(phrases, " OR "));

    std::size_t found = 0;
    const double search_ms = median_ms([&] {
        auto rows = db::ask_search(*current_db, terms, 30);
        found = rows ? rows->size() : 0;
    });
    std::int64_t matches = 0;
    const double floor_ms = median_ms([&] {
        (void)current_db->with_reader([&](db::Connection& conn) -> Status {
            // Counting makes SQLite walk the matches of the same expression without ranking them
            // or loading messages, which is the part the search cannot avoid.
            matches = db::first_or(conn, "SELECT count(*) FROM msg_fts WHERE msg_fts MATCH ?1",
                                   {match}, std::int64_t{0},
                                   [](const db::Statement& row) { return db::read_int(row, 0); });
            return {};
        });
    });
    // The timed body returns nothing, so an error is carried out through this variable and checked
    // after the timing, before any figure is printed.
    std::string failure;
    const double local_ms = median_ms([&] {
        auto answer = ai::ask_mail(feature, question, {}, std::nullopt, {});
        if (!answer)
            failure = answer.error();
    });
    if (!failure.empty())
        die(failure);

    // The goal is worked out from this run's floor: 4.00 ms gives goal<=8.00. It is printed and
    // not enforced, so a missed goal still exits with 0.
    fmt::print("ask_search_ms={:.2f} goal<={:.2f} (2x the floor; {} rows of {} matches)\n",
               search_ms, 2 * floor_ms, found, matches);
    fmt::print("ask_search_floor_ms={:.2f} (MATCH {})\n", floor_ms, match);
    fmt::print("ask_local_ms={:.2f} goal<=50 (two provider round trips on loopback included)\n",
               local_ms);
    return 0;
}
