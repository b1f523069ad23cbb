// Our IMAP client against mbsync over the same Dovecot: a full fetch of a synthetic inbox into
// a fresh store, the first sync, and the no-op resync. Prints key=value lines with each goal
// beside its figure, and the CPU a full fetch took. bench/run-imap-bench builds and runs it.
//
//   imap_bench [--messages 10000] [--rounds 3] [--noop-reps 15]
#include "db/db.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "mail/dovecot.h"
#include "mail/process.h"
#include "synth_maildir/synth_maildir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace brindlet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "bench@brindlet.test";
constexpr const char* kPassword = "bench-Secret-4";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds(clockid_t clock) {
    timespec at{};
    clock_gettime(clock, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

// Busy time of the cores this process may run on, from /proc/stat: with the process's own CPU
// time it tells how much else ran there (the server, other programs).
double allowed_cores_busy_seconds() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 0;
    std::ifstream stat("/proc/stat");
    double ticks = 0;
    for (std::string line; std::getline(stat, line);) {
        int cpu = -1;
        if (std::sscanf(line.c_str(), "cpu%d ", &cpu) != 1 || cpu < 0 || !CPU_ISSET(cpu, &allowed))
            continue;
        std::istringstream fields(line.substr(line.find(' ')));
        // user nice system idle iowait irq softirq steal: all but idle and iowait.
        double v[8] = {};
        for (double& field : v)
            fields >> field;
        ticks += v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int allowed_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

// Where a full fetch's time went: our process's CPU, the writer's (the calling thread) and
// the allowed cores' busy time.
struct FetchCpu {
    double process = 0, writer = 0, cores = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Stops the server and removes the folders when a step fails, since exit skips destructors.
std::function<void()> cleanup;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "imap_bench: %s\n", what.c_str());
    if (cleanup)
        cleanup();
    std::exit(1);
}

template <class T> T need(Result<T> r, const char* what) {
    if (!r)
        die(fmt::format("{}: {}", what, r.error()));
    return std::move(r).value();
}
void need(const Status& s, const char* what) {
    if (!s)
        die(fmt::format("{}: {}", what, s.error()));
}

struct Bench {
    test_mail::Dovecot& server;
    fs::path work;

    imap_acc::ImapCredentials creds() const {
        imap_acc::ImapCredentials c;
        c.imap_host = "127.0.0.1";
        c.imap_port = static_cast<std::uint16_t>(server.imaps_port());
        c.username = kUser;
        c.password = kPassword;
        c.email = kUser;
        return c;
    }
    imap_acc::ImapEnv env() const {
        imap_acc::ImapEnv e = imap_acc::default_imap_env();
        e.trust_file = server.ca_file();
        return e;
    }
    db::DbHandle fresh_store(const std::string& name) const {
        fs::remove(work / name);
        fs::remove(work / (name + "-wal"));
        fs::remove(work / (name + "-shm"));
        return need(db::open_db(work / name), "open store");
    }

    // Every UID of the inbox through the batched fetch (fetch, parse, store, index).
    double ours_full(db::Db& db, std::size_t& stored, std::uint32_t& validity, std::uint32_t& last,
                     FetchCpu& cpu) const {
        const double process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double cores = allowed_cores_busy_seconds();
        const auto start = Clock::now();
        auto session = need(imap_acc::ImapSession::connect(creds(), env()), "connect");
        const imap_acc::Selected selected = need(session.select("INBOX"), "select");
        const std::vector<std::uint32_t> uids = need(session.uid_search_all(), "search");
        const double writer = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        stored = need(imap_acc::imap_fetch_bodies(session, db, "inbox", selected.uidvalidity, uids),
                      "fetch")
                     .size();
        cpu.writer = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - writer;
        session.logout();
        cpu.process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process;
        cpu.cores = allowed_cores_busy_seconds() - cores;
        validity = selected.uidvalidity;
        last = uids.empty() ? 0 : uids.back();
        return seconds_since(start);
    }

    // The state a run leaves after storing the whole inbox, so the next sync has nothing to do.
    void mark_inbox_synced(db::Db& db, std::uint32_t validity, std::uint32_t last) const {
        auto session = need(imap_acc::ImapSession::connect(creds(), env()), "connect");
        records::State state;
        state.names = need(imap_acc::detect_folder_roles(session), "roles");
        state.folders["inbox"] = records::Folder{"INBOX", validity, last};
        session.logout();
        need(imap_acc::save_imap_state(db, {}, state), "save state");
    }

    std::string mbsync_config(const fs::path& maildir) const {
        const fs::path config = work / "mbsyncrc";
        std::ofstream out(config);
        out << "IMAPAccount bench\nHost localhost\nPort " << server.imaps_port() << "\nUser "
            << kUser << "\nPass " << kPassword << "\nSSLType IMAPS\nCertificateFile "
            << server.ca_file() << "\n\nIMAPStore far\nAccount bench\n\nMaildirStore near\nPath "
            << maildir.string() << "/\nInbox " << (maildir / "INBOX").string()
            << "\n\nChannel bench\nFar :far:\nNear :near:\nPatterns INBOX\nSync Pull\nCreate "
               "Near\nSyncState *\n";
        return config.string();
    }
    double mbsync(const std::string& config) const {
        const auto start = Clock::now();
        need(test_mail::run_program({"/usr/bin/mbsync", "-q", "-c", config, "bench"}, "", work),
             "mbsync");
        return seconds_since(start);
    }
};

long flag(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::stol(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const long messages = flag(argc, argv, "--messages", 10000);
    const long rounds = flag(argc, argv, "--rounds", 3);
    const long noop_reps = flag(argc, argv, "--noop-reps", 15);
    if (!fs::exists("/usr/bin/mbsync"))
        die("mbsync is missing (apt-get install isync)");

    test_mail::DovecotOptions options;
    options.users.push_back({kUser, kPassword});
    auto server = need(test_mail::Dovecot::start(options), "Dovecot");
    testing::TestFolder work_dir;
    if (work_dir.path().empty())
        die("no work folder");
    Bench bench{*server, work_dir.path()};
    cleanup = [&] {
        server->stop();
        std::error_code ignored;
        fs::remove_all(server->folder(), ignored);
        fs::remove_all(work_dir.path(), ignored);
    };
    // Written before the first login, as the fixtures are, and given to the server's user.
    const fs::path inbox = server->maildir(kUser, "INBOX");
    const synth::Mailbox mailbox(42, synth::Shape{messages, 0.02, "b"});
    need(synth::write_maildir(inbox, mailbox, messages), "synthetic maildir");
    need(server->hand_over(kUser), "chown");
    {
        // Warm-up: the first SELECT indexes the Maildir before anything is timed.
        auto session = need(imap_acc::ImapSession::connect(bench.creds(), bench.env()), "connect");
        need(session.select("INBOX"), "select");
        session.logout();
    }

    std::vector<double> ours, theirs, process_cpu, writer_cpu, cores_busy;
    std::size_t stored = 0;
    std::uint32_t validity = 0, last = 0;
    db::DbHandle full_store;
    const fs::path near = bench.work / "near";
    const std::string config = bench.mbsync_config(near);
    for (long round = 0; round < rounds; ++round) {
        full_store.reset();
        full_store = bench.fresh_store("full.sqlite3");
        FetchCpu cpu;
        ours.push_back(bench.ours_full(*full_store, stored, validity, last, cpu));
        process_cpu.push_back(cpu.process);
        writer_cpu.push_back(cpu.writer);
        cores_busy.push_back(cpu.cores);
        fs::remove_all(near);
        fs::create_directories(near);
        theirs.push_back(bench.mbsync(config));
    }
    if (stored != static_cast<std::size_t>(messages))
        die(fmt::format("stored {} of {} messages", stored, messages));

    std::vector<double> first_sync;
    for (long round = 0; round < rounds; ++round) {
        db::DbHandle db = bench.fresh_store("first.sqlite3");
        const auto start = Clock::now();
        need(imap_acc::imap_sync_account(bench.creds(), *db, bench.env()), "first sync");
        first_sync.push_back(seconds_since(start));
    }

    bench.mark_inbox_synced(*full_store, validity, last);
    need(imap_acc::imap_sync_account(bench.creds(), *full_store, bench.env()), "resync");
    std::vector<double> noop, mbsync_noop;
    for (long rep = 0; rep < noop_reps; ++rep) {
        const auto start = Clock::now();
        auto report = need(imap_acc::imap_sync_account(bench.creds(), *full_store, bench.env()),
                           "no-op resync");
        noop.push_back(seconds_since(start) * 1000);
        if (report.changes != 0 || !report.new_unread.empty())
            die("the no-op resync changed something");
        mbsync_noop.push_back(bench.mbsync(config) * 1000);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double ours_rate = static_cast<double>(messages) / median(ours);
    const double mbsync_rate = static_cast<double>(messages) / median(theirs);
    const double noop_ms = median(noop);
    const double mbsync_noop_ms = median(mbsync_noop);
    fmt::print("messages={}\nrounds={}\n", messages, rounds);
    fmt::print("imap_full_msgs_per_s={:.0f} goal>=2000 {}\n", ours_rate,
               ours_rate >= 2000 ? "met" : "missed");
    fmt::print("mbsync_full_msgs_per_s={:.0f}\n", mbsync_rate);
    fmt::print("imap_full_vs_mbsync={:.2f} goal>=2.5 {}\n", ours_rate / mbsync_rate,
               ours_rate / mbsync_rate >= 2.5 ? "met" : "missed");
    // Per full fetch. Cores busy for about cores x imap_full_s: the fetch waited for CPU, and
    // what the process did not use went to the server and other programs.
    fmt::print("imap_full_s={:.2f}\n", median(ours));
    fmt::print("imap_full_cpu_s={:.2f}\n", median(process_cpu));
    fmt::print("imap_full_writer_cpu_s={:.2f}\n", median(writer_cpu));
    fmt::print("imap_full_cores_busy_s={:.2f} cores={}\n", median(cores_busy), allowed_cores());
    fmt::print("imap_first_sync_s={:.2f}\n", median(first_sync));
    fmt::print("imap_noop_resync_ms={:.1f} goal<=mbsync_noop_ms {}\n", noop_ms,
               noop_ms <= mbsync_noop_ms ? "met" : "missed");
    fmt::print("mbsync_noop_ms={:.1f}\n", mbsync_noop_ms);
    fmt::print("peak_rss_mb={:.0f}\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
