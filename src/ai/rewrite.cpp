/*
 * Rewrites part of an email, corrects grammar and translates a stored message, each through a
 * single ai_complete call. Each function first settles what text to work on, then loads the
 * settings under its own feature name, builds the prompt and cleans the reply. Blank input to the
 * first two returns before settings or model are touched. Rewriting and grammar wrap the text in
 * tags that the model may echo, so their replies pass through unwrapped; translation sends bare
 * text and only trims.
 */
#include "ai/rewrite.h"

#include "db/messages.h"
#include "gmail/html.h"
#include "util/quote.h"
#include "util/text.h"

namespace brindlet::ai {
namespace {

// The tag names here must match those rewrite_part puts around the text and hands to unwrapped.
// The demand for the new text alone matters because the reply is returned with little more than
// its tags removed.
constexpr std::string_view kRewriteSystem =
    "You edit one part of an email. Rewrite ONLY the text inside <dalis> according to the "
    "task.\nLANGUAGE: keep the language of <dalis> exactly (if <dalis> is very short, use the "
    "language of the surrounding email in <laiskas>). NEVER translate, even if the task or this "
    "instruction is written in another language – unless the task explicitly asks for a "
    "translation.\nDo not change facts, numbers, dates, names, links, email addresses or „[📷 "
    "…]“ markers; do not add greetings or signatures that were not there. The full email "
    "(<laiskas>) is context only – do not repeat it.\nReply ONLY with the new text of the part "
    "– no explanations, quotes or tags.";
constexpr std::string_view kGrammarSystem =
    "Tu esi kalbos redaktorius. Ištaisyk tekste rašybos, gramatikos, skyrybos ir lietuviškų "
    "raidžių (ą, č, ę, ė, į, š, ų, ū, ž) klaidas. Nekeisk prasmės, tono, stiliaus, žodžių "
    "tvarkos, formatavimo, eilučių lūžių, kreipinių, vardų, nuorodų, el. pašto adresų ir žymių "
    "„[📷 …]“. Neperrašinėk sakinių, jei jie taisyklingi. Tekstas gali būti bet kuria kalba – "
    "taisyk ta kalba. Atsakyk TIK pataisytu tekstu, be jokių paaiškinimų, kabučių ar įžangų.";
// Starts with a full stop because it finishes the sentence that translate_message begins with the
// target language.
constexpr std::string_view kTranslateTail =
    ". Keep the meaning, tone, paragraphs and line breaks; keep names, numbers, dates, links and "
    "email addresses as they are. Reply ONLY with the translation – no notes, no quotes, no "
    "tags.";
constexpr std::string_view kImprove =
    "Improve it: clearer, smoother and correct, keeping the meaning.";

// The instruction counts only for "custom". A custom action with a blank instruction, like an
// unknown action, falls back to the general improvement task.
std::string task_text(std::string_view action, std::string_view instruction) {
    if (action == "fix")
        return "Fix spelling, grammar and punctuation mistakes only; change nothing else.";
    if (action == "shorter")
        return "Make it shorter – say the same thing more concisely.";
    if (action == "longer")
        return "Expand it slightly – a bit more detail, without adding new facts.";
    if (action == "formal")
        return "Make it more formal and polite.";
    if (action == "friendly")
        return "Make it friendlier and warmer.";
    if (action == "custom" && !text::trim(instruction).empty())
        return std::string(text::trim(instruction));
    return std::string(kImprove);
}

// Trimmed, one wrapping tag pair taken off, then line feeds off both ends.
std::string unwrapped(std::string_view reply, std::string_view open, std::string_view close) {
    std::string_view inner = text::trim(reply);
    // The tags are tested separately, so a reply with only one of them loses that one. Tags in the
    // middle of the text stay.
    if (inner.starts_with(open))
        inner.remove_prefix(open.size());
    if (inner.ends_with(close))
        inner.remove_suffix(close.size());
    // Only line feeds go at this point, so indentation inside the tags survives: "<dalis>\n
    // Labas\n</dalis>" gives "  Labas".
    while (inner.starts_with('\n'))
        inner.remove_prefix(1);
    while (inner.ends_with('\n'))
        inner.remove_suffix(1);
    return std::string(inner);
}

} // namespace

// The part is sent whole, while the surrounding email is context and limited to its first 4000
// characters, so a part further down may lie outside the context shown.
Result<std::string> rewrite_part(const FeatureEnv& env, std::string_view part,
                                 std::string_view action, std::string_view instruction,
                                 std::string_view full) {
    if (text::trim(part).empty())
        return std::string(part);
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "rewrite_part"));
    const std::string user = "Task: " + task_text(action, instruction) + "\n\n<laiskas>\n" +
                             std::string(text::first_chars(full, 4000)) +
                             "\n</laiskas>\n\n<dalis>\n" + std::string(part) + "\n</dalis>";
    // The limit of 1500 is scaled by chat_body for OpenAI, where it becomes 6000.
    BRINDLET_TRY_ASSIGN(auto reply, ai_complete(env.ai, config, kRewriteSystem, user, 1500));
    return unwrapped(reply, "<dalis>", "</dalis>");
}

// The text goes to the model uncut, and the reply limit of 2500 is larger than for a rewrite
// because a whole text has to come back.
Result<std::string> check_grammar(const FeatureEnv& env, std::string_view text_in) {
    if (text::trim(text_in).empty())
        return std::string(text_in);
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "grammar"));
    BRINDLET_TRY_ASSIGN(auto reply,
                        ai_complete(env.ai, config, kGrammarSystem,
                                    "<tekstas>\n" + std::string(text_in) + "\n</tekstas>", 2500));
    return unwrapped(reply, "<tekstas>", "</tekstas>");
}

Result<std::string> translate_message(const FeatureEnv& env, const std::string& message_id,
                                      std::string_view target) {
    BRINDLET_TRY_ASSIGN(auto message, db::get_message(*accounts::current_db(env.ctx), message_id));
    // A failed database read has already returned above; this is a read that worked but found no
    // message with that id.
    if (!message)
        return fail("Laiškas nerastas", ErrorKind::not_found);
    // The plain body is preferred, and the HTML is converted only when the plain one is blank.
    const std::string source = text::trim(message->body_text).empty()
                                   ? gmail::html_to_plain(message->body_html)
                                   : message->body_text;
    // Quoted history is removed before the cut to 8000 characters below, so earlier mail does not
    // use up the space for the message itself.
    const std::string own = text::strip_quoted_history(source);
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "translate"));
    const std::string system = "Translate the email the user gives into " + std::string(target) +
                               std::string(kTranslateTail);
    BRINDLET_TRY_ASSIGN(auto reply,
                        ai_complete(env.ai, config, system, text::first_chars(own, 8000), 4000));
    return std::string(text::trim(reply));
}

} // namespace brindlet::ai
