/*
 * Uses the AI for two tasks around mail projects: proposing new ones from recent threads and
 * sorting a batch of threads into existing ones. suggest_projects reads its threads from the
 * account's database and expects a JSON array. ai_assign_threads gets its data as arguments, and
 * placements behind it expects a JSON object from thread id to project id. project_of then reduces
 * each answer to the id of a listed project or 0, which stands for no project.
 */
#include "ai/projects.h"

#include "ai/text.h"
#include "db/lookups.h"
#include "records/codec.h"
#include "util/text.h"

#include <charconv>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::ai {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kSuggestHead =
    "Tu padedi susitvarkyti el. paštą. Pagal laiškų sąrašą nustatyk, kokiuose projektuose, "
    "veiklose ar su kokiais klientais / partneriais dirba šio pašto savininkas. Pasiūlyk 3–10 "
    "projektų, į kuriuos būtų prasminga suskirstyti laiškus. Neįtrauk naujienlaiškių, reklamos ar "
    "sistemos pranešimų kaip atskirų projektų, nebent jie aiškiai susiję su veikla. Pavadinimai "
    "trumpi (1–3 žodžiai), aprašymas – vienas sakinys: apie ką projektas, kokie siuntėjai / "
    "domenai / temos jam priklauso. Rašyk ";
constexpr std::string_view kSuggestTail =
    " kalba. Atsakyk TIK JSON masyvu [{\"name\": \"...\", \"description\": \"...\"}].";
constexpr std::string_view kAssignHead =
    "Tu skirstai el. laiškus pagal projektus. Projektai (id: pavadinimas – aprašymas):\n";
constexpr std::string_view kAssignExamples =
    "\n\nNaudotojas pats taip priskyrė šiuos laiškus – laikykis tos pačios logikos (tas pats "
    "siuntėjas ar tema – tas pats projektas):\n";
// The 0 asked for here is also what project_of falls back to, so a doubtful thread and an unusable
// answer end alike.
constexpr std::string_view kAssignRule =
    "\n\nKiekvienam laiškui parink vieno projekto id. Jei laiškas aiškiai nepriklauso nė vienam "
    "projektui (reklama, naujienlaiškiai, asmeniniai ar nesusiję laiškai) – 0. Abejodamas rinkis "
    "0. Atsakyk TIK JSON objektu {\"<laiško id>\": <projekto id>} be jokio kito teksto.";

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::optional<std::int64_t> signed_decimal(std::string_view text) {
    // from_chars accepts a minus but no plus, so "+7" loses its sign first. The whole text must be
    // used up: "7a", an empty string and a value beyond 64 bits give nullopt.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// An i64 integer or a signed decimal string naming a project; else 0.
std::int64_t project_of(const Json* value, const std::vector<records::Project>& projects) {
    std::optional<std::int64_t> id;
    // is_number_integer is also true for unsigned values, so those go to the next branch, which
    // checks them against INT64_MAX before the cast.
    if (value && value->is_number_integer() && !value->is_number_unsigned())
        id = value->get<std::int64_t>();
    else if (value && value->is_number_unsigned() &&
             value->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
        id = static_cast<std::int64_t>(value->get<std::uint64_t>());
    else if (value && value->is_string())
        id = signed_decimal(text::trim(value->get_ref<const std::string&>()));
    // An id the model made up matches no project and becomes 0, as do a missing entry and a number
    // written as 3.0.
    for (const auto& project : projects)
        if (id && project.id == *id)
            return *id;
    return 0;
}

Result<Placements> placements(const AiEnv& env, const accounts::AiConfig& config,
                              const std::vector<records::Project>& projects,
                              const std::vector<db::ManualExample>& examples,
                              const std::vector<records::MessageView>& batch) {
    std::vector<std::string> project_lines;
    for (const auto& p : projects)
        project_lines.push_back(fmt::format("{}: {} – {}", p.id, p.name, p.description));
    std::vector<std::string> example_lines;
    // Examples of projects that are not in the list are left out, because the model may not choose
    // their ids.
    for (const auto& e : examples)
        if (std::any_of(projects.begin(), projects.end(),
                        [&](const records::Project& p) { return p.id == e.project_id; }))
            example_lines.push_back(
                fmt::format("Nuo: {} | Tema: {} → {}", e.from_addr, e.subject, e.project_id));
    const std::string system =
        std::string(kAssignHead) + joined_lines(project_lines) +
        (example_lines.empty() ? "" : std::string(kAssignExamples) + joined_lines(example_lines)) +
        std::string(kAssignRule);
    BRINDLET_TRY_ASSIGN(
        auto reply, ai_complete(env, config, system, joined_lines(thread_lines(batch, 250)), 1500));
    BRINDLET_TRY_ASSIGN(auto span, parse_ai_json(reply, '{', '}'));
    auto object = parse_json_text(span);
    if (!object || !object->is_object())
        return fail("Nepavyko perskaityti AI atsakymo: " +
                    (object ? std::string("invalid type: expected a map") : object.error()));
    Placements out;
    // Goes through the batch and not the reply, so each head gets one entry in batch order and ids
    // the model added are ignored.
    for (const auto& head : batch)
        out.emplace_back(head.thread_id,
                         project_of(json_member(*object, head.thread_id), projects));
    return out;
}

} // namespace

Result<std::vector<records::ProjectSuggestion>> suggest_projects(const FeatureEnv& env,
                                                                 const SentRefresh& refresh_sent) {
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "projects"));
    // Runs before the thread heads are read, so mail it stores can still be among them; an empty
    // callback is skipped.
    if (refresh_sent)
        refresh_sent();
    BRINDLET_TRY_ASSIGN(auto heads, db::recent_thread_heads(*accounts::current_db(env.ctx), 150));
    // Fewer than five threads fail here, before an AI call.
    if (heads.size() < 5)
        return fail("Per mažai laiškų aplankams pasiūlyti");
    const std::string system =
        std::string(kSuggestHead) + config.summary_language + std::string(kSuggestTail);
    BRINDLET_TRY_ASSIGN(auto reply, ai_complete(env.ai, config, system,
                                                joined_lines(thread_lines(heads, 160)), 1500));
    BRINDLET_TRY_ASSIGN(auto span, parse_ai_json(reply, '[', ']'));
    auto read = records::read_list_text<records::S>(span);
    if (!read)
        return fail("Nepavyko perskaityti AI atsakymo: " + read.error());
    std::vector<records::ProjectSuggestion> out;
    // A blank name is dropped and a kept one is passed on untrimmed. The range of 3–10 projects is
    // only asked for in the prompt, not enforced here.
    for (auto& s : *read)
        if (!text::trim(s.name).empty())
            out.push_back({std::move(s.name), std::move(s.description)});
    return out;
}

BatchResult ai_assign_threads(const AiEnv& env, const accounts::AiConfig& config,
                              const std::vector<records::Project>& projects,
                              const std::vector<db::ManualExample>& examples,
                              const std::vector<records::MessageView>& batch) {
    // The batch size goes back even when the placement failed, so the caller can tell how many
    // threads were tried.
    return {batch.size(), placements(env, config, projects, examples, batch)};
}

} // namespace brindlet::ai
