/*
 * Pins the exact JSON text written for result records, which are not read back here. Each Golden
 * row pairs the output of write with the full expected string, so a renamed, moved, added or
 * dropped key fails. The last test fills in the invite built by the helper and checks fragments of
 * its output.
 */
#include "records/results.h"

#include <gtest/gtest.h>

namespace brindlet::records {
namespace {

InviteView invite_without_attendees() {
    InviteView v;
    // Values are assigned by position, so a reordered field would shift them. The last one, the
    // calendar text, is there to prove that write leaves it out. Attendees, recurring and
    // error_kind keep their defaults.
    v.invite = {"m1", "u1", "REQUEST", "Susitikimas",    "Vilnius", "Ona",
                1,    2,    true,      "accepted",       "g1",      true,
                "",   3,    false,     "BEGIN:VCALENDAR"};
    v.description = "Darbotvarkė";
    v.calendar_email = "ona@example.lt";
    return v;
}

struct Golden {
    // Names the row in the failure trace, since the two strings alone do not say which case it is.
    const char* what;
    std::string written;
    std::string expected;
};

TEST(Results, EveryKeyIsWrittenInItsOrder) {
    // Empty values keep their keys: a missing version is null, and no new mail is an empty list.
    // An absent UnsubMethod as a whole is written as null. The invite's own fields stand at the
    // top level next to the description, with no invite key around them. 18446744073709551615, the
    // largest unsigned 64-bit number, must appear with all its digits.
    const std::vector<Golden> goldens{
        {"a single mailbox is still listed",
         write(
             StorageInfo{4096, 18446744073709551615u, {{"ona@example.lt", "Ona", 0, 12}}, "file"}),
         R"({"app_bytes":4096,"data_bytes":18446744073709551615,)"
         R"("accounts":[{"email":"ona@example.lt","name":"Ona","bytes":0,"messages":12}],)"
         R"("secrets":"file"})"},
        {"no newer version keeps the key", write(UpdateInfo{"1.2.0", std::nullopt, "", "", false}),
         R"({"current":"1.2.0","available":null,"notes":"","source_dir":"","source_found":false})"},
        {"a newer version", write(UpdateInfo{"1.2.0", "1.3.0", "Pataisos", "/src", true}),
         R"({"current":"1.2.0","available":"1.3.0","notes":"Pataisos","source_dir":"/src",)"
         R"("source_found":true})"},
        {"an AI draft", write(AiText{"Dėl susitikimo", "Sveiki,\nrytoj tinka."}),
         R"({"subject":"Dėl susitikimo","body":"Sveiki,\nrytoj tinka."})"},
        {"no new mail", write(SyncResult{0, {}, false}),
         R"({"changed":0,"new_mail":[],"full":false})"},
        {"new mail", write(SyncResult{3, {{"m1", "t1", "Ona <ona@example.lt>", "Labas"}}, true}),
         R"({"changed":3,"new_mail":[{"id":"m1","thread_id":"t1","from":"Ona <ona@example.lt>",)"
         R"("subject":"Labas"}],"full":true})"},
        {"guessed servers",
         write(ImapGuess{"mail.example.lt", 993, "mail.example.lt", 65535, false}),
         R"({"imap_host":"mail.example.lt","imap_port":993,"smtp_host":"mail.example.lt",)"
         R"("smtp_port":65535,"known":false})"},
        {"only a one-click request", write(UnsubMethod{std::nullopt, std::nullopt, true}),
         R"({"web":null,"mailto":null,"one_click":true})"},
        {"web and mail", write(UnsubMethod{"https://example.lt/u", "mailto:u@example.lt", false}),
         R"({"web":"https://example.lt/u","mailto":"mailto:u@example.lt","one_click":false})"},
        {"no way to unsubscribe", write(std::optional<UnsubMethod>{}), "null"},
        {"no attendees, and the calendar text stays out", write(invite_without_attendees()),
         R"({"message_id":"m1","uid":"u1","method":"REQUEST","summary":"Susitikimas",)"
         R"("location":"Vilnius","organizer":"Ona","start_ms":1,"end_ms":2,"all_day":true,)"
         R"("status":"accepted","gcal_id":"g1","imported":true,"error":"","internal_date":3,)"
         R"("reminded":false,"description":"Darbotvarkė","attendees":[],"recurring":false,)"
         R"("calendar_email":"ona@example.lt","error_kind":""})"},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.what);
        EXPECT_EQ(g.written, g.expected);
    }
}

TEST(Results, InviteAttendeesKeepTheirOrder) {
    InviteView v = invite_without_attendees();
    // A case-insensitive sort would put ana first.
    v.attendees = {"Jonas <j@example.lt>", "ana@example.lt"};
    v.recurring = true;
    v.invite.error = "Nėra teisių";
    v.error_kind = "permission";
    const std::string out = write(v);
    EXPECT_NE(out.find(R"("error":"Nėra teisių","internal_date":3)"), std::string::npos) << out;
    // The closing brace in this fragment also pins error_kind as the last key.
    EXPECT_NE(out.find(R"("attendees":["Jonas <j@example.lt>","ana@example.lt"],"recurring":true,)"
                       R"("calendar_email":"ona@example.lt","error_kind":"permission"})"),
              std::string::npos)
        << out;
}

} // namespace
} // namespace brindlet::records
