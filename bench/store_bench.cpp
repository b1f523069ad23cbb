// Mail-store figures: thread-list pages, searches, every sidebar folder's first page through the
// list_messages command, folder counts and ingest on a synthetic mailbox, printed as one table
// beside the floors and goals and as key=value lines.
//
//   store_bench [--sizes 20000[,100000...]] [--seed N] [--dir PATH] [--reps 15]
//               [--min-time 0.1] [--ingest 50000] [--ingest-reps 15] [--filter REGEX]
//
// --filter runs only the cases whose name (e.g. fts_page/1m) matches; the report shows the rest
// as missing.
// Stores are filled once and cached under --dir (default $XDG_CACHE_HOME/brindlet-bench),
// keyed by size, seed and generator version.
#include "accounts/store.h"
#include "cmd/mail/list.h"
#include "db/count_summary.h"
#include "db/counts.h"
#include "db/db.h"
#include "db/messages.h"
#include "db/thread_list.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "synth_mailbox/synth_mailbox.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <set>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brindlet;

namespace {

// Settings of one run; parse overwrites the defaults with what the command line gives. The size
// and seed also go into the cache file name, so changing either leads to another store.
struct Options {
    std::vector<std::int64_t> sizes = {20000};
    std::uint64_t seed = 42;
    fs::path dir;
    int reps = 15;
    double min_time = 0.1; // seconds per repetition
    // Messages per ingest repetition; main leaves the ingest cases out when this is zero or less.
    std::int64_t ingest = 50000;
    int ingest_reps = 15;
    std::string filter;
};

// The first value_or turns a failed query into "no value" and the second turns "no value" into 0,
// so a failure and a real zero print alike.
std::int64_t count_of(db::Db& d, const char* sql) {
    return d.with_writer([&](db::Connection& c) { return db::query_int64(c, sql); })
        .value_or(std::nullopt)
        .value_or(0);
}

// Same unwrapping as count_of, with "?" in place of a missing or failed value.
std::string text_of(db::Db& d, const char* sql) {
    return d.with_writer([&](db::Connection& c) { return db::query_text(c, sql); })
        .value_or(std::nullopt)
        .value_or("?");
}

// Being noreturn, it lets callers use a result straight after the check without an else branch.
[[noreturn]] void die(const std::string& why) {
    fmt::print(stderr, "store_bench: {}\n", why);
    std::exit(1);
}

db::DbHandle open_or_die(const fs::path& path) {
    auto d = db::open_db(path);
    if (!d)
        die(d.error());
    return *d;
}

// Returns the store for this size and seed, filling it on first use. The fill goes to a ".partial"
// file that is renamed once complete, so an interrupted run never leaves a half-filled store under
// the final name; the next run deletes the leftover and starts again.
db::DbHandle cached_store(const Options& opt, std::int64_t size) {
    auto path = opt.dir /
                fmt::format("store-v{}-n{}-s{}.sqlite3", synth::kGeneratorVersion, size, opt.seed);
    if (fs::exists(path))
        return open_or_die(path);
    fmt::print(stderr, "store_bench: filling {} messages into {}\n", size, path.string());
    auto partial = path;
    partial += ".partial";
    fs::remove(partial);
    {
        // The inner block drops this handle before the rename. The truncating checkpoint first
        // moves the write-ahead log into the main file, because the rename carries that one file
        // alone and rows still in the log would stay behind.
        auto d = open_or_die(partial);
        if (auto st =
                synth::fill(*d, synth::Mailbox(opt.seed, {.messages = size, .id_prefix = ""}));
            !st)
            die(st.error());
        auto st = d->with_writer(
            [](db::Connection& c) { return db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"); });
        if (!st)
            die(st.error());
    }
    fs::rename(partial, path);
    return open_or_die(path);
}

// Filled by MedianReporter during the run and read by print_report afterwards. The values are
// milliseconds because both registration helpers set that unit. Ingest cases have no size in their
// key.
std::map<std::string, double> g_medians; // case/size -> median ms

// Takes the place of the library's console output: it prints nothing and keeps the medians for the
// report.
class MedianReporter : public benchmark::BenchmarkReporter {
public:
    // Returning false here would stop the library from running the benchmarks.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        // With aggregates on, the library also reports a mean and a deviation, which are passed
        // over. function_name is the registered name, such as "page/20k", without the suffixes for
        // minimum time and repetitions, so it matches the keys that the report looks up.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                g_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

// Short label for a size: 1000000 gives "1m", 20000 gives "20k", 1500000 gives "1500k" and 1234
// stays "1234". Registration and report both call it, so a change to the format keeps the keys in
// step.
std::string size_key(std::int64_t size) {
    return size >= 1'000'000 && size % 1'000'000 == 0 ? fmt::format("{}m", size / 1'000'000)
           : size % 1000 == 0                         ? fmt::format("{}k", size / 1000)
                                                      : std::to_string(size);
}

// Finds the cursor for a page deep in the inbox by walking there, 100 threads at a time, with the
// date of the last row as the next upper bound. Fifty pages pass about 5,000 threads. A shorter
// inbox or an error ends the walk at the last date found, and an empty one gives INT64_MAX, which
// bounds nothing.
std::int64_t deep_cursor(db::Db& d, int pages) {
    std::optional<std::int64_t> before;
    for (int i = 0; i < pages; ++i) {
        auto rows = db::list_threads(d, "inbox", "", 100, before);
        if (!rows || rows->empty())
            break;
        before = rows->back().internal_date;
    }
    return before.value_or(INT64_MAX);
}

// The floor of a page: the thread ids of the newest 100 inbox threads, one raw statement.
constexpr const char* kFloorSql =
    "SELECT thread_id, MAX(internal_date) AS d FROM messages WHERE instr(',' || labels || ',', "
    "',INBOX,') > 0 AND (snooze_until IS NULL OR snooze_until = 0) GROUP BY thread_id ORDER BY d "
    "DESC LIMIT 100";

// Makes sure that the floor statement and list_threads answer the same question; otherwise the
// comparison of their times would mean nothing. Order is not compared, since both sides are
// gathered into sets.
void check_floor(db::Db& d) {
    auto page = db::list_threads(d, "inbox", "", 100, std::nullopt);
    if (!page)
        die(page.error());
    std::set<std::string> listed, floor;
    // Threads that share the date of the last row may fall on either side of the limit of 100, and
    // the two queries may cut such a tie differently. Only threads strictly newer than that date
    // are compared, so a tie at the edge is no mismatch.
    std::int64_t last = page->empty() ? 0 : page->back().internal_date;
    for (const auto& r : *page)
        if (r.internal_date > last)
            listed.insert(r.thread_id);
    d.with_reader([&](db::Connection& c) {
        (void)db::query(c, kFloorSql, {}, [&](const db::Statement& row) {
            if (row.column_int64(1) > last)
                floor.insert(row.column_text(0));
        });
    });
    if (listed != floor)
        die("the floor statement lists other threads than list_threads");
}

// A case's goal in ms at 100k and at 1M messages; none where the case has no goal there.
struct Goal {
    std::optional<double> at_100k, at_1m;
};

// A figure of a size: its case, the case whose median is its floor, and its goal.
struct Case {
    std::string name;
    // Name of another case without its size; empty when there is none, which the table shows as a
    // dash.
    std::string floor;
    Goal goal;
};

// Searches that test the folder on each hit: "unread", the sparse folders and starred (3 % of
// the mail) with the rare word (10,000 hits at 1M), and the rare word beside the commonest.
struct Search {
    // The folder and search text go to list_threads unchanged; the name is the case name in the
    // report.
    std::string name, folder, search;
};

// Shared by cases and register_size, so a search added here is both measured and reported. The
// names "fts_page" and "like_page" are also compared as text in those functions to pick the goal
// and floor, so renaming one means changing it there too.
std::vector<Search> searches() {
    const std::string rare(synth::kRareWord);
    return {{"fts_page", "inbox", rare},
            {"like_page", "inbox", "7"},
            {"search_unread", "unread", rare},
            {"search_label", "label:Label_7", rare},
            {"search_project", "project:3", rare},
            {"search_snoozed", "snoozed", rare},
            {"search_starred", "starred", rare},
            {"search_rare_common", "inbox", rare + " " + synth::common_word()}};
}

// Built on the first call and handed out by reference. Each name serves twice: as the folder
// argument and as the ending of the cmd_ and store_ case names.
const std::vector<std::string>& sidebar_folders() {
    static const std::vector<std::string> folders{"inbox", "all",    "spam",   "sent",   "starred",
                                                  "trash", "unread", "drafts", "snoozed"};
    return folders;
}

// Lists the report rows in print order. The names must equal those register_size registers, less
// the size, because a name without a median shows as a dash. For example, fts_page has
// hits_fts_page as its floor and goals of 2 ms at 100k and 4 ms at 1M.
std::vector<Case> cases() {
    std::vector<Case> out{{"page", "page_floor", {5, 5}},
                          {"page_deep", "page_floor", {5, 5}},
                          {"page_floor", "", {}}};
    for (const auto& s : searches()) {
        // Searches other than these two have a goal of 8 ms at 1M and none at 100k.
        Goal goal = s.name == "fts_page"    ? Goal{2, 4}
                    : s.name == "like_page" ? Goal{3, 3}
                                            : Goal{std::nullopt, 8};
        // The floor of a LIKE page is the plain page; of a full-text page, its hits alone.
        out.push_back({s.name, s.name == "like_page" ? "page_floor" : "hits_" + s.name, goal});
        if (s.name != "like_page")
            out.push_back({"hits_" + s.name, "", {}});
    }
    // The command's own path beside the store's page of the same folder.
    for (const auto& f : sidebar_folders()) {
        out.push_back({"cmd_" + f, "store_" + f, {8, 12}});
        out.push_back({"store_" + f, "", {}});
    }
    out.push_back({"counts", "", {2, 5}});
    return out;
}

// The FTS5 query of a search, as the page builds it.
std::string match_of(const std::string& search) {
    // FTS5 reads terms separated by spaces as an implicit AND, so a message has to match all of
    // them.
    return fmt::format("{}", fmt::join(db::search_words(search), " "));
}

// Registers the cases of one store; they run later, from main. The closures therefore hold copies
// of the handle and arguments, not references to locals of this function. The deep cursor and the
// floor check are worked out here, outside any timing and whatever the filter selects.
void register_size(const Options& opt, std::int64_t size, db::DbHandle d) {
    auto key = size_key(size);
    // With the defaults a case runs 15 repetitions of at least 0.1 s, so a size takes at least 1.5
    // s per case.
    auto reg = [&](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(fmt::format("{}/{}", name, key).c_str(), fn)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(opt.min_time)
            ->Repetitions(opt.reps)
            ->ReportAggregatesOnly(true);
    };
    // Makes a benchmark body for one folder, search and cursor, so that plain pages, deep pages,
    // searches and the store_ cases share the same loop and page length.
    auto page = [d](const std::string& folder, const std::string& search,
                    std::optional<std::int64_t> before) {
        return [d, folder, search, before](benchmark::State& state) {
            for (auto _ : state) {
                auto rows = db::list_threads(*d, folder, search, 100, before);
                // Marks the run as failed, so its time is not taken for a valid result.
                if (!rows)
                    state.SkipWithError(rows.error().c_str());
                benchmark::DoNotOptimize(rows);
            }
        };
    };
    reg("page", page("inbox", "", std::nullopt));
    // Starts after 50 pages of 100 threads; the walk to that point happens once, at registration.
    reg("page_deep", page("inbox", "", deep_cursor(*d, 50)));
    for (const auto& s : searches()) {
        reg(s.name, page(s.folder, s.search, std::nullopt));
        // A LIKE search has no full-text hits to count, and cases gives it page_floor instead.
        if (s.name == "like_page")
            continue;
        // Counts the matches in the index alone, with no folder test, grouping or row reading,
        // which leaves the least work a full-text page has to do. The match text is built once,
        // outside the loop.
        reg("hits_" + s.name, [d, match = match_of(s.search)](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(d->with_reader([&](db::Connection& c) {
                    return db::query_int64(c, "SELECT count(*) FROM msg_fts WHERE msg_fts MATCH ?1",
                                           {match});
                }));
        });
    }
    // The handler's work: the command's list and its JSON answer.
    Account main;
    // The app state wraps the same open store under a single main account, so the cmd_ and store_
    // cases read the same data and their difference is the cost of the command layer.
    main.id = accounts::kMainId;
    std::shared_ptr<state::AppState> app =
        state::make_app_state(d, Store{accounts::kMainId, {main}}, opt.dir);
    for (const auto& folder : sidebar_folders()) {
        reg("cmd_" + folder, [app, folder](benchmark::State& state) {
            for (auto _ : state) {
                auto rows =
                    cmd::mail::list_messages(accounts::unscoped(*app), folder, "", std::nullopt);
                if (!rows)
                    state.SkipWithError(rows.error().c_str());
                // Writing the JSON belongs to the measured work here, unlike in the store_ cases,
                // which stop at the rows.
                benchmark::DoNotOptimize(records::write(*rows));
            }
        });
        reg("store_" + folder, page(folder, "", std::nullopt));
    }
    reg("counts", [d](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(db::folder_counts(*d));
    });
    // Comes before page_floor is registered, so a mismatch ends the program before any figure is
    // measured.
    check_floor(*d);
    reg("page_floor", [d](benchmark::State& state) {
        // Prepared once; the benchmark is single-threaded, so nothing else uses the reader.
        sqlite3_stmt* stmt = nullptr;
        d->with_reader([&](db::Connection& c) {
            sqlite3_prepare_v2(c.handle(), kFloorSql, -1, &stmt, nullptr);
        });
        for (auto _ : state) {
            // A reset statement can be stepped again without being prepared again, so the loop
            // times execution alone.
            sqlite3_reset(stmt);
            int rows = 0;
            // Steps through to the end without reading the columns, so the floor holds no cost for
            // building row objects.
            while (sqlite3_step(stmt) == SQLITE_ROW)
                ++rows;
            benchmark::DoNotOptimize(rows);
        }
        sqlite3_finalize(stmt);
    });
}

// Ingest into a fresh file, one autocommit per message, as the sync writes them.
void register_ingest(const Options& opt) {
    // Static, because the benchmark bodies run after this function has returned and use the
    // messages without capturing them. Generating them up front keeps that work out of the timing.
    static std::vector<records::MessageView> batch;
    // Another seed and an id prefix set these messages apart from those in the cached stores.
    synth::Mailbox mailbox(opt.seed + 1, {.messages = opt.ingest, .id_prefix = "new"});
    for (std::int64_t n = 0; n < mailbox.size(); ++n)
        batch.push_back(mailbox.message(n));
    // Opens an empty store for a repetition. The -wal and -shm files go along with the main file,
    // since SQLite could otherwise find the log of the old database beside the new one.
    auto fresh = [dir = opt.dir] {
        auto path = dir / "ingest.sqlite3";
        for (auto suffix : {"", "-wal", "-shm"})
            fs::remove(fs::path(path.string() + suffix));
        return open_or_die(path);
    };
    // One iteration writes the whole batch into a new file, so a median is the time for all
    // messages, which print_report turns into messages per second.
    auto reg = [&](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(opt.ingest_reps)
            ->ReportAggregatesOnly(true);
    };
    reg("ingest", [fresh](benchmark::State& state) {
        for (auto _ : state) {
            // Deleting the old files and creating the new store are left out of the time.
            state.PauseTiming();
            auto d = fresh();
            state.ResumeTiming();
            for (const auto& m : batch)
                if (auto st = db::upsert_message(*d, m); !st)
                    state.SkipWithError(st.error().c_str());
        }
    });
    // with_summary false measures the same writes on a store without the running counts.
    auto raw = [fresh](std::size_t per_tx, bool with_summary) {
        // Body for the raw inserts, which go past upsert_message with one prepared statement. A
        // per_tx of 1 opens no transaction, so each insert commits by itself; 500 commits in
        // groups.
        return [fresh, per_tx, with_summary](benchmark::State& state) {
            for (auto _ : state) {
                state.PauseTiming();
                auto d = fresh();
                // Done while the timer is paused, so the measured part holds the lighter writes
                // but not the removal.
                if (!with_summary)
                    d->with_writer([](db::Connection& c) {
                        if (auto st = db::drop_count_summary(c); !st)
                            die(st.error());
                    });
                state.ResumeTiming();
                // The writer is taken once for the whole batch, not once per message.
                d->with_writer([&](db::Connection& c) {
                    sqlite3_stmt* stmt = nullptr;
                    sqlite3_prepare_v2(
                        c.handle(),
                        "INSERT INTO messages (id, thread_id, from_addr, reply_to, "
                        "to_addr, cc, subject, date, snippet, body_text, body_html, "
                        "internal_date, is_unread, labels, message_id_header, refs, "
                        "attachments, reaction, in_reply_to, bulk) VALUES "
                        "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,"
                        "?18,?19,?20)",
                        -1, &stmt, nullptr);
                    for (std::size_t i = 0; i < batch.size(); ++i) {
                        // Opens the first transaction at i = 0, then commits and opens another at
                        // 500, 1000 and so on. The default 50,000 messages make 100 transactions.
                        if (per_tx > 1 && i % per_tx == 0)
                            sqlite3_exec(c.handle(), i ? "COMMIT; BEGIN" : "BEGIN", nullptr,
                                         nullptr, nullptr);
                        const auto& m = batch[i];
                        // The order has to follow the first eleven columns of the INSERT, since
                        // position k is bound to parameter k + 1.
                        const std::string* texts[] = {&m.id,        &m.thread_id, &m.from_addr,
                                                      &m.reply_to,  &m.to_addr,   &m.cc,
                                                      &m.subject,   &m.date,      &m.snippet,
                                                      &m.body_text, &m.body_html};
                        // SQLITE_STATIC makes SQLite use the strings in place. They belong to
                        // batch, which does not change while the statement runs.
                        for (int k = 0; k < 11; ++k)
                            sqlite3_bind_text(stmt, k + 1, texts[k]->data(),
                                              static_cast<int>(texts[k]->size()), SQLITE_STATIC);
                        sqlite3_bind_int64(stmt, 12, m.internal_date);
                        sqlite3_bind_int(stmt, 13, m.is_unread ? 1 : 0);
                        sqlite3_bind_text(stmt, 14, m.labels.data(),
                                          static_cast<int>(m.labels.size()), SQLITE_STATIC);
                        // These parameters are message_id_header, refs, reaction, in_reply_to and
                        // bulk; 17, the attachments, is bound separately below.
                        for (int k : {15, 16, 18, 19, 20})
                            sqlite3_bind_text(stmt, k, "", 0, SQLITE_STATIC);
                        auto att = records::write_list(m.attachments);
                        // The JSON text lives for one pass of the loop, so SQLite is told to take
                        // its own copy.
                        sqlite3_bind_text(stmt, 17, att.data(), static_cast<int>(att.size()),
                                          SQLITE_TRANSIENT);
                        if (sqlite3_step(stmt) != SQLITE_DONE)
                            state.SkipWithError(sqlite3_errmsg(c.handle()));
                        // SQLite refuses new bindings on a statement that has been stepped and not
                        // reset. A reset keeps the old bindings, but the next pass replaces all
                        // twenty.
                        sqlite3_reset(stmt);
                    }
                    // Closes the last group, which may hold fewer than per_tx messages.
                    if (per_tx > 1)
                        sqlite3_exec(c.handle(), "COMMIT", nullptr, nullptr, nullptr);
                    sqlite3_finalize(stmt);
                });
            }
        };
    };
    // Commits per message as the ingest case does, which makes it the floor for that case.
    reg("ingest_floor", raw(1, true));
    reg("ingest_batched", raw(500, true));
    // Differs from ingest_batched in the missing running counts alone, so the two together give
    // the overhead figure.
    reg("ingest_batched_bare", raw(500, false));
}

// Reads the arguments as pairs of flag and value over the defaults of Options; an unknown flag
// ends the program.
Options parse(int argc, char** argv) {
    Options opt;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // An unset or empty XDG_CACHE_HOME falls back to .cache under HOME, and without HOME to .cache
    // in the working directory.
    opt.dir = (cache && *cache ? fs::path(cache) : fs::path(home ? home : ".") / ".cache") /
              "brindlet-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--sizes") {
            opt.sizes.clear();
            // For "20000,100000" the first comma is at 5, giving 20000, and reading goes on at 6.
            // No further comma is found, so min cuts the position to the length, 12, giving
            // 100000; at then becomes 13 and the loop ends.
            for (std::size_t at = 0; at <= value.size();) {
                auto comma = std::min(value.find(',', at), value.size());
                opt.sizes.push_back(std::stoll(value.substr(at, comma - at)));
                at = comma + 1;
            }
        } else if (flag == "--seed") {
            opt.seed = std::stoull(value);
        } else if (flag == "--dir") {
            opt.dir = value;
        } else if (flag == "--reps") {
            // Zero and negative values are raised to one repetition.
            opt.reps = std::max(1, std::stoi(value));
        } else if (flag == "--min-time") {
            opt.min_time = std::stod(value);
        } else if (flag == "--ingest") {
            opt.ingest = std::stoll(value);
        } else if (flag == "--ingest-reps") {
            opt.ingest_reps = std::max(1, std::stoi(value));
        } else if (flag == "--filter") {
            opt.filter = value;
        } else {
            die("unknown option " + flag);
        }
    }
    return opt;
}

// Prints a line per store, then the table, then key=value lines. Needs the medians in g_medians,
// so it has to come after the benchmarks have run.
void print_report(const Options& opt, const std::map<std::int64_t, db::DbHandle>& stores) {
    for (const auto& [size, d] : stores) {
        fmt::print("store {}: messages={} threads={} file_bytes={} sqlite={} journal_mode={} "
                   "synchronous={}\n",
                   size_key(size), count_of(*d, "SELECT COUNT(*) FROM messages"),
                   count_of(*d, "SELECT COUNT(DISTINCT thread_id) FROM messages"),
                   fs::file_size(opt.dir / fmt::format("store-v{}-n{}-s{}.sqlite3",
                                                       synth::kGeneratorVersion, size, opt.seed)),
                   sqlite3_libversion(), text_of(*d, "PRAGMA journal_mode"),
                   count_of(*d, "PRAGMA synchronous"));
    }
    // No value for a case that was filtered out or gave no median; cell turns that into a dash.
    auto ms = [](const std::string& name) -> std::optional<double> {
        auto it = g_medians.find(name);
        return it == g_medians.end() ? std::nullopt : std::optional(it->second);
    };
    // Messages per second from the median time of a whole batch: 50,000 messages in 2,500 ms give
    // 20,000.
    auto rate = [&](const char* name) -> std::optional<double> {
        auto t = ms(name);
        return t ? std::optional(static_cast<double>(opt.ingest) / (*t / 1000.0)) : std::nullopt;
    };
    auto cell = [](std::optional<double> v, const char* unit) {
        return v ? fmt::format("{:.2f} {}", *v, unit) : std::string("—");
    };
    auto floor_rate = rate("ingest_floor");
    // Goals exist for exactly 100,000 and 1,000,000 messages; another size, such as the default
    // 20,000, shows a dash.
    auto goal_of = [](const Goal& goal, std::int64_t size) -> std::optional<double> {
        return size == 100'000 ? goal.at_100k : size == 1'000'000 ? goal.at_1m : std::nullopt;
    };
    // The columns are the sizes that ran; the script runs 100k and 1M.
    fmt::print("\n{:<28}", "case");
    for (auto size : opt.sizes)
        fmt::print(" {:>16} {:>10} {:>8}", "median " + size_key(size), "floor", "goal");
    fmt::print("\n");
    for (const auto& c : cases()) {
        fmt::print("{:<28}", c.name);
        for (auto size : opt.sizes) {
            auto k = "/" + size_key(size);
            auto goal = goal_of(c.goal, size);
            fmt::print(" {:>16} {:>10} {:>8}", cell(ms(c.name + k), "ms"),
                       c.floor.empty() ? "—" : cell(ms(c.floor + k), ""),
                       goal ? fmt::format("≤ {:g}", *goal) : "—");
        }
        fmt::print("\n");
    }
    auto pad = std::string(17 * (opt.sizes.size() > 0 ? opt.sizes.size() - 1 : 0), ' ');
    fmt::print("{:<28} {:>16}{}   {}\n", "ingest_msgs_per_s", cell(rate("ingest"), "msg/s"), pad,
               floor_rate ? fmt::format("≥ {:.0f} msg/s (90% of floor)", *floor_rate * 0.9) : "—");
    std::optional<double> of_floor;
    // Needs both figures: 18,000 msg/s against a floor of 20,000 gives 90 %.
    if (auto v = rate("ingest"); v && floor_rate)
        of_floor = *v / *floor_rate * 100.0;
    fmt::print("{:<28} {:>16}{}   ≥ 90 %\n", "ingest_vs_floor_pct", cell(of_floor, "%"), pad);
    fmt::print("{:<28} {:>16}{}   —\n", "ingest_floor_msgs_per_s", cell(floor_rate, "msg/s"), pad);
    fmt::print("{:<28} {:>16}{}   —\n", "ingest_batched_msgs_per_s",
               cell(rate("ingest_batched"), "msg/s"), pad);
    // What keeping the counts costs a batched ingest, against the same writes without them.
    std::optional<double> overhead;
    // With 1,100 ms against 1,000 ms for the bare writes, the overhead is 10 %.
    if (auto with = ms("ingest_batched"), bare = ms("ingest_batched_bare"); with && bare)
        overhead = (*with - *bare) / *bare * 100.0;
    fmt::print("{:<28} {:>16}{}   ≤ 10 %\n\n", "counts_write_overhead_pct", cell(overhead, "%"),
               pad);

    for (const auto& size : opt.sizes) {
        auto k = size_key(size);
        for (const auto& c : cases()) {
            auto v = ms(c.name + "/" + k);
            // Unlike the table, these lines leave out a case without a median instead of showing a
            // dash.
            if (!v)
                continue;
            fmt::print("{}_{}_ms={:.3f}", c.name, k, *v);
            if (auto floor = c.floor.empty() ? std::nullopt : ms(c.floor + "/" + k))
                fmt::print(" floor_ms={:.3f}", *floor);
            if (auto goal = goal_of(c.goal, size))
                fmt::print(" goal_ms={:g}", *goal);
            fmt::print("\n");
        }
    }
    if (auto v = rate("ingest"))
        fmt::print("ingest_msgs_per_s={:.0f}\n", *v);
    if (floor_rate)
        fmt::print("ingest_floor_msgs_per_s={:.0f}\n", *floor_rate);
    if (of_floor)
        fmt::print("ingest_vs_floor_pct={:.1f}\n", *of_floor);
    if (auto v = rate("ingest_batched"))
        fmt::print("ingest_batched_msgs_per_s={:.0f}\n", *v);
    if (auto v = rate("ingest_batched_bare"))
        fmt::print("ingest_batched_bare_msgs_per_s={:.0f}\n", *v);
    if (overhead)
        fmt::print("counts_write_overhead_pct={:.1f}\n", *overhead);
}

} // namespace

int main(int argc, char** argv) {
    auto opt = parse(argc, argv);
    fs::create_directories(opt.dir);
    // Replaces the mode instead of adding to it, so a directory that already existed also ends up
    // open to its owner alone.
    fs::permissions(opt.dir, fs::perms::owner_all, fs::perm_options::replace);
    std::map<std::int64_t, db::DbHandle> stores;
    for (auto size : opt.sizes) {
        // The map keeps the stores open through the run and for the queries at the top of the
        // report.
        stores[size] = cached_store(opt, size);
        register_size(opt, size, stores[size]);
    }
    if (opt.ingest > 0)
        register_ingest(opt);
    // The library gets the program name and this flag alone, as parse has already dealt with the
    // program's own options. bench_argv points into this string, so it has to outlive the call to
    // Initialize.
    std::string filter_flag = "--benchmark_filter=" + opt.filter;
    std::vector<char*> bench_argv{argv[0]};
    if (!opt.filter.empty())
        bench_argv.push_back(filter_flag.data());
    int bench_argc = static_cast<int>(bench_argv.size());
    benchmark::Initialize(&bench_argc, bench_argv.data());
    MedianReporter reporter;
    // Passing a reporter replaces the default one, so the medians go to g_medians and the only
    // results printed are those of print_report.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_report(opt, stores);
    benchmark::Shutdown();
    return 0;
}
