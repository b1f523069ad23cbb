/*
 * Covers what the SMTP sender does with text before or without a server: removing Bcc, reading
 * addresses, building the target URL, wording errors and writing header lines. The last tests call
 * smtp_send_and_file itself with input that is refused early, and use an account database made for
 * each test. The header test changes the time zone and locale of the whole process and puts them
 * back at its end.
 */
#include "imap_acc/smtp.h"
#include "support/test_folder.h"
#include "util/bounded_gather.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindlet::imap_acc {
namespace {

TEST(StripBcc, OnlyTheHeaderFieldAndItsContinuationLines) {
    struct Case {
        std::string name, message, expected;
    };
    // The field name matches in any case but has to be complete, so Bcc-Note and XBcc stay. Lines
    // that begin with a space or tab belong to the field above and share its fate. The first empty
    // line ends the header, and a Bcc line after it is body text. Both CRLF and bare line feeds
    // work.
    const std::vector<Case> cases = {
        {"plain", "From: a@x\r\nBcc: s@x\r\nTo: b@x\r\n\r\nBody\r\n",
         "From: a@x\r\nTo: b@x\r\n\r\nBody\r\n"},
        {"folded", "To: b@x\r\nBcc: s@x,\r\n t@x,\r\n\tu@x\r\nSubject: Hi\r\n\r\nBcc: kept\r\n",
         "To: b@x\r\nSubject: Hi\r\n\r\nBcc: kept\r\n"},
        {"last before the body", "To: b@x\r\nbcc: s@x\r\n\r\n Bcc: in body\r\n",
         "To: b@x\r\n\r\n Bcc: in body\r\n"},
        {"folded field before it stays", "Subject: a\r\n b\r\nBCC: s@x\r\n\r\nx",
         "Subject: a\r\n b\r\n\r\nx"},
        {"similar names stay", "Bcc-Note: 1\r\nXBcc: 2\r\n\r\n", "Bcc-Note: 1\r\nXBcc: 2\r\n\r\n"},
        {"bare line feeds", "Bcc: s@x\n t@x\nTo: b@x\n\nBcc: body\n", "To: b@x\n\nBcc: body\n"},
        {"no body", "To: b@x\r\nBcc: s@x", "To: b@x\r\n"},
        {"none", "To: b@x\r\n\r\nbody", "To: b@x\r\n\r\nbody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_bcc_header(c.message), c.expected);
    }
}

TEST(EnvelopeAddress, AngleBracketsAndTrimming) {
    EXPECT_EQ(envelope_address("Jonas Jonaitis <jonas@x.lt>"), "jonas@x.lt");
    EXPECT_EQ(envelope_address("  ona@x.lt \t"), "ona@x.lt");
    // Quotes are not interpreted: the text between the first "<" and the last ">" is taken and
    // trimmed, even if part of the display name comes along.
    EXPECT_EQ(envelope_address("\"A <b>\" < c@x.lt >"), "b>\" < c@x.lt");
    EXPECT_EQ(envelope_address("Jonas <jonas@x.lt"), "Jonas <jonas@x.lt");
    EXPECT_EQ(envelope_address("a> <b@x"), "a> <b@x");
}

TEST(SmtpTarget, PortTable) {
    struct Case {
        std::uint16_t port;
        std::string url;
        bool implicit_tls;
    };
    for (const Case& c : std::vector<Case>{{0, "smtps://smtp.x.lt:465/", true},
                                           {465, "smtps://smtp.x.lt:465/", true},
                                           {587, "smtp://smtp.x.lt:587/", false},
                                           {25, "smtp://smtp.x.lt:25/", false},
                                           {1025, "smtp://smtp.x.lt:1025/", false}}) {
        SCOPED_TRACE(c.port);
        auto target = smtp_target("  smtp.x.lt ", c.port);
        ASSERT_TRUE(target) << target.error();
        EXPECT_EQ(target->url, c.url);
        EXPECT_EQ(target->implicit_tls, c.implicit_tls);
        EXPECT_EQ(target->port, c.implicit_tls ? 465 : c.port);
    }
    // A slash in the host would turn the rest into a URL path, so it is refused with the SMTP
    // prefix.
    auto bad = smtp_target("smtp.x.lt/evil", 465);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("SMTP: ")) << bad.error();
}

// Base credentials that the tests then alter. microsoft is left unset, so a test that needs that
// login adds it.
ImapCredentials password_account() {
    ImapCredentials c;
    c.smtp_host = "127.0.0.1";
    c.smtp_port = 1; // never reached: every case here fails before the exchange
    c.username = "jonas";
    c.password = "secret";
    c.email = "jonas@x.lt";
    c.user_name = "Jonas";
    return c;
}

// The long advice needs both a Microsoft login and the tenant reply. With only one of them the
// general prefix is used, and in either case the server's own words are kept.
TEST(SmtpErrorText, TenantSwitchOffOnlyForMicrosoft) {
    const std::string reply = "Login denied (535 5.7.139 Authentication unsuccessful, "
                              "SmtpClientAuthentication is disabled for the Tenant.)";
    ImapCredentials ms = password_account();
    ms.microsoft = MicrosoftLogin{"client", "key"};
    EXPECT_EQ(smtp_error_text(ms, reply),
              "Organizacija išjungusi siuntimą per SMTP šiai dėžutei – administratorius turi "
              "įjungti „Authenticated SMTP“ (Microsoft 365 admin → naudotojas → Mail → Manage "
              "email apps). (" +
                  reply + ")");
    EXPECT_EQ(smtp_error_text(password_account(), reply), "SMTP klaida: " + reply);
    EXPECT_EQ(smtp_error_text(ms, "Login denied"), "SMTP klaida: Login denied");
}

TEST(SmtpHostFilesSent, LowerCasedWords) {
    EXPECT_TRUE(smtp_host_files_sent("SMTP.OUTLOOK.COM"));
    EXPECT_TRUE(smtp_host_files_sent("smtp.office365.com"));
    EXPECT_TRUE(smtp_host_files_sent("smtp.gmail.com"));
    EXPECT_FALSE(smtp_host_files_sent("smtp.example.com"));
}

// The Date line is the local time with English names whatever the user's locale.
TEST(OutgoingHeaderLines, LocalTimeEnglishNamesAndMessageId) {
    const char* old_tz = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved_tz = old_tz ? old_tz : "";
    setenv("TZ", "Europe/Vilnius", 1);
    // Makes the C library take up the new TZ before any local time is computed.
    tzset();
    // If this locale is not installed, setlocale changes nothing and the test still runs, but then
    // it says less about English names.
    std::setlocale(LC_ALL, "lt_LT.UTF-8");

    ImapCredentials c = password_account();
    c.user_name = "Žydrūnas";
    c.email = "z@a@pastas.lt";
    // 2003-07-01 07:52:37.123 UTC is 10:52:37 in Vilnius (summer time, +0300).
    const auto now =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1057045957123));
    // The identifier joins the milliseconds, the number in hexadecimal without leading zeros
    // (0x00ab12 gives ab12), and the domain after the last "@". A name outside ASCII becomes a
    // Base64 encoded word.
    const auto lines = outgoing_header_lines(c, now, 0x00ab12ULL);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "From: =?UTF-8?B?xb15ZHLFq25hcw==?= <z@a@pastas.lt>");
    EXPECT_EQ(lines[1], "Date: Tue, 1 Jul 2003 10:52:37 +0300");
    EXPECT_EQ(lines[2], "Message-ID: <1057045957123.ab12@pastas.lt>");

    // Without an "@" there is no domain, so localhost takes its place.
    c.email = "be-eto";
    EXPECT_TRUE(outgoing_header_lines(c, now, 1)[2].ends_with(".1@localhost>"));
    // Winter: +0200, and a day of month without a leading zero.
    const auto winter = std::chrono::system_clock::time_point(std::chrono::seconds(1736121600));
    EXPECT_EQ(outgoing_header_lines(c, winter, 1)[1], "Date: Mon, 6 Jan 2025 02:00:00 +0200");

    std::setlocale(LC_ALL, "C");
    // An empty TZ is not the same as an unset one, so the variable is removed when it was not
    // there before.
    if (old_tz)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

class SmtpRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::open_db(dir / "account.sqlite3");
        ASSERT_TRUE(opened) << opened.error();
        db = *opened;
    }
    // Lets go of the database while its folder still exists; dir is declared before db for the
    // same order.
    void TearDown() override { db.reset(); }
    testing::TestFolder dir;
    db::DbHandle db;
};

// Each fails before any connection: CURLE_OK, no reply, nothing written.
TEST_F(SmtpRefusals, AddressesAreCheckedBeforeAnyConnection) {
    struct Case {
        std::string email, to, others, text;
    };
    // Lists are split at ";" and ",", and empty parts are skipped, so separators alone mean no
    // recipient. Both recipient lists are checked. A line break inside an address would split the
    // SMTP command that carries it, so it is refused.
    const std::vector<Case> cases = {
        {"jonas@x.lt", "", "", "Nenurodytas gavėjas"},
        {"jonas@x.lt", " ; , ", ",", "Nenurodytas gavėjas"},
        {"jonas@x.lt", "Ona <ona@x.lt", "", "Neteisingas adresas „Ona <ona@x.lt“: "},
        {"jonas@x.lt", "ona@x.lt", "a\r\nRCPT@y", "Neteisingas adresas „a\r\nRCPT@y“: "},
        {"jonas", "ona@x.lt", "", "Neteisingas siuntėjas: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to + "|" + c.others);
        ImapCredentials creds = password_account();
        creds.email = c.email;
        bool accepted = false;
        SmtpHooks hooks;
        hooks.on_accepted = [&](std::string_view) {
            accepted = true;
        };
        const SmtpOutcome outcome = smtp_send_and_file(creds, c.to, c.others, "Subject: x\r\n\r\n",
                                                       *db, default_smtp_env(), hooks);
        // Only the beginning is compared, because a reason follows the colon in the address cases.
        EXPECT_TRUE(outcome.text.starts_with(c.text)) << outcome.text;
        EXPECT_EQ(outcome.curl, CURLE_OK);
        EXPECT_EQ(outcome.reply, 0);
        EXPECT_EQ(outcome.written, 0);
        EXPECT_FALSE(accepted);
    }
}

TEST_F(SmtpRefusals, MicrosoftTokenFailureIsReturnedUnchanged) {
    ImapCredentials creds = password_account();
    // With no password and a Microsoft login set, the send has to ask for a token, and the stub
    // below answers with an error. That text comes back without the "SMTP klaida: " prefix.
    creds.password.clear();
    creds.microsoft = MicrosoftLogin{"client", "key"};
    SmtpEnv env = default_smtp_env();
    env.imap.tokens.access_token = [](const std::string&,
                                      const std::string&) -> Result<std::string> {
        return fail("Microsoft prisijungimas baigėsi", ErrorKind::auth);
    };
    detail::BlockingJobMark mark;
    const SmtpOutcome outcome = smtp_send_and_file(creds, "ona@x.lt", "", "x", *db, env);
    EXPECT_EQ(outcome.text, "Microsoft prisijungimas baigėsi");
    EXPECT_EQ(outcome.curl, CURLE_OK);
}

} // namespace
} // namespace brindlet::imap_acc
