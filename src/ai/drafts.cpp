/*
 * Builds the prompts for writing mail and cleans the replies. draft_reply answers an existing
 * thread and compose_draft writes a new mail; both load their feature's configuration, take an
 * optional draft through draft_of, make one AI call and strip Markdown and draft tags from the
 * result. Whether a draft and an instruction are present picks the wording of the task. The prompt
 * pieces are joined end to end, so how each constant begins and ends belongs to the sentence
 * around it.
 */
#include "ai/drafts.h"

#include "ai/render.h"
#include "ai/text.h"
#include "db/messages.h"
#include "util/text.h"

namespace brindlet::ai {
namespace {

// Opens with the full stop that ends the name and closes with the tone label, so tone_text has to
// follow directly.
constexpr std::string_view kReplyRules =
    ".\nTaisyklės:\n- Atsakyk TA PAČIA KALBA, kuria parašytas paskutinis gautas laiškas.\n- "
    "Lietuviškai kreipkis šauksmininku (pvz. „Sveiki, Jonai“, „Laba diena, Ona“). Dalykiškame "
    "tone – „Sveiki“ arba „Laba diena“, ne „Labas“.\n- Tonas: ";
// Ends in an open list dash, which auto_signature_instruction continues.
constexpr std::string_view kReplyRulesAfterTone =
    ".\n- Neišgalvok faktų, datų, kainų ar pažadų. Jei trūksta informacijos, palik vietą "
    "[laužtiniuose skliaustuose].\n- Grąžink TIK laiško tekstą: be temos, be paaiškinimų, be "
    "kabučių.\n- Rašyk paprastu tekstu, kaip žmogus pašto programoje: jokio Markdown (**, #, `), "
    "sąrašams – paprasti brūkšneliai.\n- ";
constexpr std::string_view kKeepMarks = "Žymes „[📷 …]“ (paveikslėliai) palik nepakeistas toje "
                                        "pačioje vietoje. ";
constexpr std::string_view kSameLanguage =
    "\nJei nurodymas neprašo versti – rašyk ta pačia kalba, kuria parašytas juodraštis.";
constexpr std::string_view kComposeRules =
    ". Rašyk ta kalba, kuria parašytas nurodymas, nebent nurodyta kitaip. Neišgalvok faktų – "
    "trūkstamą informaciją pažymėk [laužtiniuose skliaustuose].\nRašyk paprastu tekstu be "
    "Markdown (jokių **, #, `).\n";
// The subject line and the --- ask for the shape parse_compose_reply takes apart, so change both
// together.
constexpr std::string_view kComposeFormat =
    "\nAtsakymo formatas griežtai:\nTEMA: <tema>\n---\n<laiško tekstas>";
// Padding that goes into the prompt as it is: thirteen spaces before the picture-mark rule,
// fourteen before the last sentence of reply_task.
const std::string kThirteenSpaces(13, ' ');
const std::string kFourteenSpaces(14, ' ');

std::string_view tone_text(std::string_view tone) {
    if (tone == "short")
        return "labai trumpas – 1–3 sakiniai";
    if (tone == "friendly")
        return "draugiškas, šiltas, bet profesionalus";
    return "dalykiškas, mandagus, aiškus";
}

// A blank draft counts as none, so the prompt asks for a new text instead of an improved one. The
// view points into current, which must outlive it.
std::optional<std::string_view> draft_of(const std::optional<std::string>& current) {
    if (!current || text::trim(*current).empty())
        return std::nullopt;
    return text::trim(*current);
}

std::string reply_task(std::optional<std::string_view> draft, std::string_view instruction) {
    const bool instructed = !text::trim(instruction).empty();
    if (!draft)
        return instructed ? "Mano nurodymas atsakymui: " + std::string(instruction)
                          : "Parašyk tinkamiausią atsakymą į paskutinį laišką.";
    // Without an instruction the language is fixed to the draft's; with one, kSameLanguage still
    // lets a request to translate through.
    const std::string request =
        instructed ? "Pakeisk jį pagal mano nurodymą: " + std::string(instruction) +
                         std::string(kSameLanguage)
                   : "Patobulink jį: kad skambėtų aiškiai, natūraliai ir be klaidų. Rašyk TA "
                     "PAČIA KALBA, kuria parašytas juodraštis – neversk.";
    return "Jau parašiau atsakymo juodraštį:\n<juodrastis>\n" + std::string(*draft) +
           "\n</juodrastis>\n\n" + request + "\n" + kThirteenSpaces + std::string(kKeepMarks) +
           "Išlaikyk mano mintis, faktus, skaičius ir pažadus – nieko svarbaus neišmesk ir "
           "nepridėk naujų faktų." +
           kFourteenSpaces + "Grąžink visą pataisytą atsakymo tekstą.";
}

std::string compose_user(std::optional<std::string_view> draft, std::string_view instruction,
                         std::string_view to) {
    if (!draft)
        return "Gavėjas: " + std::string(to) + "\nKą parašyti: " + std::string(instruction);
    const std::string request =
        !text::trim(instruction).empty()
            ? "Pakeisk jį pagal nurodymą: " + std::string(instruction) + std::string(kSameLanguage)
            : "Patobulink jį: aiškiai, natūraliai, be klaidų. Rašyk TA PAČIA KALBA, kuria "
              "parašytas juodraštis – neversk.";
    // The <juodrastis> tags mark where the draft starts and ends; without_draft_tags takes them
    // out again if the model repeats them.
    return "Gavėjas: " + std::string(to) + "\nJau parašiau laiško juodraštį:\n<juodrastis>\n" +
           std::string(*draft) + "\n</juodrastis>\n\n" + request + "\n" + kThirteenSpaces +
           std::string(kKeepMarks) +
           "Išlaikyk mano mintis, faktus ir skaičius – nieko svarbaus neišmesk ir nepridėk naujų "
           "faktų.";
}

std::string without_draft_tags(std::string text) {
    // After an erase the search goes on at the same index, where the following text has moved, so
    // two tags in a row are both found.
    for (std::string_view tag : {"<juodrastis>", "</juodrastis>"})
        for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at))
            text.erase(at, tag.size());
    return text;
}

} // namespace

Result<std::string> draft_reply(const FeatureEnv& env, const std::string& thread_id,
                                std::string_view tone, std::string_view instruction,
                                const std::optional<std::string>& current) {
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "draft"));
    BRINDLET_TRY_ASSIGN(auto messages,
                        db::thread_messages(*accounts::current_db(env.ctx), thread_id));
    // A reply needs a message to answer, so an empty thread fails here, before an AI call.
    if (messages.empty())
        return fail("Gija tuščia", ErrorKind::not_found);
    const std::string system =
        "Tu rašai el. laiško atsakymą vardu: " + name_or(config, "vartotojas") +
        std::string(kReplyRules) + std::string(tone_text(tone)) +
        std::string(kReplyRulesAfterTone) + auto_signature_instruction(config) +
        style_section(config);
    const std::string user =
        render_thread_for_ai(messages) + "\n\n" + reply_task(draft_of(current), instruction);
    BRINDLET_TRY_ASSIGN(auto reply, ai_complete(env.ai, config, system, user, 1200));
    // Trimming comes last because taking out the tags can leave line breaks at the ends.
    return std::string(text::trim(without_draft_tags(strip_markdown(reply))));
}

Result<records::AiText> compose_draft(const FeatureEnv& env, std::string_view instruction,
                                      std::string_view to,
                                      const std::optional<std::string>& current) {
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "compose"));
    const std::string system = "Tu rašai naują el. laišką vardu: " + name_or(config, "vartotojas") +
                               std::string(kComposeRules) + auto_signature_instruction(config) +
                               std::string(kComposeFormat) + style_section(config);
    BRINDLET_TRY_ASSIGN(auto reply,
                        ai_complete(env.ai, config, system,
                                    compose_user(draft_of(current), instruction, to), 1200));
    // Split into subject and body while the reply is still raw, then each part is cleaned by
    // itself; only the body loses draft tags.
    records::AiText parsed = parse_compose_reply(reply);
    return records::AiText{strip_markdown(parsed.subject),
                           strip_markdown(without_draft_tags(std::move(parsed.body)))};
}

} // namespace brindlet::ai
