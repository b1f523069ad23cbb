/*
 * Learns how the user writes. The configuration is read first, so a failure there ends the work
 * before any mail is fetched. Sent mail is then refreshed, cut into samples and sent as one AI
 * request. The setting is written last, so the stored guide changes only after a reply that is not
 * blank.
 */
#include "ai/style.h"

#include "ai/text.h"
#include "db/lookups.h"
#include "util/text.h"

namespace brindlet::ai {

Result<std::string> learn_style(const FeatureEnv& env, const SentRefresh& refresh_sent) {
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "style"));
    if (refresh_sent)
        refresh_sent();
    BRINDLET_TRY_ASSIGN(auto sent,
                        db::folder_messages_since(*accounts::current_db(env.ctx), "sent", 0, 40));
    // Up to 40 messages are read for at most 25 samples, which leaves room for those style_samples
    // skips because their own text is too short.
    const auto samples = style_samples(sent, 25);
    if (samples.size() < 3)
        return fail("Per mažai išsiųstų laiškų stiliui išmokti (reikia bent 3)");
    const std::string system =
        "Išanalizuok šiuos mano išsiųstus el. laiškus ir aprašyk mano rašymo stilių taip, kad "
        "kitas asistentas galėtų rašyti kaip aš. Iki 150 žodžių, punktais, " +
        config.summary_language +
        " kalba: kalba(-os), kreipinys, pasisveikinimas ir atsisveikinimas, tipinis ilgis, tonas "
        "(formalumas, „Jūs“/„tu“), būdingos frazės, emoji ar šauktukų naudojimas. Neminėk "
        "konkrečių žmonių, sumų ar slaptos informacijos.";
    std::string user;
    for (const auto& sample : samples)
        user += (user.empty() ? "" : "\n") + sample;
    BRINDLET_TRY_ASSIGN(auto reply, ai_complete(env.ai, config, system, user, 600));
    // A blank guide would replace the user's own: refuse it instead.
    if (text::trim(reply).empty())
        return fail("AI grąžino tuščią atsakymą");
    BRINDLET_TRY(accounts::set_setting(env.ctx, "style_guide", reply));
    return reply;
}

} // namespace brindlet::ai
