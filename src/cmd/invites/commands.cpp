/*
 * Binds the calendar and invitation command names to handlers. A handler builds a fresh
 * CalendarEnv, reads its arguments by name from the Call, runs one command function and turns the
 * result into JSON text. A failure skips the JSON step and goes back as it is. The wrapping is
 * shared: with_env supplies the environment and written serializes the records, so a registration
 * holds little more than its argument names.
 */
#include "cmd/invites/commands.h"

#include "cmd/dispatch.h"
#include "cmd/invites/calendar_cmds.h"
#include "cmd/invites/calendar_env.h"
#include "cmd/invites/invite_cmds.h"
#include "cmd/invites/respond.h"
#include "cmd/invites/status.h"
#include "gmail/api_base.h"
#include "gmail/request.h"
#include "records/codec.h"
#include "secrets/secret_store.h"
#include "util/http.h"

#include <functional>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::invites {
namespace {

using Body = std::function<Result<std::string>(const CalendarEnv&, const Call&)>;

// A handler over a CalendarEnv of the call on the process secrets and the wall clock.
Handler with_env(Body body) {
    // The handler owns the body, while gmail, api and env live for one call only. The env holds
    // references to both clients, so a body must not keep it, or anything pointing into it, after
    // it returns.
    return [body = std::move(body)](const Call& call) -> Result<std::string> {
        // Built before api, which is constructed over it.
        const gmail::GmailApi gmail(gmail::gmail_api_base(), http::shared_client(), call.runtime());
        const calendar::CalendarApi api(gmail, calendar::calendar_events_url());
        const CalendarEnv env{accounts::unscoped(call.state()),
                              secrets::process_secrets(),
                              gmail,
                              api,
                              gmail::system_random(),
                              system_now_ms};
        return body(env, call);
    };
}

// For commands that answer with a record: a failure returns early, a value is written as JSON.
template <class T> Result<std::string> written(Result<T> value) {
    BRINDLET_TRY_ASSIGN(T out, std::move(value));
    return records::write(out);
}

} // namespace

// Argument names such as "messageId" are part of the contract with the caller; a rename here must
// be made there too.
void register_invite_commands() {
    register_handler(
        "cal_events", with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
            BRINDLET_TRY_ASSIGN(auto events, cal_events(env, call.i64("from"), call.i64("to"),
                                                        call.boolean("refresh")));
            return json_text(events);
        }));
    register_handler("create_calendar_event",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         BRINDLET_TRY_ASSIGN(
                             auto link,
                             create_calendar_event(env, call.record<records::NewEvent>("input")));
                         // An event without a link answers with an empty JSON string, not with
                         // null.
                         return json_string(link);
                     }));
    register_handler("cal_save",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         // The id is optional here because its absence means a new event; the
                         // other single-event commands require one.
                         return written(cal_save(env, call.opt_str("id"),
                                                 call.record<records::NewEvent>("input")));
                     }));
    register_handler("cal_rsvp",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         return written(cal_rsvp(env, call.str("id"), call.str("response")));
                     }));
    register_handler("cal_delete",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         // A Status has no value to write, so success answers null.
                         return null_or(cal_delete(env, call.str("id"), call.boolean("notify")));
                     }));
    register_handler("cal_set_color",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         return written(cal_set_color(env, call.str("id"), call.str("color"),
                                                      call.str("category")));
                     }));
    register_handler("invite_for",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         BRINDLET_TRY_ASSIGN(auto view, invite_for(env, call.str("messageId")));
                         // No view is a normal answer, sent as null: the message has no card to
                         // show, which differs from a failure to load it.
                         return view ? records::write(*view) : json_null();
                     }));
    register_handler("add_invite_to_calendar",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         return written(add_invite_to_calendar(env, call.str("messageId")));
                     }));
    register_handler("respond_invite",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         return written(respond_invite(env, call.runtime(), call.str("messageId"),
                                                       call.str("response")));
                     }));
    register_handler("calendar_status",
                     with_env([](const CalendarEnv& env, const Call& call) -> Result<std::string> {
                         // calendar_status returns a plain value, not a Result, so it is written
                         // directly and has no failure to pass on.
                         return records::write(calendar_status(env, call.opt_str("account")));
                     }));
}

} // namespace brindlet::cmd::invites
