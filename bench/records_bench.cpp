// Three figures for the record codec: thread rows written per second (a page
// of 100), reading a 64 KiB SendInput payload, and skipping a 1 MiB unknown
// member.

#include "records/send_input.h"
#include "records/views.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace brindlet::records;

// Built once, ahead of the timed loop. Sender names, subjects and snippets hold multi-byte UTF-8,
// so the writer meets more than plain ASCII, and the even rows alone set the two mine fields.
std::vector<ThreadRow> page_of_rows() {
    std::vector<ThreadRow> rows(100);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ThreadRow& r = rows[i];
        r.id = "18c" + std::to_string(1000000 + i);
        r.thread_id = "18b" + std::to_string(2000000 + i);
        r.from_addr = "Ona Onaitė <ona.onaite@example.lt>";
        r.to_addr = "me@example.lt";
        r.subject = "Dėl sąskaitos Nr. " + std::to_string(i) + " – patikslinimas";
        r.snippet = std::string(120, 'x') + " ąčęėįšųūž";
        r.date = "Mon, 1 Jan 2024 10:00:00 +0200";
        // Milliseconds since the epoch: 1704096000000 is 08:00 UTC on 1 January 2024, the instant
        // the date text gives as 10:00 +0200. Adding i keeps the values distinct.
        r.internal_date = 1704096000000 + static_cast<std::int64_t>(i);
        r.is_unread = i % 3 == 0;
        r.thread_count = 3;
        r.summary = "Trumpa santrauka";
        r.labels = "INBOX,UNREAD,CATEGORY_PERSONAL";
        if (i % 2 == 0) {
            r.mine_last = "reply";
            r.mine_at = r.internal_date - 1000;
        }
    }
    return rows;
}

void ThreadRowsWritten(benchmark::State& state) {
    auto rows = page_of_rows();
    for (auto _ : state)
        benchmark::DoNotOptimize(write_list(rows));
    // Counts rows, not pages: an iteration adds 100 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(ThreadRowsWritten);

void SendInputRead64KiB(benchmark::State& state) {
    SendInput in;
    in.to = std::string("a@example.lt");
    in.subject = std::string("s");
    // 40 KiB and 24 KiB make the 64 KiB. The JSON around them makes the text slightly longer, and
    // the byte rate uses that full length.
    in.body = std::string(40 * 1024, 'b');
    in.body_html = std::string(24 * 1024, 'h');
    std::string text = send_input_json(in);
    for (auto _ : state)
        benchmark::DoNotOptimize(send_input_from_text(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(SendInputRead64KiB);

void UnknownMemberSkipped1MiB(benchmark::State& state) {
    // The unknown member is an array of a 1,048,576-byte string and a nested object, so skipping
    // it means matching inner brackets as well as passing a long string.
    std::string text = R"({"to":"a","cc":"","subject":"s","body":"b","unknown":[")" +
                       std::string(1 << 20, 'u') + R"(",{"k":[1,2,3]}]})";
    for (auto _ : state)
        benchmark::DoNotOptimize(send_input_from_text(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(UnknownMemberSkipped1MiB);

} // namespace

BENCHMARK_MAIN();
