// build_outgoing_message of a Gmail send with one 10 MiB attachment, up to the URL-safe `raw`,
// against the floor of the same bytes through base64_lines and one URL-safe Base64. Prints
// key=value lines with their goals.
#include "cmd/send/compose.h"
#include "db/db.h"
#include "gmail/mime.h"
#include "shell/scratch.h"
#include "state/app_state.h"
#include "util/base64.h"
#include "util/http.h"
#include "util/runtime.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using BenchClock = std::chrono::steady_clock;

// Keeps fractions of a millisecond, since the duration is counted in double.
double ms_since(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    using namespace brindlet;
    const fs::path dir = fs::temp_directory_path() / "brindlet-compose-bench";
    fs::create_directories(dir);
    auto main_db = db::open_db(dir / "main.sqlite3");
    auto account_db = db::open_db(dir / "g1.sqlite3");
    auto scratch = shell::scratch_dir("brindlet-paste");
    if (!main_db || !account_db || !scratch) {
        std::fprintf(stderr, "compose_bench: no store or scratch folder\n");
        return 1;
    }
    // 10u << 20 is 10 x 1,048,576 = 10,485,760 bytes.
    std::string bytes(10u << 20, '\0');
    // The fixed seed gives the same attachment on every run. The cast keeps the low eight bits of
    // each number.
    std::mt19937 random(7);
    for (char& c : bytes)
        c = static_cast<char>(random());
    const fs::path file = *scratch / "bench.bin";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the message is built from the file's path.
    std::ofstream(file, std::ios::binary) << bytes;

    Account account;
    account.id = "g1";
    account.kind = AccountKind::gmail;
    auto state = state::make_app_state(*main_db, Store{"g1", {account}}, dir);
    Runtime runtime{RuntimeOptions{}};
    http::Client client;
    // The API points at a loopback port and not at Gmail, so a request made by mistake would not
    // leave the machine.
    cmd::send::ComposeCtx ctx{
        accounts::StoreCtx{*state, accounts::AccountScope{account, *account_db}},
        gmail::GmailApi("http://127.0.0.1:1", client, runtime)};
    records::SendInput input;
    input.to = "jonas@y.lt";
    input.subject = "Didelis priedas";
    input.body = "Sveiki";
    input.signature_html = "";
    input.attachments = {file.string()};

    auto start = BenchClock::now();
    auto message = cmd::send::build_outgoing_message(ctx, input, {});
    // The URL-safe encoding belongs to the timed work. A failed build skips it and is reported
    // only after the clock has been read.
    std::string raw = message ? base64::encode_url(*message) : std::string();
    const double compose_ms = ms_since(start);
    if (!message) {
        std::fprintf(stderr, "compose_bench: %s\n", message.error().c_str());
        return 1;
    }
    // Base64 turns 3 bytes into 4, twice over here: 10.5 million bytes become about 14.0 million
    // characters before line breaks, and then about 18.6 million.
    start = BenchClock::now();
    std::string lines = gmail::base64_lines(bytes);
    std::string url = base64::encode_url(lines);
    const double floor_ms = ms_since(start);

    std::printf("compose_10mib_ms=%.1f goal<=%.1f (3x the floor)\n", compose_ms, 3 * floor_ms);
    std::printf("compose_floor_10mib_ms=%.1f\n", floor_ms);
    // The two sizes show whether both sides produced a similar amount of output.
    std::printf("raw_bytes=%zu floor_bytes=%zu\n", raw.size(), url.size());
    fs::remove(file);
    fs::remove_all(dir);
    return 0;
}
