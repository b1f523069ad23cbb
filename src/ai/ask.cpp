/*
 * Answers a question about the user's mail with two model calls and a search between them. The
 * first call turns the question into a search plan; its keywords, joined with words cut from the
 * question itself, drive searches of the current mailbox, the projects the plan names and the
 * other accounts. The results are kept as separate groups, merged in turns into a short selection,
 * then ordered and numbered. The second call sees the messages under those numbers, and the
 * numbers it cites are mapped back to source entries. The prompt numbering and the hits list must
 * therefore stay in step.
 */
#include "ai/ask.h"

#include "ai/text.h"
#include "db/ask.h"
#include "db/projects.h"
#include "db/settings.h"
#include "gmail/html.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "util/search_text.h"
#include "util/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>
#include <shared_mutex>

namespace brindlet::ai {
namespace {

// A database row together with the mailbox it came from. Rows of several databases are mixed
// later, so message and thread ids are compared only with the account id in front.
struct Candidate {
    std::string account_id;
    std::string account_email;
    db::AskRow row;
};
using Group = std::vector<Candidate>;

constexpr std::string_view kNothingFound =
    "Laiškuose nieko susijusio neradau. Pabandyk paklausti kitaip – pvz. paminėk žmogaus vardą, "
    "įmonę ar laiško temą.";

// Keeps the last four turns, oldest first: with six turns, first is 2 and turns 2 to 5 are
// written. Questions go in whole, while answers are cut to 800 characters.
std::string history_text(const std::vector<records::AskTurn>& history) {
    const std::size_t first = history.size() > 4 ? history.size() - 4 : 0;
    std::string out;
    for (std::size_t i = first; i < history.size(); ++i)
        out += (i == first ? "" : "\n\n") + std::string("Klausimas: ") + history[i].q +
               "\nAtsakymas: " + std::string(text::first_chars(history[i].a, 800));
    return out;
}

Group group_of(const std::vector<db::AskRow>& rows, const std::string& id,
               const std::string& email) {
    Group group;
    for (const auto& row : rows)
        group.push_back({id, email, row});
    return group;
}

// True for a non-empty word without digits or signs. ASCII digits need their own test because
// is_letter_or_digit lets them through. Stepping by the decoded length keeps multi-byte letters
// whole.
bool all_letters(std::string_view word) {
    for (std::size_t i = 0; i < word.size();) {
        std::size_t length = 0;
        const char32_t c = text::decode_at(word, i, length);
        if (!text::is_letter_or_digit(c) || (c >= '0' && c <= '9'))
            return false;
        i += length;
    }
    return !word.empty();
}

// Takes candidates in rounds, at most one from each group per round, so a long group cannot crowd
// out the short ones. Within a group the given order is the priority, and groups listed earlier
// pick first.
std::vector<Candidate> merged(std::vector<Group>& groups) {
    std::set<std::string> seen;
    std::map<std::string, int> per_thread;
    std::vector<Candidate> selected;
    std::vector<std::size_t> next(groups.size(), 0);
    std::size_t budget = 0;
    while (true) {
        bool accepted_any = false;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            while (next[g] < groups[g].size()) {
                // The cursor moves on even when the row is then skipped, so no row is looked at
                // twice and the group goes on to its next row within the same turn.
                const Candidate& c = groups[g][next[g]++];
                const std::string message_key = c.account_id + "|" + c.row.id;
                const std::string thread_key = c.account_id + "|" + c.row.thread_id;
                // A message found by several searches is taken once, and a thread gives at most
                // three messages. The fourth one of a thread is passed over even if it is new.
                if (seen.contains(message_key) || per_thread[thread_key] >= 3)
                    continue;
                seen.insert(message_key);
                ++per_thread[thread_key];
                selected.push_back(c);
                accepted_any = true;
                if (selected.size() >= 24)
                    return selected;
                budget += std::min<std::size_t>(c.row.body_text.size(), 1500) + 200;
                if (budget > 40'000)
                    return selected;
                break;
            }
        }
        // A group ends its turn without a pick only when it has run out of rows, so a round
        // without picks means that all groups are exhausted.
        if (!accepted_any)
            return selected;
    }
}

// Threads in the order of their first message; inside one, oldest first.
std::vector<Candidate> numbered(const std::vector<Candidate>& selected) {
    // The map sorts by key, so the order of first appearance has to be kept separately.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Candidate>> threads;
    for (const auto& c : selected) {
        const std::string key = c.account_id + "|" + c.row.thread_id;
        if (!threads.contains(key))
            order.push_back(key);
        threads[key].push_back(c);
    }
    std::vector<Candidate> out;
    for (const auto& key : order) {
        auto& list = threads[key];
        std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
            return a.row.internal_date < b.row.internal_date;
        });
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

// Any failure here, whether of the call, the JSON search or the parsing, gives an empty plan
// instead of an error. The caller then still searches with the words of the question.
records::AskPlan plan_for(const FeatureEnv& env, const accounts::AiConfig& config,
                          std::string_view question, const std::string& history,
                          const std::string& project_list) {
    const std::string system =
        "Tu padedi rasti informaciją vartotojo el. pašte. Šiandien " + today() +
        ".\nIš klausimo sudaryk paieškos planą ir grąžink TIK JSON:\n{\"keywords\": [...], "
        "\"gmail_query\": \"...\", \"projects\": [...]}\n- keywords: 3–10 paieškos žodžių. "
        "Lietuviškiems žodžiams rašyk ŠAKNĮ be galūnės su žvaigždute (pvz. „susitikimą“ → "
        "„susitik*“, „kainos“ → „kain*“, „sutarties“ → „sutart*“). Vardus, įmones, el. pašto "
        "adresus, skaičius rašyk kaip yra. Pridėk sinonimų ir angliškų atitikmenų, jei "
        "tikėtina.\n- gmail_query: Gmail paieškos užklausa (pvz. „from:jonas kaina“, "
        "„subject:sutartis after:2026/09/01“) arba tuščia.\n- projects: projektų ID iš sąrašo, "
        "jei klausimas apie juos (gali būti tuščias).\nProjektai:\n" +
        project_list;
    const std::string user = history.empty() ? "Klausimas: " + std::string(question)
                                             : "Ankstesnis pokalbis:\n" + history +
                                                   "\n\nNaujas klausimas: " + std::string(question);
    auto reply = ai_complete(env.ai, config, system, user, 400);
    if (!reply)
        return {};
    auto span = parse_ai_json(*reply, '{', '}');
    if (!span)
        return {};
    return records::read_text<records::AskPlan>(*span).value_or({});
}

} // namespace

// Cuts the question into at most eight lower-case search terms. Words of seven or more characters
// made only of letters lose their last two and get a star, so that other endings match too:
// "susitikimas" has 11 characters and becomes "susitikim*". Since '@' and '.' stay inside a run,
// an address remains one term, and all_letters keeps it from being shortened.
std::vector<std::string> question_words(std::string_view question) {
    std::vector<std::string> words;
    std::string run;
    const auto flush = [&] {
        // Dots are kept inside a run but trimmed at its ends, so a full stop closing a sentence
        // does not stick to the last word.
        std::string_view word = run;
        while (word.starts_with('.'))
            word.remove_prefix(1);
        while (word.ends_with('.'))
            word.remove_suffix(1);
        // word is a view into run, so the lower-case copy must be made before run is cleared.
        std::string lower = text::to_lower(word);
        run.clear();
        // Repeated words count towards the eight, as duplicates are removed only later, in
        // ask_mail.
        if (words.size() >= 8 || !text::is_search_word(lower))
            return;
        const std::size_t chars = text::scalar_length(lower);
        if (chars >= 7 && all_letters(lower))
            lower = std::string(text::first_chars(lower, chars - 2)) + "*";
        words.push_back(std::move(lower));
    };
    for (std::size_t i = 0; i < question.size();) {
        std::size_t length = 0;
        const char32_t c = text::decode_at(question, i, length);
        if (text::is_letter_or_digit(c) || c == '@' || c == '.')
            run.append(question.substr(i, length));
        else if (!run.empty())
            flush();
        i += length;
    }
    // A word that ends with the question has no separator after it to trigger the flush.
    if (!run.empty())
        flush();
    return words;
}

// Returns the numbers that follow an opening bracket, in order of first mention and without
// repeats. With count 4, "[2][1] ... [2][7]" gives 2 and 1. The results lie between 1 and count,
// which the caller relies on when it indexes with n - 1.
std::vector<std::size_t> cited_numbers(std::string_view answer, std::size_t count) {
    std::vector<std::size_t> out;
    for (std::size_t at = answer.find('['); at != std::string_view::npos;
         at = answer.find('[', at + 1)) {
        std::size_t value = 0, i = at + 1;
        bool too_big = false, any = false;
        for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
            any = true;
            if (!too_big)
                value = value * 10 + static_cast<std::size_t>(answer[i] - '0');
            too_big = too_big || value > count; // stops before it could overflow
        }
        if (any && !too_big && value >= 1 && value <= count &&
            std::find(out.begin(), out.end(), value) == out.end())
            out.push_back(value);
    }
    return out;
}

// A blank question, a missing configuration or a failed answer call ends in an error. Failed
// searches do not: they only contribute no rows, and the answer is built from what the others
// found.
Result<records::AskAnswer> ask_mail(const FeatureEnv& env, std::string_view question_in,
                                    const std::vector<records::AskTurn>& history,
                                    const std::optional<std::string>& date_example,
                                    const GmailSearch& gmail_search) {
    const std::string question(text::trim(question_in));
    if (question.empty())
        return fail("Įrašyk klausimą");
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "ask"));
    const std::string past = history_text(history);
    const Account current = accounts::current_account(env.ctx);
    const db::DbHandle db = accounts::current_db(env.ctx);
    const auto projects = db::projects_with_counts(*db).value_or({});
    std::string project_list;
    for (const auto& p : projects)
        project_list += (project_list.empty() ? "" : "\n") +
                        fmt::format("{}: {} – {}", p.id, p.name, p.description);
    if (project_list.empty())
        project_list = "(nėra)";
    const records::AskPlan plan = plan_for(env, config, question, past, project_list);

    std::vector<std::string> terms = plan.keywords;
    for (auto& word : question_words(question))
        terms.push_back(std::move(word));
    // unique removes only neighbouring equals, hence the sort. The plan and the question often
    // yield the same term.
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    const std::string email = accounts::get_setting(env.ctx, "account_email");

    // The order in which groups are added is their rank in merged: Gmail results, local search,
    // named projects, then the other mailboxes.
    std::vector<Group> groups;
    if (gmail_search && !text::trim(plan.gmail_query).empty())
        if (auto ids = gmail_search(text::trim(plan.gmail_query)))
            groups.push_back(group_of(db::ask_messages_by_id(*db, *ids), current.id, email));
    groups.push_back(group_of(db::ask_search(*db, terms, 30).value_or({}), current.id, email));
    // The ids come from the model's reply, so only those that match a listed project are searched.
    for (std::int64_t id : plan.projects)
        if (std::any_of(projects.begin(), projects.end(),
                        [&](const records::Project& p) { return p.id == id; }))
            groups.push_back(
                group_of(db::project_messages(*db, id, 12).value_or({}), current.id, email));
    // The accounts are copied under the lock, so that it is not held while their databases are
    // opened and searched.
    std::vector<Account> others;
    {
        std::shared_lock lock(env.ctx.state.store_lock);
        for (const auto& a : env.ctx.state.store.accounts)
            if (a.id != current.id)
                others.push_back(a);
    }
    // Other mailboxes get only the term search, with 12 rows instead of 30. One whose database
    // does not open is left out.
    for (const auto& other : others) {
        auto other_db = accounts::account_db(env.ctx.state, other);
        if (!other_db)
            continue;
        const std::string address =
            !other.email.empty() ? other.email
                                 : db::db_get_setting(**other_db, "account_email").value_or("");
        groups.push_back(
            group_of(db::ask_search(**other_db, terms, 12).value_or({}), other.id, address));
    }
    // Counts rows before merging, so a message found by two searches counts twice.
    std::uint64_t searched = 0;
    for (const auto& g : groups)
        searched += g.size();

    const auto chosen = numbered(merged(groups));
    if (chosen.empty())
        return records::AskAnswer{std::string(kNothingFound), {}, searched};
    std::string messages;
    std::vector<records::MailHit> hits;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const Candidate& c = chosen[i];
        const std::string note =
            c.account_id != current.id ? " | Dėžutė: " + c.account_email : std::string();
        // The quoted original is cut off before the 1500-character limit is applied, so the limit
        // is spent on the message's own text.
        messages +=
            fmt::format("[{}] {} | Nuo: {} | Kam: {} | Tema: {}{}\n{}\n\n", i + 1,
                        local_time_text(c.row.internal_date, "%Y-%m-%d %H:%M"), c.row.from_addr,
                        c.row.to_addr, c.row.subject, note,
                        text::first_chars(gmail::cut_quoted_original(c.row.body_text), 1500));
        // Pushed in the same pass and order as the prompt text, so message [n] is hits[n - 1].
        hits.push_back({i + 1, c.account_id, c.account_email, c.row.thread_id, c.row.subject,
                        c.row.from_addr, c.row.internal_date});
    }
    const std::string name = config.user_name.empty() ? "vartotojo" : config.user_name;
    // The example must show the moment 2026-10-23 14:30 in the wanted format, because the prompt
    // tells the model so. A missing or blank example drops the rule.
    const std::string example = date_example ? std::string(text::trim(*date_example)) : "";
    const std::string date_rule =
        example.empty()
            ? ""
            : "\n- Datas ir laiką atsakyme rašyk tik tokiu formatu, kaip šiame "
              "pavyzdyje: „" +
                  example + "“ (tai 2026-10-23 14:30). Laiką rašyk tik jei jis svarbus.";
    const std::string system =
        "Tu esi " + name + " asmeninis pašto asistentas. Šiandien " + today() +
        ".\nAtsakyk į klausimą remdamasis TIK pateiktais laiškais.\n- Prie kiekvieno teiginio "
        "nurodyk šaltinį laužtiniuose skliaustuose, pvz. [2] arba [1][4].\n- Jei laiškai "
        "prieštarauja – remkis naujausiu ir paminėk, kad anksčiau buvo kitaip.\n- Jei atsakymo "
        "laiškuose nėra – taip ir pasakyk ir pasiūlyk, ko dar paklausti ar ieškoti. "
        "Neišgalvok.\n- Atsakyk " +
        config.summary_language +
        " kalba, glaustai: pirmiausia tiesioginis atsakymas, po to svarbiausios detalės (datos, "
        "sumos, kas ką pažadėjo). Paprastas tekstas, sąrašams – brūkšneliai, be Markdown.\n- Kai "
        "vardini kelis laiškus, įvykius ar terminus – rikiuok pagal datą, naujausi viršuje "
        "(būsimi terminai – artimiausias viršuje)." +
        date_rule;
    const std::string user = (past.empty() ? "" : "Ankstesnis pokalbis:\n" + past + "\n\n") +
                             "Laiškai:\n" + messages + "\n\nKlausimas: " + question;
    BRINDLET_TRY_ASSIGN(auto reply, ai_complete(env.ai, config, system, user, 1500));
    records::AskAnswer answer{strip_markdown(reply), {}, searched};
    // Sources follow the order in which the answer first cites them, not the order of the prompt.
    for (std::size_t n : cited_numbers(answer.answer, hits.size()))
        answer.sources.push_back(hits[n - 1]);
    // Without a usable citation the newest messages, five at most, stand in as sources.
    if (answer.sources.empty()) {
        std::vector<records::MailHit> newest = hits;
        std::stable_sort(newest.begin(), newest.end(),
                         [](const auto& a, const auto& b) { return a.date_ms > b.date_ms; });
        // The minimum matters: with three hits, a plain resize to five would add two blank
        // entries.
        newest.resize(std::min<std::size_t>(newest.size(), 5));
        answer.sources = std::move(newest);
    }
    return answer;
}

} // namespace brindlet::ai
