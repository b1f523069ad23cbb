/*
 * Binds the settings, preference and storage commands to the dispatcher: a handler takes its
 * arguments from the Call, passes them with the app state to the function declared in the header,
 * and turns the outcome into reply text. The two settings handlers hold `secrets` by reference, so
 * the store must outlive the registered handlers.
 */
#include "cmd/store_commands.h"

#include "cmd/dispatch.h"
#include "platform/linux/restarter.h"
#include "records/codec.h"

#include <chrono>

namespace brindlet::cmd {

namespace {

std::int64_t now_ms() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // A system clock set before 1970 gives a negative count; it becomes 0, so ai_usage is not
    // handed a negative time.
    return ms < 0 ? 0 : ms;
}

} // namespace

void register_store_commands(secrets::SecretStore& secrets) {
    using accounts::unscoped;
    register_record_reader("SettingsInput", [](const nlohmann::json& value) -> Result<std::any> {
        BRINDLET_TRY_ASSIGN(auto input, records::read_value<records::SettingsInput>(value));
        return std::any(std::move(input));
    });
    register_handler("get_settings", [&secrets](const Call& call) -> Result<std::string> {
        return records::write(get_settings(unscoped(call.state()), secrets));
    });
    register_handler("save_settings", [&secrets](const Call& call) {
        return null_or(save_settings(unscoped(call.state()), secrets,
                                     call.record<records::SettingsInput>("input")));
    });
    register_handler("set_ui_lang", [](const Call& call) {
        return null_or(set_ui_lang(unscoped(call.state()), call.str("lang")));
    });
    register_handler("save_prefs", [](const Call& call) {
        return null_or(save_prefs(unscoped(call.state()), call.any("prefs")));
    });
    register_handler("get_prefs", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(nlohmann::json prefs, get_prefs(unscoped(call.state())));
        return json_text(prefs);
    });
    register_handler("storage_info", [](const Call& call) -> Result<std::string> {
        auto program = platform::linux_desktop::executable_path();
        // Unlike the handlers around it, this one passes the whole state and the runtime. A failed
        // executable lookup becomes nullopt, which costs the program's size but not the whole
        // reply.
        BRINDLET_TRY_ASSIGN(auto info,
                            storage_info(call.state(), call.runtime(),
                                         program ? std::optional(*program) : std::nullopt));
        return records::write(info);
    });
    register_handler("clear_cache",
                     [](const Call& call) { return null_or(clear_cache(unscoped(call.state()))); });
    register_handler("ai_usage", [](const Call& call) {
        // The report already is JSON text, so it is returned as it stands; quoting it again would
        // turn it into one string.
        return ai_usage(unscoped(call.state()), call.i64("days"), now_ms());
    });
}

} // namespace brindlet::cmd
