/*
 * Registers the handlers behind the application's commands. One call runs the registration
 * function of each command group and then adds three small handlers of its own, for the log and
 * for mailto. Each of those takes a Call and returns JSON text or a failure, and captures nothing,
 * so it can outlive this function.
 */
#include "cmd/mail/commands.h"

#include "app/applog.h"
#include "app/run.h"
#include "cmd/accounts/accounts.h"
#include "cmd/ai_cmd/ai_commands.h"
#include "cmd/command_inputs.h"
#include "cmd/contacts/contacts.h"
#include "cmd/dispatch.h"
#include "cmd/invites/commands.h"
#include "cmd/projects/projects.h"
#include "cmd/rules/rules.h"
#include "cmd/schedule/commands.h"
#include "cmd/sender/sender.h"
#include "cmd/store_commands.h"
#include "cmd/system.h"
#include "cmd/updates/release.h"
#include "log/log.h"
#include "mailto/mailto.h"

namespace brindlet::app {

void register_app_commands() {
    cmd::register_command_inputs();
    cmd::register_store_commands();
    cmd::register_system_commands();
    cmd::mail::register_mail_commands();
    cmd::register_contacts_commands();
    cmd::register_sender_commands();
    cmd::schedule::register_compose_commands();
    cmd::register_update_commands();
    cmd::accounts_cmd::register_account_commands();
    cmd::register_ai_commands();
    cmd::projects::register_project_commands();
    cmd::rules::register_rules_commands();
    cmd::invites::register_invite_commands();
    // Puts a line from the caller into the program's log. There is nothing to report back, so the
    // answer is JSON null.
    cmd::register_handler("log_client", [](const cmd::Call& call) -> Result<std::string> {
        applog::log_client(call.str("level"), call.str("msg"));
        return cmd::json_null();
    });
    // A failed export is passed on as the command's failure; otherwise the answer is the copy's
    // path as a JSON string.
    cmd::register_handler("log_export", [](const cmd::Call&) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto path, applog::log_export());
        return cmd::json_string(path);
    });
    cmd::register_handler("take_mailto", [](const cmd::Call&) -> Result<std::string> {
        return cmd::json_text(nlohmann::json(mailto::take_mailto()));
    });
}

} // namespace brindlet::app
