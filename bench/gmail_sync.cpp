// Full synchronisation and folder loading of 5,000 messages against the fake Gmail, each
// request answered after a short delay; prints messages/s and the peak requests in flight.
#include "db/db.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "sync/full.h"
#include "util/http.h"
#include "util/runtime.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <random>

namespace {

using namespace brindlet;

// Fills the fake mailbox, then times the full sync and the folder load together on one store.
void BM_GmailSync(benchmark::State& state) {
    fake::FakeCloud cloud;
    for (int i = 0; i < 5000; ++i) {
        fake::SeedMessage seed;
        seed.id = "m" + std::to_string(i);
        // Every third message is unread: 1,667 of the 5,000.
        seed.labels = i % 3 == 0 ? std::vector<std::string>{"INBOX", "UNREAD"}
                                 : std::vector<std::string>{"INBOX"};
        seed.text = std::string(2000, 'x');
        // One millisecond apart, so no two messages share a date.
        seed.internal_date = 1700000000000 + i;
        cloud.gmail().add_message(fake::gmail_message(seed));
    }
    // Set after the seeding, just before the client is made.
    cloud.set_delay(std::chrono::milliseconds(3));
    Runtime runtime;
    gmail::GmailApi api(cloud.gmail_base(), http::shared_client(), runtime);
    // The random number keeps two runs at the same time out of each other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("brindlet-bench-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir);

    std::uint64_t stored = 0;
    for (auto _ : state) {
        db::DbHandle db = db::open_db(dir / "bench.sqlite3").value();
        Result<records::SyncResult> full = sync::full_sync(api, "test-token", *db);
        Result<std::uint64_t> all =
            sync::load_folder_messages(api, "test-token", *db, "all", std::nullopt, 5000);
        if (!full || !all) {
            state.SkipWithError("sync failed");
            break;
        }
        // Adds up what both steps report, so a message that both of them handle counts twice.
        stored += full->changed + *all;
    }
    state.counters["messages_per_s"] =
        benchmark::Counter(static_cast<double>(stored), benchmark::Counter::kIsRate);
    state.counters["peak_in_flight"] = cloud.peak_in_flight();
    std::filesystem::remove_all(dir);
}

// One iteration only: the loop reopens the same file, and a second pass would find it filled. Wall
// time is used because waiting for delayed replies costs no CPU.
BENCHMARK(BM_GmailSync)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
