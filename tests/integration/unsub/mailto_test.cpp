// The unsubscribe mail through the one send road: Gmail's send for a Gmail account, SMTP to the
// aiosmtpd sink for an IMAP one; one message to exactly one address.
#include "cmd/send/compose.h"
#include "cmd/sender/unsubscribe.h"
#include "integration/compose/compose_fixture.h"
#include "util/base64.h"

#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

// offers() plants the known ways of a message and run() carries out the unsubscribe on them, so no
// list mail has to exist on either server.
class UnsubscribeMail : public testing::ComposeFixture {
protected:
    // The message's ways as if read from its server before.
    void offers(const std::string& account_id, const std::string& message, std::string mailto) {
        // The key is account id, colon, message id, as in "g1:m1", and must match what the lookup
        // uses. With no https target and a false last field, the mailto is the only way on offer.
        std::lock_guard lock(state->mailbox.unsubscribe_cache_lock);
        state->mailbox.unsubscribe_cache[account_id + ":" + message] =
            records::UnsubMethod{std::nullopt, std::move(mailto), false};
    }
    std::string run(const std::string& account_id, const std::string& message) {
        auto compose = ctx(account_id);
        // The mailer borrows compose by reference and ignores the store it is handed; both belong
        // to the same account, as run_unsubscribe gets compose.store. It must not be kept beyond
        // this call.
        UnsubscribeMailer mailer = [&compose](const accounts::StoreCtx&,
                                              const unsub::MailtoUnsubscribe& mail) {
            return send_unsubscribe_mail(compose, mail);
        };
        gmail::GmailApi api(cloud_->gmail_base(), client, runtime);
        auto done = run_unsubscribe(compose.store, api, client, mailer, message, "mailto");
        return done ? "ok" : done.error();
    }
};

TEST_F(UnsubscribeMail, OneMessageToOneAddressOnEitherKind) {
    // The plus sign must survive in the address, since in a mailto it is no space, while %20 in
    // the subject is decoded.
    offers("g1", "m1", "mailto:out+g@list.example.com?subject=Atsisakau%20g1&body=Ačiū");
    EXPECT_EQ(run("g1", "m1"), "ok");
    auto sent = cloud_->gmail().sent();
    ASSERT_EQ(sent.size(), 1u);
    // Gmail's API carries the whole message as URL-safe base64.
    const std::string raw = *base64::decode_url(sent[0]["raw"].get<std::string>());
    EXPECT_NE(raw.find("To: out+g@list.example.com\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Subject: Atsisakau g1"), std::string::npos) << raw;
    // Without a threadId the mail starts a thread of its own rather than joining the list mail's.
    EXPECT_FALSE(sent[0].contains("threadId"));

    offers("s1", "m2", "mailto:out@list.example.com?subject=Atsisakau%20s1");
    EXPECT_EQ(run("s1", "m2"), "ok");
    // Mail is looked up by subject, so each case uses a subject of its own.
    auto delivered_mail = delivered("Atsisakau s1");
    ASSERT_EQ(delivered_mail.size(), 1u);
    // These are the envelope's recipients, which decide delivery whatever the To header says.
    EXPECT_EQ(delivered_mail[0].rcpt_tos, std::vector<std::string>{"out@list.example.com"});

    // Two addresses in one mailto are refused as a whole; neither gets the mail.
    offers("s1", "m3", "mailto:a@x.lt,b@y.lt?subject=Atsisakau%20du");
    EXPECT_EQ(run("s1", "m3"), "Neteisingas atsisakymo adresas");
    EXPECT_TRUE(delivered("Atsisakau du").empty());
}

} // namespace
} // namespace brindlet::cmd
