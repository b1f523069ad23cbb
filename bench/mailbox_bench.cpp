// The mailbox commands over large stores: the unified page and counts over three stores of
// 100,000 messages each, a Gmail sync of 1,000 new messages against the fake Gmail, and on an
// IMAP account against Dovecot a sync of --imap-messages new messages, list pages, opening and
// actions. Every figure is printed as key=value beside a floor measured in the same run. Stores
// are filled once and cached on disk under --dir (default ./mailbox-bench, the build folder
// when run from there). CI builds this and never runs it.
#include "accounts/store.h"
#include "cmd/mail/actions.h"
#include "cmd/mail/announce.h"
#include "cmd/mail/blocked.h"
#include "cmd/mail/counts.h"
#include "cmd/mail/list.h"
#include "cmd/mail/open.h"
#include "cmd/mail/sync.h"
#include "db/counts.h"
#include "db/messages.h"
#include "db/projects.h"
#include "db/settings.h"
#include "db/thread_list.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "fake_cloud/introspect.h"
#include "folders/assign.h"
#include "imap_acc/credentials.h"
#include "imap_acc/ops.h"
#include "imap_acc/sync.h"
#include "mail/oauth_dovecot.h"
#include "platform/fake/fake_framework.h"
#include "secrets/secret_store.h"
#include "shell/notify_rules.h"
#include "state/app_state.h"
#include "sync/pipeline.h"
#include "synth_mailbox/synth_mailbox.h"
#include "synth_maildir/synth_maildir.h"
#include "util/bounded_gather.h"
#include "util/http.h"
#include "util/runtime.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <map>

namespace {

using namespace brindlet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The defaults, which parse replaces from the command line. The messages figure is for each of the
// three stores, not for all of them together.
struct Options {
    fs::path dir = fs::current_path() / "mailbox-bench";
    std::int64_t messages = 100'000;
    int reps = 5;
    std::int64_t imap_messages = 1000; // new ones, on an inbox of as many already synced
};

// Filled by MedianReporter while the benchmarks run and read only afterwards. A lookup with []
// gives 0 for a benchmark that did not run, for example one left out by a filter.
std::map<std::string, double> g_medians; // benchmark name -> median ms

// The table as usual, and the medians kept for the key=value lines.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Picks the median out of the aggregates of each benchmark. The function_name part is the name
    // given to reg, without the suffixes for repetitions and aggregate, so print_unified can look
    // it up as it was registered. The time comes in the benchmark's own unit, which reg sets to
    // milliseconds.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                g_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        // The base class still gets every run, or the table would not be printed.
        ConsoleReporter::ReportRuns(runs);
    }
};

// Ends the whole run with status 1. std::exit does not unwind the stack, so the callers' locals
// are not destroyed.
[[noreturn]] void die(const std::string& why) {
    fmt::print(stderr, "mailbox_bench: {}\n", why);
    std::exit(1);
}

db::DbHandle open_or_die(const fs::path& path) {
    auto d = db::open_db(path);
    if (!d)
        die(d.error());
    return *d;
}

// Every input that shapes the content is in the name, so another --messages value or a new
// generator version gets a file of its own. For seed 2 at the default size the name ends in
// -n100000-s2.sqlite3.
std::string store_file(const Options& opt, int seed) {
    return fmt::format("store-v{}-n{}-s{}.sqlite3", synth::kGeneratorVersion, opt.messages, seed);
}

// Makes sure the store of one seed exists. A file under the final name counts as complete and is
// not looked into.
void fill_cached(const Options& opt, int seed) {
    auto path = opt.dir / store_file(opt, seed);
    if (fs::exists(path))
        return;
    fmt::print(stderr, "mailbox_bench: filling {} messages into {}\n", opt.messages, path.string());
    // Filled under a temporary name, so an interrupted run cannot leave a half-filled store where
    // the check above would accept it. The remove clears what such a run left behind.
    auto partial = path;
    partial += ".partial";
    fs::remove(partial);
    {
        // The handle is limited to this block so that it is gone by the time of the rename. The
        // checkpoint before that folds the write-ahead log into the main file, which is the only
        // one renamed.
        auto d = open_or_die(partial);
        if (auto st = synth::fill(*d, synth::Mailbox(static_cast<std::uint64_t>(seed),
                                                     {.messages = opt.messages,
                                                      .tie_rate = 0.02,
                                                      .id_prefix = fmt::format("s{}-", seed)}));
            !st)
            die(st.error());
        (void)d->with_writer(
            [](db::Connection& c) { return db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"); });
    }
    fs::rename(partial, path);
}

// Sets only the id. The db_file stays empty, and start_imap, which wants one, fills it in itself.
Account main_account() {
    Account a;
    a.id = accounts::kMainId;
    return a;
}

// An account for one of the other two cached stores. The unified benchmarks only read its local
// store, so the server names are there just to complete the record.
Account unified_account(const std::string& id, const std::string& db_file) {
    Account a;
    a.id = id;
    a.kind = AccountKind::imap;
    a.email = id + "@x.lt";
    a.db_file = db_file;
    a.imap = ImapConfig{"imap.x.lt", 993, "smtp.x.lt", 465, id, ""};
    return a;
}

// Registers a body to be run later by RunSpecifiedBenchmarks, when the registering function has
// long returned. The body is therefore copied into the lambda, and whatever it captures by
// reference must live until the benchmarks have run. Repetitions are what yield a median, and only
// the aggregates are reported.
void reg(const Options& opt, const std::string& name, std::function<void()> body) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body](benchmark::State& state) {
                                     for (auto _ : state)
                                         body();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(opt.reps)
        ->ReportAggregatesOnly(true);
}

// Walks down the unified inbox page by page, with the date of each page's last row as the cursor
// for the next. If a page fails or comes back empty, the walk stops and the last good cursor is
// returned. With no pages at all the result is empty, which means the first page.
std::optional<std::int64_t> deep_cursor(state::AppState& app, int pages) {
    std::optional<std::int64_t> before;
    for (int i = 0; i < pages; ++i) {
        auto rows = cmd::mail::list_unified(app, "inbox", "", before);
        if (!rows || rows->empty())
            break;
        before = rows->back().row.internal_date;
    }
    return before;
}

// Prints a line such as "unified_overhead_ms=1.250  # goal <= 2". The goal is only text beside the
// figure: nothing is compared and the exit status does not depend on it.
void print(const std::string& key, double value, const std::string& goal = "") {
    fmt::print("{}={:.3f}{}\n", key, value, goal.empty() ? "" : "  # goal " + goal);
}

// The unified page and counts against the three per-store calls they are made of.
void register_unified(const Options& opt, state::AppState& app,
                      const std::vector<db::DbHandle>& stores) {
    // Worked out once, before anything is timed. The unified page and the floors share this
    // cursor, so they read from the same depth.
    const auto deep = deep_cursor(app, 50);
    // Made into a std::string so that the lambdas below can each hold a copy.
    const std::string word(synth::kRareWord);
    reg(opt, "unified_page", [&app] { (void)cmd::mail::list_unified(app, "inbox", "", {}); });
    reg(opt, "unified_deep",
        [&app, deep] { (void)cmd::mail::list_unified(app, "inbox", "", deep); });
    reg(opt, "unified_search",
        [&app, word] { (void)cmd::mail::list_unified(app, "inbox", word, {}); });
    reg(opt, "counts_unified", [&app] { (void)cmd::mail::counts_unified(app); });
    for (std::size_t i = 0; i < stores.size(); ++i) {
        // A copy of the handle for the lambdas to capture by value, so they do not depend on the
        // vector or on this loop.
        db::DbHandle d = stores[i];
        reg(opt, fmt::format("floor_page_{}", i),
            [d] { (void)db::list_threads(*d, "inbox", "", 100, std::nullopt); });
        reg(opt, fmt::format("floor_deep_{}", i),
            [d, deep] { (void)db::list_threads(*d, "inbox", "", 100, deep); });
        reg(opt, fmt::format("floor_search_{}", i),
            [d, word] { (void)db::list_threads(*d, "inbox", word, 100, std::nullopt); });
        reg(opt, fmt::format("floor_counts_{}", i), [d] { (void)db::folder_counts(*d); });
    }
}

// Adds up the medians of prefix_0 to prefix_(n-1), the names register_unified gives per store.
// Medians of 1.0, 1.2 and 0.9 ms make a floor of 3.1 ms, and a unified page of 4.0 ms then has an
// overhead of 0.9 ms.
double floor_sum(const std::string& prefix, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += g_medians[fmt::format("{}_{}", prefix, i)];
    return sum;
}

// Must come after the benchmarks have run, since it reads g_medians only. The number of stores has
// to be the one used at registration, or a floor would miss a store or add a zero.
void print_unified(std::size_t stores) {
    const double page = g_medians["unified_page"];
    const double floor = floor_sum("floor_page", stores);
    print("unified_page_ms", page);
    print("unified_deep_ms", g_medians["unified_deep"]);
    print("unified_search_ms", g_medians["unified_search"]);
    print("unified_floor_ms", floor);
    print("unified_overhead_ms", page - floor, "<= 2");
    print("unified_deep_overhead_ms", g_medians["unified_deep"] - floor_sum("floor_deep", stores),
          "<= 2");
    print("unified_search_overhead_ms",
          g_medians["unified_search"] - floor_sum("floor_search", stores), "<= 2");
    const double counts_floor = floor_sum("floor_counts", stores);
    print("counts_unified_ms", g_medians["counts_unified"]);
    print("counts_floor_ms", counts_floor);
    print("counts_overhead_ms", g_medians["counts_unified"] - counts_floor, "<= 1");
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times a single call. Results and errors have to leave through what the callable captures.
template <class F> double ms_of(F&& f) {
    auto start = Clock::now();
    f();
    return seconds_since(start) * 1000;
}

// A Gmail sync of 1,000 new messages into a copy of the first store, with 20 projects linked
// to labels, against its two floors: the same fetches with nothing written, and the same rows
// written in one transaction.
void bench_sync(const Options& opt) {
    // The sync writes to the store, so it works on a copy and the cached file keeps its content
    // for the next run.
    const fs::path scratch = opt.dir / "sync-scratch.sqlite3";
    // SQLite finds the -wal and -shm files by the database's name, so leftovers of an earlier run
    // must not end up beside the fresh copy.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(scratch.string() + suffix);
    fs::copy_file(opt.dir / store_file(opt, 1), scratch);
    auto main_db = open_or_die(scratch);
    // The store's 20 projects, each linked to a Gmail label.
    auto projects = db::project_labels(*main_db);
    if (!projects)
        die(projects.error());
    // Numbers the labels from 1, to match the Label_1 to Label_20 that the new messages carry
    // below.
    int label = 0;
    for (const auto& project : *projects)
        if (!db::set_project_gmail_label(*main_db, project.id, fmt::format("Label_{}", ++label)))
            die("linking a project failed");
    (void)db::db_set_setting(*main_db, "account_email", "me@x.lt");
    // The scratch store is both the main database and the mailbox of the only account.
    auto app = state::make_app_state(main_db, Store{"main", {main_account()}}, opt.dir);
    // Gives a fixed token, so no sign-in takes place. The fetch floor below passes the same one.
    app->mailbox.google_token = [](const std::string&) -> Result<std::string> {
        return std::string("test-token");
    };

    fake::FakeCloud cloud;
    Runtime runtime;
    gmail::GmailApi api(cloud.gmail_base(), http::shared_client(), runtime);
    platform::fake::FakeFramework framework;
    // Runs while the fake mailbox is still empty and is not timed. The timed sync further down
    // then has just the 1,000 new messages ahead of it.
    auto first = cmd::mail::sync_active_account(accounts::unscoped(*app), framework.handle(), api);
    if (!first)
        die("first sync: " + first.error());

    // Kept for the floors, which fetch these same messages again and delete their rows.
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        fake::SeedMessage seed;
        seed.id = fmt::format("new{}", i);
        // i % 20 deals the messages out evenly: 50 for each of the 20 labels, so the assignment to
        // projects has work for every one.
        seed.labels = {"INBOX", "UNREAD", fmt::format("Label_{}", 1 + i % 20)};
        seed.text = std::string(2000, 'x');
        seed.internal_date = 1900000000000 + i;
        cloud.gmail().add_message(fake::gmail_message(seed));
        ids.push_back(seed.id);
    }
    // Switched on only now, so the untimed first sync does not wait for it.
    cloud.set_delay(std::chrono::milliseconds(3));
    // A steady-state sync: the ten-minute unread check is not part of it. Left due, it would mark
    // read the store's unread mail, which the fake server does not hold.
    const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    (void)db::db_set_setting(*main_db, "unread_checked_at", std::to_string(now_s.count()));

    // Forgets the requests of the first sync, so the peak belongs to the timed one.
    cloud.reset_peak();
    auto start = Clock::now();
    auto synced = cmd::mail::sync_active_account(accounts::unscoped(*app), framework.handle(), api);
    const double sync_s = seconds_since(start);
    if (!synced)
        die("sync: " + synced.error());
    // Read before the fetch floor starts, because that sends its own parallel requests to the same
    // cloud.
    const int peak = cloud.peak_in_flight();

    start = Clock::now();
    // The bare fetches, with the same ids and delay and a limit of 5 at a time, the same number
    // the peak is held to. Nothing is written.
    auto fetched = bounded_gather(runtime, ids, 5, [&api](const std::string& id) {
        return sync::fetch_messages_full(api, "test-token", id);
    });
    const double fetch_floor = seconds_since(start);
    // Only messages that were fetched are kept, so a failed fetch makes the store floor smaller
    // and does not end the run.
    std::vector<records::MessageView> rows;
    for (auto& r : fetched)
        if (r)
            rows.push_back(std::move(r).value());
    (void)main_db->write_transaction([&](db::Connection& c) -> Status {
        // The sync has already stored these rows. They are deleted first so that the upsert below
        // inserts them anew, as the sync did, and does not just update them. The clock starts
        // after the deletion.
        for (const auto& id : ids)
            BRINDLET_TRY(db::delete_message(c, id));
        return {};
    });
    start = Clock::now();
    if (auto stored = db::upsert_messages(*main_db, rows); !stored)
        die(stored.error());
    const double store_floor = seconds_since(start);

    auto scoped = accounts::scope_for(accounts::unscoped(*app), std::nullopt);
    // One copy serves both the sweep and the announcement, so the announcement works on the list
    // as the sweep leaves it.
    auto new_mail = synced->new_mail;
    // The steps that follow a sync are timed here one by one, on the rows just written back, and
    // added up as post_ms.
    const double assign_ms = ms_of([&] { (void)folders::assign_threads_from_labels(*main_db); });
    const double sweep_ms = ms_of([&] { cmd::apply_blocked_senders(*scoped, api, new_mail); });
    const double notify_ms = ms_of([&] {
        cmd::mail::announce_new_mail(*app, framework.handle(), *main_db,
                                     shell::read_prefs(*main_db), new_mail);
    });
    const double post_ms = assign_ms + sweep_ms + notify_ms;
    // One pass over the messages: instr on the labels column has no use for an ordinary index
    // lookup, so every row is tested. That is the least a search for labelled messages would cost.
    const double scan_ms = ms_of([&] {
        (void)main_db->with_reader([](db::Connection& c) {
            return db::exec(c, "SELECT COUNT(*) FROM messages WHERE instr(labels, 'Label_') > 0");
        });
    });

    // The goal follows the floors of this run: 1.0 s of fetching and 0.2 s of storing allow 1.25 x
    // 1.2 = 1.5 s.
    print("sync_gmail_1000_s", sync_s,
          fmt::format("<= {:.3f} (1.25 x the floors)", 1.25 * (fetch_floor + store_floor)));
    // 600 messages a second means the 1,000 must be done in about 1.67 s.
    print("sync_msgs_per_s", 1000 / sync_s, ">= 600");
    print("peak_in_flight", peak, "<= 5");
    print("sync_fetch_floor_s", fetch_floor);
    print("sync_store_floor_s", store_floor);
    print("post_sync_ms", post_ms, fmt::format("<= {:.3f} (3 x the floor)", 3 * scan_ms));
    print("label_scan_floor_ms", scan_ms);
    print("post_sync_assign_ms", assign_ms);
    print("post_sync_sweep_ms", sweep_ms);
    print("post_sync_notify_ms", notify_ms);
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(scratch.string() + suffix);
}

// Returns the value or ends the program with the step's name and the error, so code after it can
// rely on success.
template <class T> T need(Result<T> r, const char* what) {
    if (!r)
        die(fmt::format("{}: {}", what, r.error()));
    return std::move(r).value();
}

// The median of `reps` timings of f(i) in ms, i counting from 0.
template <class F> double median_ms(int reps, F&& f) {
    // For an even number of runs index size / 2 is the upper of the two middle times: of 6 it is
    // the fourth smallest. At least one run is needed, as there is no middle of nothing.
    std::vector<double> times;
    for (int i = 0; i < reps; ++i)
        times.push_back(ms_of([&] { f(i); }));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Two mailboxes of one Dovecot holding the same mail: "i1" reached through the commands,
// "i2" through the IMAP calls those commands are made of, so each figure has its floor.
struct ImapBench {
    // Members are destroyed in reverse order, so the cloud, declared first, outlives the server
    // that is started against it. In the same way runtime stands before api, which is built on it.
    fake::FakeCloud cloud;
    std::unique_ptr<test_mail::Dovecot> server;
    std::shared_ptr<state::AppState> app;
    Runtime runtime;
    platform::fake::FakeFramework framework;
    std::unique_ptr<gmail::GmailApi> api;
    fs::path mail; // the synthetic messages, one file each in name order

    // Everything about an account follows from its id, so each call with the same id gives an
    // equal one. The server's user name, the database file, the credentials and the key of its
    // token all rely on that. Being static, it can be used before the app exists.
    static Account account(const std::string& id) {
        Account a;
        a.id = id;
        a.kind = AccountKind::imap;
        a.email = id + "@brindlet.test";
        a.db_file = accounts::account_db_file(id);
        a.imap = ImapConfig{"localhost", 993, "localhost", 465, a.email, "microsoft"};
        return a;
    }
    // The active mailbox, scoped as the dispatcher scopes a command.
    accounts::StoreCtx ctx() {
        // No id is passed, so the scope is the active account, which start_imap has set to i1.
        return need(accounts::scope_for(accounts::unscoped(*app), std::nullopt), "scope");
    }
    db::DbHandle db_of(const std::string& id) {
        auto scoped = need(accounts::scope_for(accounts::unscoped(*app), id), "scope");
        // The scope is a local, so the handle is copied out of it.
        return scoped.scope->db;
    }
    // Built afresh on each call. The floors that are timed in a loop take theirs once, beforehand.
    imap_acc::ImapCredentials creds(const std::string& id) {
        return need(imap_acc::imap_credentials(*app, account(id), ""), "credentials");
    }
    // Copies the messages [from, to) into both inboxes.
    void deliver(std::size_t from, std::size_t to) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(mail / "cur"))
            files.push_back(entry.path());
        // A directory is listed in no fixed order. Sorting makes a range mean the same messages
        // for both users, and keeps the later delivery of [n, 2n) from overlapping the first.
        std::sort(files.begin(), files.end());
        for (const char* id : {"i1", "i2"}) {
            const std::string user = account(id).email;
            const fs::path cur = server->maildir(user, "INBOX") / "cur";
            fs::create_directories(cur);
            // Also stops at the end of the files, so a range that is too long delivers fewer
            // messages. A file that is already there is overwritten.
            for (std::size_t i = from; i < to && i < files.size(); ++i)
                fs::copy_file(files[i], cur / files[i].filename(),
                              fs::copy_options::overwrite_existing);
            // The files were created by this process, so they are handed over after the copying
            // and before the server is asked to open the folder.
            if (auto st = server->hand_over(user); !st)
                die(st.error());
            // Dovecot indexes new files at its next look; neither timed sync should pay that.
            auto session = need(
                imap_acc::ImapSession::connect(creds(id), imap_acc::default_imap_env()), "connect");
            (void)need(session.select("INBOX"), "select");
            session.logout();
        }
    }
    // Takes the first page only, at most 100 threads, in list order. The openings and archivings
    // need two threads per repetition, so up to 50 repetitions can be served.
    std::vector<std::string> inbox_threads(db::Db& d) {
        std::vector<std::string> ids;
        for (const auto& row : need(db::list_threads(d, "inbox", "", 100, std::nullopt), "list"))
            ids.push_back(row.thread_id);
        return ids;
    }
};

// Sets up the server, tokens, accounts and mail. It returns the reason when a step fails and
// nothing on success, so bench_imap can skip its part while the figures printed before stay valid.
// A main store that cannot be opened still ends the run through open_or_die.
std::optional<std::string> start_imap(ImapBench& b, const Options& opt) {
    auto started = test_mail::start_pointed_dovecot(b.cloud);
    if (!started)
        return started.error();
    b.server = std::move(started).value();
    // Hands out "tok-" and the key for whatever key is asked. The cloud is told below to accept
    // exactly these strings for the two users, so both places must form them alike or the logins
    // are refused. The second callback has nothing to do.
    imap_acc::ms_token_provider_slot().set(imap_acc::MsTokenProvider{
        [](const std::string&, const std::string& key) -> Result<std::string> {
            return "tok-" + key;
        },
        [](const std::string&) {
        }});
    Account main = main_account();
    main.db_file = accounts::kMainDbFile;
    // Unlike the large stores, this folder is emptied on every run, so both mailboxes begin
    // without mail or sync state.
    const fs::path home = opt.dir / "imap";
    fs::remove_all(home);
    fs::create_directories(home);
    for (const char* id : {"i1", "i2"})
        b.cloud.share<fake::IntrospectShare>().allow(
            "tok-" + secrets::secret_key_for(ImapBench::account(id)), ImapBench::account(id).email);
    b.app = state::make_app_state(
        open_or_die(home / accounts::kMainDbFile),
        Store{"i1", {main, ImapBench::account("i1"), ImapBench::account("i2")}}, home);
    (void)db::db_set_setting(*b.app->main_db, "ms_client_id", "client-id");
    // Must come before the first ctx(), which asks for the active account.
    if (auto st = accounts::activate_account(*b.app, "i1"); !st)
        return st.error();
    b.api =
        std::make_unique<gmail::GmailApi>(b.cloud.gmail_base(), http::shared_client(), b.runtime);
    b.mail = home / "mail";
    // Twice the requested number: the first half becomes the mail already synced, the second half
    // the new mail. With the default of 1000 that is 2,000 files, delivered as [0, 1000) and
    // [1000, 2000).
    const std::int64_t total = 2 * opt.imap_messages;
    if (auto st = synth::write_maildir(
            b.mail, synth::Mailbox(7, {.messages = total, .tie_rate = 0.02, .id_prefix = "m"}),
            total);
        !st)
        return st.error();
    return std::nullopt;
}

// Sync, list, open and act on an IMAP account, each against the same work done on the second
// mailbox without the command around it.
void bench_imap(const Options& opt) {
    ImapBench b;
    // A machine on which the server cannot be started gets a line with the reason in place of the
    // figures, and the program goes on normally.
    if (auto why = start_imap(b, opt)) {
        fmt::print("imap_skipped=1  # {}\n", *why);
        return;
    }
    const auto n = static_cast<std::size_t>(opt.imap_messages);
    const auto env = imap_acc::default_imap_env();
    // The names used from here on: ours is i1, handled by the commands, and floor_db is i2,
    // handled by the direct calls.
    db::DbHandle ours = b.db_of("i1");
    db::DbHandle floor_db = b.db_of("i2");

    // First half of the mail, synced on both sides without timing, so the timed syncs start from
    // an inbox with content and only add to it.
    b.deliver(0, n);
    (void)need(cmd::mail::sync_active_account(b.ctx(), b.framework.handle(), *b.api), "first sync");
    (void)need(imap_acc::imap_sync_account(b.creds("i2"), *floor_db, env), "first floor sync");

    b.deliver(n, 2 * n);
    auto start = Clock::now();
    // Both inboxes received the same new mail before either clock started, so the two syncs have
    // equal work.
    auto floor_report =
        need(imap_acc::imap_sync_account(b.creds("i2"), *floor_db, env), "floor sync");
    const double floor_s = seconds_since(start);
    start = Clock::now();
    auto synced =
        need(cmd::mail::sync_active_account(b.ctx(), b.framework.handle(), *b.api), "sync");
    const double sync_s = seconds_since(start);
    // The times can be compared only if both sides really took in all n messages, so any other
    // count ends the run.
    if (synced.new_mail.size() != n || floor_report.new_unread.size() != n)
        die(fmt::format("the syncs found {} and {} of {} new messages", synced.new_mail.size(),
                        floor_report.new_unread.size(), n));

    // What the command adds to the IMAP sync: the sweep and the announcement of the new mail.
    auto scoped = b.ctx();
    const double sweep_ms =
        ms_of([&] { cmd::apply_blocked_senders(scoped, *b.api, synced.new_mail); });
    const double notify_ms = ms_of([&] {
        // The messages come from the account's own store, the preferences from the main database.
        cmd::mail::announce_new_mail(*b.app, b.framework.handle(), *ours,
                                     shell::read_prefs(*b.app->main_db), synced.new_mail);
    });

    // At least five, so --reps=1 still gives a usable median. The lists run three times as often,
    // 15 times here, because they are cheap.
    const int reps = std::max(opt.reps, 5);
    // Listing the same page again is repeatable, so the run number is not used.
    const double list_ms = median_ms(
        3 * reps, [&](int) { (void)cmd::mail::list_messages(b.ctx(), "inbox", "", std::nullopt); });
    const double list_floor_ms = median_ms(
        3 * reps, [&](int) { (void)db::list_threads(*floor_db, "inbox", "", 100, std::nullopt); });
    // Each opening and action takes a thread of its own, unread, from the top of the inbox.
    const auto threads = b.inbox_threads(*ours);
    // Both lists are taken once, before anything is archived, so an index keeps meaning the same
    // thread while threads leave the inbox.
    const auto floor_threads = b.inbox_threads(*floor_db);
    // The openings use threads 0 to reps - 1 and the archivings reps to 2 x reps - 1. With 5
    // repetitions that is 0 to 4 and 5 to 9, so ten are needed on each side.
    if (threads.size() < static_cast<std::size_t>(2 * reps) ||
        floor_threads.size() < threads.size())
        die("too few threads for the openings and actions");
    // Made once, outside the timing. Looking up credentials is thus no part of the floor.
    const auto floor_creds = b.creds("i2");
    const double open_ms = median_ms(reps, [&](int i) {
        (void)need(
            cmd::mail::open_thread(b.ctx(), *b.api, threads[static_cast<std::size_t>(i)], true),
            "open");
    });
    // The floor of an opening is its two parts done directly: marking the thread read on the
    // server, then reading its messages from the store.
    const double open_floor_ms = median_ms(reps, [&](int i) {
        const auto& id = floor_threads[static_cast<std::size_t>(i)];
        if (auto st = imap_acc::imap_thread_action(id, floor_creds, "read", *floor_db, false, env);
            !st)
            die("read: " + st.error());
        (void)db::thread_messages(*floor_db, id);
    });
    const double archive_ms = median_ms(reps, [&](int i) {
        (void)need(cmd::mail::apply_thread_action(
                       b.ctx(), *b.api, threads[static_cast<std::size_t>(reps + i)], "archive"),
                   "archive");
    });
    const double archive_floor_ms = median_ms(reps, [&](int i) {
        // The offset reps passes over the threads used for the openings, as in the command's run
        // above.
        const auto& id = floor_threads[static_cast<std::size_t>(reps + i)];
        if (auto st =
                imap_acc::imap_thread_action(id, floor_creds, "archive", *floor_db, false, env);
            !st)
            die("archive: " + st.error());
    });

    print("imap_messages", static_cast<double>(n));
    // The number of messages is part of the key, sync_imap_1000_s by default, so runs of different
    // sizes are not mixed up. A floor of 0.800 s gives a goal of 0.850.
    print(fmt::format("sync_imap_{}_s", n), sync_s,
          fmt::format("<= {:.3f} (the floor + 0.05)", floor_s + 0.05));
    print("imap_sync_floor_s", floor_s);
    print("sync_imap_overhead_s", sync_s - floor_s, "<= 0.05");
    print("imap_post_sync_sweep_ms", sweep_ms);
    print("imap_post_sync_notify_ms", notify_ms);
    print("imap_list_page_ms", list_ms);
    print("imap_list_floor_ms", list_floor_ms);
    print("imap_list_overhead_ms", list_ms - list_floor_ms, "<= 2");
    print("imap_open_ms", open_ms);
    print("imap_open_floor_ms", open_floor_ms);
    // Opening and archiving have no goal: their overhead is printed for information, unlike that
    // of the sync and the list.
    print("imap_open_overhead_ms", open_ms - open_floor_ms);
    print("imap_archive_ms", archive_ms);
    print("imap_archive_floor_ms", archive_floor_ms);
    print("imap_archive_overhead_ms", archive_ms - archive_floor_ms);
    // Undoes the start: the server is stopped, and the IMAP client is no longer pointed at it.
    b.server->stop();
    test_mail::unpoint_imap_client();
}

// Takes out this program's own options and moves the rest to the front of argv, where
// benchmark::Initialize looks for its flags. With --reps=3 --benchmark_filter=unified the filter
// ends up in argv[1] and argc becomes 2. The substr offsets are the lengths of the prefixes, so
// they must change along with them. A value that does not start with a number makes stoi or stoll
// throw.
Options parse(int& argc, char** argv) {
    Options opt;
    // Starts at 1 to keep the program's name. It never passes i, so no argument is overwritten
    // before it has been read.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.starts_with("--dir="))
            opt.dir = arg.substr(6);
        else if (arg.starts_with("--messages="))
            opt.messages = std::stoll(arg.substr(11));
        else if (arg.starts_with("--reps="))
            opt.reps = std::stoi(arg.substr(7));
        else if (arg.starts_with("--imap-messages="))
            opt.imap_messages = std::stoll(arg.substr(16));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return opt;
}

} // namespace

int main(int argc, char** argv) {
    // Has to run before Initialize, which then sees only the arguments left over.
    Options opt = parse(argc, argv);
    benchmark::Initialize(&argc, argv);
    fs::create_directories(opt.dir);
    std::vector<db::DbHandle> stores;
    // Seed 1 becomes the main store at stores[0]. Seeds 2 and 3 belong to a2 and a3, and the Store
    // below names their files by the same seeds.
    for (int seed = 1; seed <= 3; ++seed) {
        fill_cached(opt, seed);
        stores.push_back(open_or_die(opt.dir / store_file(opt, seed)));
    }
    Store store{"main",
                {main_account(), unified_account("a2", store_file(opt, 2)),
                 unified_account("a3", store_file(opt, 3))}};
    auto app = state::make_app_state(stores[0], store, opt.dir);
    (void)db::db_set_setting(*stores[0], "account_email", "me@x.lt");
    // The order matters from here: register, run, then print. The registered bodies hold a
    // reference to the app, which lives until main returns.
    register_unified(opt, *app, stores);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_unified(stores.size());
    // Copies the file of seed 1 and works on the copy. This part and the next time themselves, so
    // no benchmark filter applies to them.
    bench_sync(opt);
    bench_imap(opt);
    return 0;
}
