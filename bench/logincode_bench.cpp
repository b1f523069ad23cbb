// Sign-in code detection on a 1 MiB HTML body with a sign-in subject and 2,000 anchors, against
// its floor in the same run: one full lower-casing of the same body. Also the rate over a small
// set of code and link messages. Prints key=value lines; goal: logincode_vs_floor <= 2.
#include "logincode/logincode.h"
#include "records/views.h"
#include "util/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

// The best of `runs` timings of f, in seconds.
template <class F> double best_seconds(int runs, F&& f) {
    // Far above any real timing, so the first run replaces it. The minimum is kept because other
    // load on the machine can only make a run slower.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Builds the body in three parts: 2,000 ordinary news links, filler up to the size, and the
// sign-in link at the very end. The link of interest therefore comes after all the others.
std::string big_body() {
    std::string html = "<html><body><p>Labas, čia jūsų paskyros naujienos.</p>";
    for (int i = 0; i < 2000; ++i)
        html += "<p>Straipsnis " + std::to_string(i) +
                " apie naujienas ir pasiūlymus.</p><a href=\"https://news.example.lt/a/" +
                std::to_string(i) + "?utm=x\">Skaityti daugiau</a>";
    const std::string tail = "<a href=\"https://login.shop.lt/magic?t=abc\">Sign in</a></body>";
    // Mixes two-byte Lithuanian letters with plain ASCII, so the lower-casing has both to deal
    // with.
    const std::string filler = "<p>Šiandien orai šilti, ąčęėįšųūž ir ASCII tekstas.</p>";
    // The tail is counted in advance, so the result is at least 1,048,576 bytes and exceeds that
    // by less than one filler paragraph.
    while (html.size() + tail.size() < 1024 * 1024)
        html += filler;
    return html + tail;
}

std::vector<brindlet::records::MessageView> fixtures() {
    struct Seed {
        const char* from;
        const char* subject;
        const char* text;
        const char* html;
    };
    // Two messages carry a code in the text and one carries only a link in its HTML. The last two
    // hold digits without sign-in wording: a year, and a meeting number equal to the code of the
    // first message.
    const Seed seeds[] = {
        {"Shop <a@shop.lt>", "Your verification code", "Use 482913 to sign in", ""},
        {"Bank <no-reply@bank.lt>", "Prisijungimo kodas", "Jūsų kodas: 551203", ""},
        {"Site <x@mail.site.co.uk>", "Sign in to Site", "",
         R"(<p>Hello</p><a href="https://login.site.co.uk/l?x=1">Sign in</a>)"},
        {"News <n@news.lt>", "Savaitės naujienos", "Nieko svarbaus 2024 metais.", ""},
        {"Meet <m@zoom.us>", "Meeting code", "Meeting ID 482913", ""},
    };
    std::vector<brindlet::records::MessageView> out;
    for (const Seed& seed : seeds) {
        brindlet::records::MessageView m;
        // The id is taken before the push, so the messages are numbered from m0 to m4.
        m.id = "m" + std::to_string(out.size());
        m.from_addr = seed.from;
        m.subject = seed.subject;
        m.body_text = seed.text;
        m.body_html = seed.html;
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace

int main() {
    // Only the HTML body is set and the plain text stays empty, so whatever is detected has to
    // come from the large HTML or the headers.
    brindlet::records::MessageView message;
    message.id = "big";
    message.from_addr = "Shop <no-reply@shop.lt>";
    message.subject = "Sign in to your account";
    message.body_html = big_body();
    const double mb = static_cast<double>(message.body_html.size()) / kMiB;

    bool found = false;
    const double detect_s = best_seconds(
        7, [&] { found = brindlet::logincode::detect_login_code(message).has_value(); });
    // Adds up over all seven runs, so the printed lowered_bytes is the total of seven passes and
    // not the size of one body.
    std::size_t lowered = 0;
    const double floor_s =
        best_seconds(7, [&] { lowered += brindlet::text::to_lower(message.body_html).size(); });

    const auto set = fixtures();
    constexpr int kRounds = 2000;
    // Grows through all three timings: each fixture that is detected adds 3 x 2000 = 6,000 to the
    // printed fixture_hits.
    std::size_t hits = 0;
    // One timing covers 2,000 rounds over 5 messages, 10,000 calls, since a single call on such a
    // short message would be too brief to time well.
    const double set_s = best_seconds(3, [&] {
        for (int i = 0; i < kRounds; ++i)
            for (const auto& m : set)
                hits += brindlet::logincode::detect_login_code(m).has_value() ? 1 : 0;
    });

    std::printf("logincode_mb_per_s=%.1f\n", mb / detect_s);
    std::printf("floor_lower_mb_per_s=%.1f\n", mb / floor_s);
    // Time over time, so lower is better: 6 ms of detection against a 4 ms floor prints 1.50,
    // within the goal.
    std::printf("logincode_vs_floor=%.2f goal<=2\n", detect_s / floor_s);
    std::printf("logincode_fixture_msgs_per_s=%.0f\n",
                static_cast<double>(kRounds * set.size()) / set_s);
    // Printing the results also keeps them in use, so the timed calls cannot be dropped as having
    // no effect.
    std::printf("found_link=%d lowered_bytes=%zu fixture_hits=%zu\n", found ? 1 : 0, lowered, hits);
    return 0;
}
