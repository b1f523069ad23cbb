#include "ai/categorize.h"

#include "accounts/scope.h"
#include "ai/text.h"
#include "db/labels.h"
#include "db/lookups.h"
#include "log/log.h"
#include "records/codec.h"
#include "rules/rules.h"
#include "state/app_state.h"
#include "util/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

namespace brindlet::ai {
namespace {

constexpr std::string_view kSystem =
    "Tu rūšiuoji el. laiškus. Kategorijos:\n"
    "people – laiškas, kurį parašė žmogus (ne sistema): klausimai, prašymai, pasiūlymai, "
    "susirašinėjimas, padėkos;\n"
    "info – TIK automatiniai laiškai iš sistemų, ne iš žmonių: kvitai, sąskaitos, užsakymų ir "
    "mokėjimų patvirtinimai, pranešimai, saugumo įspėjimai;\n"
    "newsletter – naujienlaiškiai, reklama, akcijos, prenumeratos;\n"
    "other – visa kita.\n"
    "Atsakyk TIK JSON objektu {\"<id>\": \"<kategorija>\"} be jokio kito teksto.";

std::string category_of(std::string_view value) {
    const std::string lower = text::to_lower(text::trim(value));
    if (lower == "reply")
        return "people";
    if (lower == "people" || lower == "info" || lower == "newsletter" || lower == "other")
        return lower;
    return "other";
}

std::string account_key(const accounts::StoreCtx& ctx) {
    return ctx.scope ? ctx.scope->account.id : std::string();
}

} // namespace

bool sorting_may_ask(const std::optional<state::SortingFailure>& failure, std::int64_t now_ms,
                     std::int64_t newest_mail_ms) {
    return !failure || newest_mail_ms > failure->newest_mail_ms ||
           now_ms - failure->at_ms >= kSortingRetryMs;
}

std::string format_categorize_line(const records::MessageView& head) {
    std::string excerpt(text::first_chars(ai_body_text(head.body_text), 200));
    for (char& c : excerpt)
        if (c == '\n')
            c = ' ';
    return head.thread_id + " | Nuo: " + head.from_addr + " | Tema: " + head.subject + " | " +
           excerpt;
}

namespace {

// Groups of 20 heads to the model; each answered group is stored before the next is asked.
Status categorize_by_ai(const FeatureEnv& env, db::Db& db, const accounts::AiConfig& config,
                        const std::vector<records::MessageView>& heads, std::uint64_t& count) {
    for (std::size_t start = 0; start < heads.size(); start += 20) {
        const std::size_t end = std::min(start + 20, heads.size());
        std::string user;
        for (std::size_t i = start; i < end; ++i)
            user += (i == start ? "" : "\n") + format_categorize_line(heads[i]);
        BRINDLET_TRY_ASSIGN(auto reply, ai_complete(env.ai, config, kSystem, user, 1500));
        auto span = parse_ai_json(reply, '{', '}');
        if (!span)
            return fail("AI grąžino netinkamą atsakymą rūšiavimui");
        auto values = records::read_text<std::map<std::string, std::string>>(*span);
        if (!values)
            return fail("Nepavyko perskaityti AI atsakymo: " + values.error());
        for (std::size_t i = start; i < end; ++i) {
            auto found = values->find(heads[i].thread_id);
            if (found == values->end())
                continue;
            BRINDLET_TRY(
                db::update_thread_category(db, heads[i].thread_id, category_of(found->second)));
            ++count;
        }
    }
    return {};
}

} // namespace

Result<std::uint64_t> ai_categorize(const FeatureEnv& env) {
    const db::DbHandle db = accounts::current_db(env.ctx);
    BRINDLET_TRY_ASSIGN(const auto rules, rules::load_mail_rules(*db));
    BRINDLET_TRY_ASSIGN(auto heads, db::uncategorized_thread_heads(*db, 200));
    std::uint64_t count = 0;
    std::erase_if(heads, [&](const records::MessageView& head) {
        auto category = rules::category_for_message(*db, rules, head);
        if (!category || !db::update_thread_category(*db, head.thread_id, *category))
            return false;
        ++count;
        return true;
    });
    if (heads.size() > 60)
        heads.resize(60);
    if (heads.empty())
        return count;
    auto config = accounts::ai_config(env.ctx, env.secrets, "categorize");
    if (!config)
        return count;
    // Heads come newest first.
    const std::int64_t newest = heads.front().internal_date;
    const std::int64_t now = state::mailbox_now_ms(env.ctx.state.mailbox);
    const std::string key = account_key(env.ctx);
    auto& failures = env.ai.ai_state.sorting_failures;
    {
        std::lock_guard lock(env.ai.ai_state.sorting_failures_lock);
        auto found = failures.find(key);
        if (!sorting_may_ask(found == failures.end() ? std::nullopt : std::optional(found->second),
                             now, newest))
            return count;
    }
    auto asked = categorize_by_ai(env, *db, *config, heads, count);
    std::lock_guard lock(env.ai.ai_state.sorting_failures_lock);
    if (asked) {
        failures.erase(key);
        return count;
    }
    failures[key] = state::SortingFailure{now, newest};
    // The threads given a category stay so: the answer says how many, the failure goes to the log.
    if (count == 0)
        return std::move(asked).take_error();
    applog::log_line(
        "WARN", fmt::format("categorize_inbox: {} categorised, then {}", count, asked.error()));
    return count;
}

} // namespace brindlet::ai
