// Mail-store figures: thread-list pages, searches, folder counts and ingest on a synthetic
// mailbox, printed as one table beside the goals and as key=value lines.
//
//   store_bench [--sizes 20000[,100000...]] [--seed N] [--dir PATH] [--reps 15]
//               [--ingest 50000] [--ingest-reps 15] [--filter REGEX]
//
// --filter runs only the cases whose name (e.g. fts_page/1m) matches; the report shows the rest
// as missing.
// Stores are filled once and cached under --dir (default $XDG_CACHE_HOME/brindlet-bench),
// keyed by size, seed and generator version.
#include "db/count_summary.h"
#include "db/counts.h"
#include "db/db.h"
#include "db/messages.h"
#include "db/thread_list.h"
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

struct Options {
    std::vector<std::int64_t> sizes = {20000};
    std::uint64_t seed = 42;
    fs::path dir;
    int reps = 15;
    std::int64_t ingest = 50000;
    int ingest_reps = 15;
    std::string filter;
};

std::int64_t count_of(db::Db& d, const char* sql) {
    return d.with_writer([&](db::Connection& c) { return db::query_int64(c, sql); })
        .value_or(std::nullopt)
        .value_or(0);
}

std::string text_of(db::Db& d, const char* sql) {
    return d.with_writer([&](db::Connection& c) { return db::query_text(c, sql); })
        .value_or(std::nullopt)
        .value_or("?");
}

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

std::map<std::string, double> g_medians; // case/size -> median ms

class MedianReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                g_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

std::string size_key(std::int64_t size) {
    return size >= 1'000'000 && size % 1'000'000 == 0 ? fmt::format("{}m", size / 1'000'000)
           : size % 1000 == 0                         ? fmt::format("{}k", size / 1000)
                                                      : std::to_string(size);
}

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

void check_floor(db::Db& d) {
    auto page = db::list_threads(d, "inbox", "", 100, std::nullopt);
    if (!page)
        die(page.error());
    std::set<std::string> listed, floor;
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

void register_size(const Options& opt, std::int64_t size, db::DbHandle d) {
    auto key = size_key(size);
    auto reg = [&](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(fmt::format("{}/{}", name, key).c_str(), fn)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(opt.reps)
            ->ReportAggregatesOnly(true);
    };
    auto page = [d](const std::string& search, std::optional<std::int64_t> before) {
        return [d, search, before](benchmark::State& state) {
            for (auto _ : state) {
                auto rows = db::list_threads(*d, "inbox", search, 100, before);
                if (!rows)
                    state.SkipWithError(rows.error().c_str());
                benchmark::DoNotOptimize(rows);
            }
        };
    };
    reg("page", page("", std::nullopt));
    reg("page_deep", page("", deep_cursor(*d, 50)));
    reg("fts_page", page(std::string(synth::kRareWord), std::nullopt));
    reg("like_page", page("7", std::nullopt));
    reg("counts", [d](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(db::folder_counts(*d));
    });
    check_floor(*d);
    reg("page_floor", [d](benchmark::State& state) {
        // Prepared once; the benchmark is single-threaded, so nothing else uses the reader.
        sqlite3_stmt* stmt = nullptr;
        d->with_reader([&](db::Connection& c) {
            sqlite3_prepare_v2(c.handle(), kFloorSql, -1, &stmt, nullptr);
        });
        for (auto _ : state) {
            sqlite3_reset(stmt);
            int rows = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW)
                ++rows;
            benchmark::DoNotOptimize(rows);
        }
        sqlite3_finalize(stmt);
    });
}

// Ingest into a fresh file, one autocommit per message, as the sync writes them.
void register_ingest(const Options& opt) {
    static std::vector<records::MessageView> batch;
    synth::Mailbox mailbox(opt.seed + 1, {.messages = opt.ingest, .id_prefix = "new"});
    for (std::int64_t n = 0; n < mailbox.size(); ++n)
        batch.push_back(mailbox.message(n));
    auto fresh = [dir = opt.dir] {
        auto path = dir / "ingest.sqlite3";
        for (auto suffix : {"", "-wal", "-shm"})
            fs::remove(fs::path(path.string() + suffix));
        return open_or_die(path);
    };
    auto reg = [&](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(opt.ingest_reps)
            ->ReportAggregatesOnly(true);
    };
    reg("ingest", [fresh](benchmark::State& state) {
        for (auto _ : state) {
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
        return [fresh, per_tx, with_summary](benchmark::State& state) {
            for (auto _ : state) {
                state.PauseTiming();
                auto d = fresh();
                if (!with_summary)
                    d->with_writer([](db::Connection& c) {
                        if (auto st = db::drop_count_summary(c); !st)
                            die(st.error());
                    });
                state.ResumeTiming();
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
                        if (per_tx > 1 && i % per_tx == 0)
                            sqlite3_exec(c.handle(), i ? "COMMIT; BEGIN" : "BEGIN", nullptr,
                                         nullptr, nullptr);
                        const auto& m = batch[i];
                        const std::string* texts[] = {&m.id,        &m.thread_id, &m.from_addr,
                                                      &m.reply_to,  &m.to_addr,   &m.cc,
                                                      &m.subject,   &m.date,      &m.snippet,
                                                      &m.body_text, &m.body_html};
                        for (int k = 0; k < 11; ++k)
                            sqlite3_bind_text(stmt, k + 1, texts[k]->data(),
                                              static_cast<int>(texts[k]->size()), SQLITE_STATIC);
                        sqlite3_bind_int64(stmt, 12, m.internal_date);
                        sqlite3_bind_int(stmt, 13, m.is_unread ? 1 : 0);
                        sqlite3_bind_text(stmt, 14, m.labels.data(),
                                          static_cast<int>(m.labels.size()), SQLITE_STATIC);
                        for (int k : {15, 16, 18, 19, 20})
                            sqlite3_bind_text(stmt, k, "", 0, SQLITE_STATIC);
                        auto att = records::write_list(m.attachments);
                        sqlite3_bind_text(stmt, 17, att.data(), static_cast<int>(att.size()),
                                          SQLITE_TRANSIENT);
                        if (sqlite3_step(stmt) != SQLITE_DONE)
                            state.SkipWithError(sqlite3_errmsg(c.handle()));
                        sqlite3_reset(stmt);
                    }
                    if (per_tx > 1)
                        sqlite3_exec(c.handle(), "COMMIT", nullptr, nullptr, nullptr);
                    sqlite3_finalize(stmt);
                });
            }
        };
    };
    reg("ingest_floor", raw(1, true));
    reg("ingest_batched", raw(500, true));
    reg("ingest_batched_bare", raw(500, false));
}

Options parse(int argc, char** argv) {
    Options opt;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    opt.dir = (cache && *cache ? fs::path(cache) : fs::path(home ? home : ".") / ".cache") /
              "brindlet-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--sizes") {
            opt.sizes.clear();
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
            opt.reps = std::max(1, std::stoi(value));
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
    auto ms = [](const std::string& name) -> std::optional<double> {
        auto it = g_medians.find(name);
        return it == g_medians.end() ? std::nullopt : std::optional(it->second);
    };
    auto rate = [&](const char* name) -> std::optional<double> {
        auto t = ms(name);
        return t ? std::optional(static_cast<double>(opt.ingest) / (*t / 1000.0)) : std::nullopt;
    };
    auto cell = [](std::optional<double> v, const char* unit) {
        return v ? fmt::format("{:.2f} {}", *v, unit) : std::string("—");
    };
    auto floor_rate = rate("ingest_floor");
    struct Row {
        std::string name, key, goal;
    };
    const Row rows[] = {{"page", "page", "≤ 5 ms at 100k and 1M"},
                        {"page_deep", "page_deep", "≤ 5 ms at 100k and 1M"},
                        {"page_floor", "page_floor", "—"},
                        {"fts_page", "fts_page", "≤ 3 ms at 100k, ≤ 8 ms at 1M"},
                        {"like_page", "like_page", "≤ 5 ms at 100k and 1M"},
                        {"counts", "counts", "≤ 2 ms at 100k, ≤ 5 ms at 1M"}};
    // The columns are the sizes that ran; the script runs 100k and 1M.
    fmt::print("\n{:<28}", "case");
    for (auto size : opt.sizes)
        fmt::print(" {:>16}", "median " + size_key(size));
    fmt::print("   goal\n");
    for (const auto& r : rows) {
        fmt::print("{:<28}", r.name);
        for (auto size : opt.sizes)
            fmt::print(" {:>16}", cell(ms(r.key + "/" + size_key(size)), "ms"));
        fmt::print("   {}\n", r.goal);
    }
    auto pad = std::string(17 * (opt.sizes.size() > 0 ? opt.sizes.size() - 1 : 0), ' ');
    fmt::print("{:<28} {:>16}{}   {}\n", "ingest_msgs_per_s", cell(rate("ingest"), "msg/s"), pad,
               floor_rate ? fmt::format("≥ {:.0f} msg/s (90% of floor)", *floor_rate * 0.9) : "—");
    std::optional<double> of_floor;
    if (auto v = rate("ingest"); v && floor_rate)
        of_floor = *v / *floor_rate * 100.0;
    fmt::print("{:<28} {:>16}{}   ≥ 90 %\n", "ingest_vs_floor_pct", cell(of_floor, "%"), pad);
    fmt::print("{:<28} {:>16}{}   —\n", "ingest_floor_msgs_per_s", cell(floor_rate, "msg/s"), pad);
    fmt::print("{:<28} {:>16}{}   —\n", "ingest_batched_msgs_per_s",
               cell(rate("ingest_batched"), "msg/s"), pad);
    // What keeping the counts costs a batched ingest, against the same writes without them.
    std::optional<double> overhead;
    if (auto with = ms("ingest_batched"), bare = ms("ingest_batched_bare"); with && bare)
        overhead = (*with - *bare) / *bare * 100.0;
    fmt::print("{:<28} {:>16}{}   ≤ 10 %\n\n", "counts_write_overhead_pct", cell(overhead, "%"),
               pad);

    for (const auto& size : opt.sizes) {
        auto k = size_key(size);
        for (const auto& r : rows)
            if (auto v = ms(r.key + "/" + k))
                fmt::print("{}_{}_ms={:.3f}\n", r.key, k, *v);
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
    fs::permissions(opt.dir, fs::perms::owner_all, fs::perm_options::replace);
    std::map<std::int64_t, db::DbHandle> stores;
    for (auto size : opt.sizes) {
        stores[size] = cached_store(opt, size);
        register_size(opt, size, stores[size]);
    }
    if (opt.ingest > 0)
        register_ingest(opt);
    std::string filter_flag = "--benchmark_filter=" + opt.filter;
    std::vector<char*> bench_argv{argv[0]};
    if (!opt.filter.empty())
        bench_argv.push_back(filter_flag.data());
    int bench_argc = static_cast<int>(bench_argv.size());
    benchmark::Initialize(&bench_argc, bench_argv.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_report(opt, stores);
    benchmark::Shutdown();
    return 0;
}
