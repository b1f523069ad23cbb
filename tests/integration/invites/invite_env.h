// A store with the Gmail account "main" (me@example.lt), its calendar token cached, and the
// Gmail and Calendar clients pointed at an in-process fake cloud.
#pragma once

#include "calendar/client.h"
#include "cmd/invites/calendar_env.h"
#include "db/messages.h"
#include "fake_cloud/calendar.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/gmail.h"
#include "gmail/request.h"
#include "state/app_state.h"
#include "unit/store/store_env.h"
#include "util/base64.h"
#include "util/http.h"
#include "util/runtime.h"

#include <cstring>
#include <limits>

namespace brindlet::cmd::invites {

// 2024-07-01T00:00:00Z
inline constexpr std::int64_t kNow = 1719792000000;

class InviteEnv : public testing::StoreEnv {
protected:
    InviteEnv() {
        set_main("account_email", "me@example.lt");
        // An expiry at the largest int64 keeps the token from counting as expired, so no sign-in
        // request reaches the cloud and tests can count its requests exactly.
        state->token_cache["google_refresh_token"] = {"test-token",
                                                      std::numeric_limits<std::int64_t>::max()};
        state->mailbox.google_token = [](const std::string&) -> Result<std::string> {
            return std::string("test-token");
        };
    }

    CalendarEnv env() {
        // The clock is a lambda that reads now when it is called, so a test may move the time
        // after env() was built. It captures the fixture, so the struct must not outlive it.
        return CalendarEnv{ctx(), *secret_store, gmail, api, random, [this] {
                               return now;
                           }};
    }
    void script(const std::string& route, int times, fake::Reply reply) {
        cloud.script(fake::calendar_route(route), times, std::move(reply));
    }
    std::vector<fake::RecordedRequest> calls(const std::string& route) const {
        return cloud.requests_of(fake::calendar_route(route));
    }
    // Requests that change the calendar.
    std::size_t calendar_changes() const {
        // Every method but GET counts, so looking an event up is not a change, while an import, a
        // PATCH and a DELETE are.
        std::size_t n = 0;
        for (const auto& r : cloud.requests())
            if (r.target.find("/calendar/") != std::string::npos && r.method != "GET")
                ++n;
        return n;
    }
    // A received message carrying the text as an inline calendar part, in the main database
    // unless another is given.
    void add_invite_message(const std::string& id, const std::string& ics, std::int64_t date,
                            const std::string& from = "Boss <boss@x.lt>", db::Db* db = nullptr) {
        // The date decides which copy of a meeting is the newer one, so tests choose it relative
        // to kNow. The attachment id holds the whole text, so loading needs no download.
        records::MessageView m;
        m.id = id;
        m.thread_id = "t-" + id;
        m.from_addr = from;
        m.to_addr = "me@example.lt";
        m.internal_date = date;
        m.labels = "INBOX";
        m.attachments.push_back(
            {"data:" + base64::encode(ics), "invite.ics", "text/calendar", 10, std::nullopt});
        ASSERT_TRUE(db::upsert_message(db ? *db : *state->main_db, m).ok());
    }
    void add_sent_to(const std::string& to) {
        // One mail in SENT makes the address somebody the user wrote to, which automatic addition
        // to the calendar asks of an organizer.
        records::MessageView m;
        m.id = "sent-" + to;
        m.thread_id = m.id;
        m.from_addr = "me@example.lt";
        m.to_addr = to;
        m.labels = "SENT";
        m.internal_date = kNow - 86'400'000;
        ASSERT_TRUE(db::upsert_message(*state->main_db, m).ok());
    }

    // The order of these members matters: they are built top to bottom, gmail and api use the
    // cloud, the client and the runtime in their initialisers, and runtime uses the clock.
    fake::FakeCloud cloud;
    ManualClock clock;
    Runtime runtime{RuntimeOptions{2, 16, &clock}};
    http::Client client;
    gmail::GmailApi gmail{cloud.gmail_base(), client, runtime};
    calendar::CalendarApi api{gmail, cloud.calendar_base()};
    // Fills the buffer with 1 on the first draw, 2 on the second and so on: repeatable, yet
    // different from draw to draw.
    gmail::RandomFill random = [this](void* buffer, std::size_t size) {
        std::memset(buffer, ++draws, size);
    };
    int draws = 0;
    std::int64_t now = kNow;
};

// An invitation of the meeting `uid`, 2024-07-10 10:00-11:00 UTC unless times are given.
inline std::string ics(const std::string& uid, const std::string& method = "REQUEST",
                       const std::string& organizer = "boss@x.lt",
                       const std::string& partstat = "NEEDS-ACTION",
                       const std::string& times = "DTSTART:20240710T100000Z\r\n"
                                                  "DTEND:20240710T110000Z\r\n",
                       const std::string& extra = "") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:" + method + "\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\n" + times + "SUMMARY:Planavimas\r\n" + "ORGANIZER;CN=Boss:mailto:" + organizer +
           "\r\nATTENDEE;PARTSTAT=" + partstat + ":mailto:me@example.lt\r\n" + extra +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

} // namespace brindlet::cmd::invites
