/*
 * Talks to the Google Calendar events endpoint: reads an event, finds one by its iCalendar UID,
 * imports an invitation and records the user's answer to it. Each operation goes through
 * calendar_request, which sends over the Gmail transport with the caller's token and turns a
 * status outside 2xx into an error. An answer is written onto an event the caller already holds,
 * so a lookup or an import comes before it.
 */
#include "calendar/client.h"

#include "calendar/events.h"
#include "util/test_env.h"
#include "util/url.h"

#include <fmt/format.h>

namespace brindlet::calendar {

using nlohmann::json;

std::string calendar_events_url() {
    return test_env::remote_base(kCalendarEventsUrl);
}

std::string url_path_encode(std::string_view text) {
    return url::form_encode(text);
}

// The message comes from error.message when the reply has that shape, else it is "nežinoma". The
// two marker texts at the front let a caller tell a disabled API and a missing permission from
// other failures.
Error calendar_error(long status, const json& reply) {
    const json* error = reply.is_object() && reply.contains("error") ? &reply["error"] : nullptr;
    const std::string message =
        error && error->is_object() && error->contains("message") && (*error)["message"].is_string()
            ? (*error)["message"].get<std::string>()
            : std::string("nežinoma");
    // The whole reply is searched as text, so a reason code is found however deeply it is nested.
    const std::string text = reply.dump();
    const auto has = [](std::string_view in, std::string_view what) {
        return in.find(what) != std::string_view::npos;
    };
    // Checked before the permission case, so a 403 that matches both is reported as a disabled
    // API.
    if (status == 403 && (has(text, "SERVICE_DISABLED") || has(message, "has not been used") ||
                          has(message, "is disabled")))
        return Error{fmt::format("{} Google Cloud projekte neįjungtas Google Calendar API. {}",
                                 kApiMarker, message),
                     ErrorKind::status, status};
    // The search is case-sensitive: the lower-case word matches a reason such as
    // "insufficientPermissions", the capital form the newer code. Only this case gets the auth
    // kind; any other 403 falls through to the general error.
    if (status == 403 &&
        (has(text, "insufficient") || has(text, "ACCESS_TOKEN_SCOPE_INSUFFICIENT")))
        return Error{
            fmt::format("{} Reikia leisti programai naudoti Google Calendar", kPermissionMarker),
            ErrorKind::auth, status};
    // 404 has its own kind, so a caller can tell a missing event from a failed request.
    return Error{fmt::format("Google Calendar klaida ({}): {}", status, message),
                 status == 404 ? ErrorKind::not_found : ErrorKind::status, status};
}

CalendarApi::CalendarApi(const gmail::GmailApi& gmail, std::string events_url)
    : gmail_(gmail), events_url_(std::move(events_url)) {}

// A transport failure returns at once with its own error; only a reply that did arrive is judged
// by its status.
Result<json> CalendarApi::calendar_request(std::string_view token, std::string_view method,
                                           const std::string& url,
                                           const std::optional<json>& body) const {
    BRINDLET_TRY_ASSIGN(gmail::GmailReply reply, gmail_.gmail_send(token, method, url, body));
    if (reply.status >= 200 && reply.status <= 299)
        return std::move(reply.json);
    return calendar_error(reply.status, reply.json);
}

Result<json> CalendarApi::get_calendar_event(std::string_view token, std::string_view id) const {
    return calendar_request(token, "GET", fmt::format("{}/{}", events_url_, url_path_encode(id)));
}

// An empty optional means that the lookup worked and found no live event; an error means that the
// lookup itself failed.
Result<std::optional<json>> CalendarApi::find_event_by_uid(std::string_view token,
                                                           std::string_view uid) const {
    BRINDLET_TRY_ASSIGN(json reply,
                        calendar_request(token, "GET",
                                         fmt::format("{}?iCalUID={}&showDeleted=false&maxResults=5",
                                                     events_url_, url_path_encode(uid))));
    if (!reply.is_object() || !reply.contains("items") || !reply["items"].is_array())
        return std::optional<json>();
    // Up to five matches are requested because a cancelled one may come before the live one. An
    // item without a status counts as live.
    for (const json& item : reply["items"]) {
        const bool cancelled = item.is_object() && item.contains("status") &&
                               item["status"].is_string() && item["status"] == "cancelled";
        if (!cancelled)
            return std::optional<json>(item);
    }
    return std::optional<json>();
}

// The invitation keeps its own UID, which is what find_event_by_uid searches for later. The list
// of own addresses goes into building the attendees, and the reminders are passed on unchanged.
Result<std::string> CalendarApi::import_invite_event(std::string_view token,
                                                     const ParsedInvite& invite,
                                                     const std::vector<std::string>& mine,
                                                     const json& reminders) const {
    // Both event times are formatted with this flag, so it has to be known before the body is
    // built.
    const bool recurring = !invite.recurrence.empty();
    json body{{"iCalUID", invite.uid},
              {"summary", invite.summary},
              {"description", invite.description},
              {"location", invite.location},
              {"start", format_event_time(invite.start, recurring)},
              {"end", format_event_time(invite.end, recurring)},
              {"sequence", invite.sequence},
              {"reminders", reminders},
              {"attendees", attendee_status_json(invite.attendees, mine)}};
    // The organizer and the recurrence are added only when the invitation has them, so no empty
    // members are sent.
    if (!invite.organizer_email.empty())
        body["organizer"] = {{"email", invite.organizer_email},
                             {"displayName", invite.organizer_name}};
    if (recurring)
        body["recurrence"] = invite.recurrence;
    BRINDLET_TRY_ASSIGN(json reply, calendar_request(token, "POST", events_url_ + "/import", body));
    // A success status without an id still counts as a failure, since the caller is promised the
    // id of the stored event.
    if (reply.is_object() && reply.contains("id") && reply["id"].is_string())
        return reply["id"].get<std::string>();
    return fail("Google Calendar negrąžino įvykio ID");
}

// Answers false, with no request sent, when none of the attendees is the user; true means that the
// patch was accepted. The caller's event is not changed, as the work is done on a copy of its
// attendee list.
Result<bool> CalendarApi::set_event_response(std::string_view token, const json& event,
                                             std::string_view response,
                                             const std::vector<std::string>& mine,
                                             bool notify) const {
    if (!event.is_object() || !event.contains("id") || !event["id"].is_string())
        return fail("Nėra įvykio ID");
    json attendees = event.contains("attendees") && event["attendees"].is_array()
                         ? event["attendees"]
                         : json::array();
    bool found = false;
    for (json& attendee : attendees) {
        if (!attendee.is_object())
            continue;
        const bool self = attendee.contains("self") && attendee["self"] == true;
        const std::string email = attendee.contains("email") && attendee["email"].is_string()
                                      ? attendee["email"].get<std::string>()
                                      : std::string();
        // The self flag is enough even when the entry has no email. The loop goes on after a
        // match, so a user invited under two addresses gets the same answer on both.
        if (self || is_own_address(email, mine)) {
            attendee["responseStatus"] = response;
            found = true;
        }
    }
    if (!found)
        return false;
    // The full list is sent, not just the changed entry, because a patch replaces an array as a
    // whole and would otherwise drop the other attendees. The notify flag decides whether the
    // guests are told: "all" or "none".
    BRINDLET_TRY(calendar_request(token, "PATCH",
                                  fmt::format("{}/{}?sendUpdates={}", events_url_,
                                              url_path_encode(event["id"].get<std::string>()),
                                              notify ? "all" : "none"),
                                  json{{"attendees", attendees}}));
    return true;
}

} // namespace brindlet::calendar
