/*
 * Summarizes a mail thread through the AI and keeps the reply in the database. A stored summary is
 * looked up by thread and by the id of the last visible message, so the thread has to be read and
 * filtered before the cache can answer. A call that gets past the cache goes on to the
 * configuration, the AI request and the save, in that order.
 */
#include "ai/summary.h"

#include "ai/render.h"
#include "ai/text.h"
#include "db/messages.h"
#include "db/scheduled.h"
#include "util/text.h"

namespace brindlet::ai {
namespace {

// Starts with a full stop because the prompt appends it straight after the language name.
constexpr std::string_view kFormat =
    ".\nFormatas:\n- 1–2 sakiniai: apie ką gija ir kokia dabartinė būsena.\n- „Reikia iš tavęs:“ "
    "ir punktų sąrašas su konkrečiais veiksmais, terminais, sumomis (jei yra). Jei nieko nereikia "
    "– parašyk „Veiksmų nereikia.“\n- Jei gijoje buvo prisegtų failų (eilutė „Priedai:“), "
    "paminėk svarbiausius pavadinimais – kas ir kokį failą atsiuntė.\nBūk glaustas, nekartok "
    "viso teksto.";

} // namespace

Result<std::optional<std::string>> summarize_thread(const FeatureEnv& env,
                                                    const std::string& thread_id, bool force,
                                                    bool cached_only) {
    const db::DbHandle db = accounts::current_db(env.ctx);
    BRINDLET_TRY_ASSIGN(auto all, db::thread_messages(*db, thread_id));
    const auto visible = visible_thread_messages(std::move(all));
    if (visible.empty())
        return std::optional<std::string>();
    // Taken after drafts and trash are filtered out: a new draft leaves the key alone, while
    // trashing the last visible message changes it.
    const std::string last_id = visible.back().id;
    if (!force)
        if (auto cached = db::cached_thread_summary(*db, thread_id, last_id))
            return cached;
    if (cached_only)
        return std::optional<std::string>();
    // Read only now, so that a cached summary can be served without any AI configuration.
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(env.ctx, env.secrets, "thread_summary"));
    const std::string system =
        "Tu esi el. pašto asistentas, padedantis " + name_or(config, "vartotojui") +
        ". Apibendrink laiškų giją kalba: " + config.summary_language + std::string(kFormat);
    BRINDLET_TRY_ASSIGN(auto reply,
                        ai_complete(env.ai, config, system, render_thread_for_ai(visible), 600));
    // A blank summary would be served as valid until the next message: refuse it instead.
    if (text::trim(reply).empty())
        return fail("AI grąžino tuščią atsakymą");
    BRINDLET_TRY(db::save_thread_summary(*db, thread_id, last_id, reply));
    return std::optional<std::string>(std::move(reply));
}

} // namespace brindlet::ai
