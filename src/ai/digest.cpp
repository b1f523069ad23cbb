/*
 * Turns the mail threads of the last day or days into a sorted review written by the AI.
 * daily_digest collects thread ids, render_threads writes them out as numbered blocks, and mapped
 * and resolve_digest_item lead the reply's items back to their threads. ThreadTable carries that
 * numbering: Tn stands for position n-1 in both ids and subjects. render_threads fills subjects,
 * so it has to run before mapped.
 */
#include "ai/digest.h"

#include "ai/render.h"
#include "ai/text.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "db/messages.h"
#include "db/projects.h"
#include "gmail/html.h"
#include "util/address.h"
#include "util/text.h"

#include <charconv>
#include <chrono>
#include <fmt/format.h>

namespace brindlet::ai {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// Counted in bytes and tested between threads, so the block that crosses the limit is still
// finished.
constexpr std::size_t kTextLimit = 60'000;

// Continues the sentence daily_digest starts with the time span, hence the leading space. The T
// tags and „AŠ“ must match what render_threads writes, and the keys what records::read_digest
// reads.
constexpr std::string_view kReplyShape =
    " susirašinėjimus (gijos pažymėtos T1, T2…; „AŠ“ – mano išsiųsti laiškai) ir grąžink TIK "
    "JSON:\n"
    "{\"summary\": \"1–2 sakiniai: kas svarbiausia\",\n"
    "\"answered\": [{\"t\": \"T3\", \"text\": \"Kam ką atsakiau / kas uždaryta\"}],\n"
    "\"open\": [{\"t\": \"T1\", \"text\": \"Kas laukia mano atsakymo ar veiksmo – ko nori, "
    "terminas\"}],\n"
    "\"dev_tasks\": [{\"t\": \"T2\", \"text\": \"Konkreti užduotis, kurią reikia perduoti kitiems: "
    "kas, kur, ką padaryti\"}],\n"
    "\"billing\": [{\"t\": \"T4\", \"text\": \"Klientas / projektas – atliktas ar sutartas "
    "darbas\", "
    "\"amount\": \"suma su valiuta arba tuščia\"}],\n"
    "\"other\": \"viena eilutė apie pranešimus ir nesvarbius laiškus arba tuščia\"}\n"
    "Taisyklės:\n"
    "- answered: gijos, kur paskutinis laiškas yra MANO arba klausimas išspręstas / padėkota "
    "(„Ačiū, veikia“).\n"
    "- open: tik tai, kas tikrai laukia mano veiksmo (paskutinis laiškas ne mano ir jame "
    "klausimas, prašymas, problema).\n"
    "- dev_tasks: klientų prašymai, klaidos ar pakeitimai, kuriuos turi atlikti kiti žmonės "
    "(komanda, kolegos, rangovai). Rašyk taip, kad galėčiau tiesiog persiųsti: aiškiai, su "
    "nuorodomis / puslapiais, jei minimi.\n"
    "- billing: atlikti ar užsakyti mokami darbai, sutartos kainos, sąskaitų prašymai – ką "
    "įsirašyti sąskaitai. Sumą rašyk tik jei ji paminėta laiškuose.\n"
    "- Neišgalvok. Tuščius sąrašus palik []. Kiekvienas punktas – vienas trumpas sakinys.";

// The listed threads in order, with the subjects of those rendered before the size stop.
struct ThreadTable {
    std::vector<std::string> ids;
    // May end up shorter than ids; its size is the number of threads handled before the stop.
    std::vector<std::string> subjects;
};

bool is_shown(const records::MessageView& m) {
    return !db::labels_hold(m.labels, "SPAM") && !db::labels_hold(m.labels, "DRAFT") &&
           !db::labels_hold(m.labels, "TRASH");
}

// Only the sender's own address counts: joann@x.lt is not ann@x.lt.
bool is_own(const records::MessageView& m, const std::string& own) {
    // An empty own would match a message whose sender address comes out empty, so it is ruled out
    // first. The comparison is exact and relies on daily_digest having lower-cased own.
    return db::labels_hold(m.labels, "SENT") ||
           (!own.empty() && text::sender_address(m.from_addr) == own);
}

std::string project_note(db::Db& db, const std::string& thread_id,
                         const std::vector<records::Project>& projects) {
    // No project, or an id missing from the list, gives an empty note, and the heading ends after
    // the subject.
    const auto id = db::thread_project_id(db, thread_id);
    for (const auto& p : projects)
        if (id && p.id == *id)
            return " | Projektas: " + p.name;
    return {};
}

// The thread blocks, each "=== Tn | Tema: …" and its last four shown messages.
std::string render_threads(db::Db& db, const std::string& own,
                           const std::vector<records::Project>& projects, ThreadTable& table) {
    std::string out;
    for (std::size_t n = 0; n < table.ids.size() && out.size() <= kTextLimit; ++n) {
        const std::string& thread_id = table.ids[n];
        std::vector<records::MessageView> kept;
        // Messages that cannot be read count as none, so one failing thread does not stop the
        // digest.
        for (auto& m : db::thread_messages(db, thread_id).value_or({}))
            if (is_shown(m))
                kept.push_back(std::move(m));
        // Pushed even for a thread with nothing to show: skipping it would shift the following
        // subjects against ids. With T2 empty, T3 still finds its own subject at index 2.
        table.subjects.push_back(kept.empty() ? std::string() : kept.front().subject);
        if (kept.empty())
            continue;
        out += fmt::format("=== T{} | Tema: {}{}\n", n + 1, kept.front().subject,
                           project_note(db, thread_id, projects));
        // Six messages start at index 2; the test keeps the unsigned subtraction from wrapping
        // with fewer than four. The subject above still comes from the first shown message.
        for (std::size_t i = kept.size() > 4 ? kept.size() - 4 : 0; i < kept.size(); ++i) {
            const auto& m = kept[i];
            out += fmt::format("[{}] {}:\n{}\n\n", local_time_text(m.internal_date, "%m-%d %H:%M"),
                               is_own(m, own) ? std::string("AŠ") : m.from_addr,
                               text::first_chars(gmail::cut_quoted_original(m.body_text), 700));
        }
    }
    return out;
}

std::vector<records::AmountRow> mapped(const std::vector<records::DigestItem>& items,
                                       const ThreadTable& table) {
    // Only threads before the size stop can be picked: with 35 ids and 20 subjects, T21 yields a
    // row without a thread.
    const std::vector<std::string> handled(
        table.ids.begin(), table.ids.begin() + static_cast<std::ptrdiff_t>(table.subjects.size()));
    std::vector<records::AmountRow> out;
    for (const auto& item : items) {
        if (text::trim(item.text).empty())
            continue;
        records::DigestItem cleaned = item;
        cleaned.text = strip_markdown(item.text);
        out.push_back(resolve_digest_item(cleaned, handled, table.subjects));
    }
    return out;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

records::AmountRow resolve_digest_item(const records::DigestItem& item,
                                       const std::vector<std::string>& ids,
                                       const std::vector<std::string>& subjects) {
    std::string_view tag = text::trim(item.t);
    // T3, t3 and T+3 all come down to 3. from_chars takes no plus sign, so that is removed as
    // well.
    while (tag.starts_with('t') || tag.starts_with('T'))
        tag.remove_prefix(1);
    if (tag.starts_with('+'))
        tag.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), n);
    // The whole tag has to be a number: T3a, T-1 and a value too large for 64 bits are not read.
    const bool read = !tag.empty() && ec == std::errc() && end == tag.data() + tag.size() &&
                      tag.front() >= '0' && tag.front() <= '9';
    records::AmountRow row{{}, {}, item.text, std::string(text::trim(item.amount))};
    // T0 and numbers past either list leave thread_id and subject empty, but the row keeps its
    // text and amount.
    if (read && n >= 1 && n <= ids.size() && n <= subjects.size()) {
        row.thread_id = ids[n - 1];
        row.subject = subjects[n - 1];
    }
    return row;
}

Result<records::DigestView> daily_digest(const FeatureEnv& env, std::optional<std::int64_t> days) {
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "digest"));
    // No value, 0, 1 and negatives mean one day; 7 stays 7 and 90 becomes 31.
    const std::int64_t d = days && *days >= 2 ? std::min<std::int64_t>(*days, 31) : 1;
    const db::DbHandle db = accounts::current_db(env.ctx);
    const std::string own =
        text::to_lower(text::trim(accounts::get_setting(env.ctx, "account_email")));
    const auto projects = db::projects_with_counts(*db).value_or({});
    // With 7 days the start lies 604'800'000 ms before now, a moving window rather than calendar
    // days.
    const std::int64_t since = now_ms() - d * kDayMs;
    ThreadTable table;
    BRINDLET_TRY_ASSIGN(table.ids, db::digest_thread_ids(*db, since, d == 1 ? 35 : 45));
    // Without threads there is no AI call: a view with a ready sentence goes back at once.
    if (table.ids.empty())
        return records::DigestView{
            "Per " + (d == 1 ? std::string("paskutines 24 val.") : fmt::format("{} d.", d)) +
                " naujų laiškų nebuvo.",
            {},
            {},
            {},
            {},
            {},
            0};

    std::string user = render_threads(*db, own, projects, table);
    // Newsletters go in only as a number, after the thread blocks and outside the size limit.
    if (const std::int64_t newsletters = db::newsletter_thread_count(*db, since); newsletters > 0)
        user += fmt::format("(Be to, gauta naujienlaiškių / reklamos: {})\n", newsletters);
    const std::string span =
        d == 1 ? std::string("paskutinių 24 valandų") : fmt::format("paskutinių {} dienų", d);
    const std::string system = "Tu esi " + name_or(config, "vartotojo") +
                               " asmeninis pašto asistentas. Šiandien " + today() +
                               ". Kalba: " + config.summary_language + ".\nPeržiūrėk " + span +
                               std::string(kReplyShape);
    BRINDLET_TRY_ASSIGN(auto reply, ai_complete(env.ai, config, system, user, 2500));
    BRINDLET_TRY_ASSIGN(auto json, parse_ai_json(reply, '{', '}'));
    BRINDLET_TRY_ASSIGN(auto digest, records::read_digest(json));
    return records::DigestView{strip_markdown(digest.summary),
                               mapped(digest.answered, table),
                               mapped(digest.open, table),
                               mapped(digest.dev_tasks, table),
                               mapped(digest.billing, table),
                               digest.other,
                               table.ids.size()};
}

} // namespace brindlet::ai
