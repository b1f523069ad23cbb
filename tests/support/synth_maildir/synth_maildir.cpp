/*
 * Turns the synthetic mailbox into a Maildir. Messages are visited oldest first while a map
 * collects the Message-IDs of each thread, so every reply can name the ones before it. Each
 * message is padded to a size drawn from its number, given fixed From, Date and Message-ID headers
 * and passed to the MIME writer with a repeatable source of random bytes.
 */
#include "synth_maildir/synth_maildir.h"

#include "gmail/mime.h"

#include <array>
#include <ctime>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <random>

namespace brindlet::synth {

namespace {

// English names whatever the locale, so the files are the same everywhere.
std::string utc_date(std::int64_t ms) {
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = ms / 1000;
    std::tm t{};
    gmtime_r(&seconds, &t);
    return fmt::format("{}, {} {} {} {:02}:{:02}:{:02} +0000", days[t.tm_wday], t.tm_mday,
                       months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

// Deterministic filler: the body's own words repeated to the size asked for.
std::string padded_text(const std::string& words, std::size_t size) {
    std::string out;
    // Room for the overshoot of the last copy: "ab" at size 7 grows to 9 bytes, which is 7 + 2,
    // and is then cut to 7. The added newline also ends the loop for empty words.
    out.reserve(size + words.size());
    while (out.size() < size)
        out += words + "\n";
    out.resize(size);
    return out;
}

} // namespace

std::string synth_message_id(std::int64_t n) {
    return fmt::format("<synth-{}@bench.brindlet.test>", n);
}

std::string render_message(const Mailbox& mailbox, std::int64_t n,
                           const std::vector<std::string>& parents) {
    const records::MessageView view = mailbox.message(n);
    // Seeded by the number alone, so message n has the same target size whatever the mailbox seed.
    std::mt19937_64 rng(static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ULL);
    // 2 to 60 KB of encoded message; Base64 adds a third, so aim the raw parts lower.
    const std::size_t target = 2048 + rng() % (58 * 1024);
    gmail::MimeInput input;
    input.to = view.to_addr;
    input.subject = view.subject;
    if (!parents.empty()) {
        input.in_reply_to = parents.back();
        // Only the ten nearest ancestors are listed, which bounds the header in threads of up to
        // 200 messages.
        const std::size_t keep = std::min<std::size_t>(parents.size(), 10);
        input.references =
            joined({parents.end() - static_cast<std::ptrdiff_t>(keep), parents.end()});
    }
    // A target of 40000 gives 30000 raw bytes, which Base64 turns back into 40000.
    std::size_t raw = target * 3 / 4;
    if (n % 5 == 0) {
        std::string data(raw / 2, '\0');
        for (char& c : data)
            c = static_cast<char>(rng());
        input.attachments.push_back(
            {fmt::format("priedas-{}.bin", n), "application/octet-stream", std::move(data)});
        // The text takes what the attachment left, odd byte included: 30001 splits into 15000 and
        // 15001.
        raw -= raw / 2;
    }
    input.text = padded_text(view.body_text.empty() ? "tekstas" : view.body_text, raw);
    // Each request for bytes gets a new seed, so requests within one message differ while
    // rendering it again repeats them.
    std::uint64_t counter = static_cast<std::uint64_t>(n);
    const gmail::RandomFill fill = [&counter](void* buffer, std::size_t size) {
        std::mt19937_64 boundary(++counter);
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(boundary());
    };
    return gmail::build_mime(input,
                             {fmt::format("From: {}", view.from_addr),
                              fmt::format("Date: {}", utc_date(view.internal_date)),
                              fmt::format("Message-ID: {}", synth_message_id(n))},
                             fill);
}

Status write_maildir(const std::filesystem::path& folder, const Mailbox& mailbox,
                     std::int64_t count) {
    // Not examined: a folder that could not be made shows up as a failed write below.
    std::error_code error;
    for (const char* sub : {"cur", "new", "tmp"})
        std::filesystem::create_directories(folder / sub, error);
    std::map<std::string, std::vector<std::string>> threads; // thread id -> Message-IDs
    for (std::int64_t n = 0; n < count && n < mailbox.size(); ++n) {
        const std::string thread = mailbox.message(n).thread_id;
        std::vector<std::string>& parents = threads[thread];
        const std::string text = render_message(mailbox, n, parents);
        // Added after rendering, so that a message does not list itself as a parent.
        parents.push_back(synth_message_id(n));
        // Ten digits with leading zeros make name order equal number order. Nothing after "2,"
        // means no flags, hence unread.
        const auto path = folder / "cur" / fmt::format("{:010}.synth:2,", n);
        std::ofstream out(path, std::ios::binary);
        out << text;
        // Flushing here brings out a failed open or write before the file is counted as done.
        if (!out.flush())
            return fail(fmt::format("write {}", path.string()));
    }
    return {};
}

} // namespace brindlet::synth
