/*
 * Takes unsubscribing for Gmail mail from reading the headers to carrying out the request. A fake
 * Gmail server delivers the messages, a local endpoint stands for the list owner's server, and a
 * recording mailer stands for sending. list_mail plants a message, info asks which ways it offers,
 * and run carries one of them out and returns "ok" or the error shown to the user. Counting
 * requests, mails and log lines shows what must not have happened.
 */
#include "cmd/sender/unsubscribe.h"
#include "db/messages.h"
#include "log/log.h"
#include "support/unsub_net.h"
#include "unit/projects/gmail_fixture.h"
#include "unit/unsub/endpoint.h"
#include "unsub/one_click.h"
#include "unsub/url_check.h"

#include <fstream>
#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

using records::UnsubMethod;

class UnsubscribeGmail : public testing::GmailMailbox {
protected:
    UnsubscribeGmail() {
        endpoint.name = "unsub.brindlet.test";
        endpoint.redirect_to = [this](const std::string& rest) {
            return endpoint.url("/" + rest);
        };
        // Replaces the program's own network rules with ones that resolve the endpoint's name to
        // this machine and accept the test certificate authority. Without this the endpoint would
        // be refused, as the last test shows.
        state->mailbox.one_click =
            testing::unsub_test_net(test_mail::test_certs().ca, {{endpoint.name, "127.0.0.1"}});
    }
    // A list mail on the server; stored too unless `stored` is empty.
    void list_mail(const std::string& id, const std::string& list, const std::string& post,
                   std::optional<std::string> bulk = std::string("list"),
                   const std::string& labels = "INBOX") {
        fake::SeedMessage seed{id, id, db::split_labels(labels)};
        auto message = fake::gmail_message(seed);
        message["payload"]["headers"].push_back({{"name", "List-Unsubscribe"}, {"value", list}});
        // An empty text leaves the header out altogether instead of sending it empty.
        if (!post.empty())
            message["payload"]["headers"].push_back(
                {{"name", "List-Unsubscribe-Post"}, {"value", post}});
        cloud.gmail().add_message(message);
        // Leaves the message on the server alone, with no stored row whose kind or labels could
        // rule it out.
        if (!bulk)
            return;
        auto row = testing::mail(id, id, 1000, labels);
        row.bulk = *bulk;
        store("main", row);
    }
    Result<std::optional<UnsubMethod>> info(const std::string& id) {
        return find_unsubscribe_headers(ctx(), api, id);
    }
    // Folds success and failure into one text, so a single comparison covers both.
    std::string run(const std::string& id, const std::string& how) {
        auto done = run_unsubscribe(ctx(), api, client, mailer, id, how);
        return done ? "ok" : done.error();
    }
    std::size_t reads() const { return count("GET /messages/{id}"); }

    unsub::Endpoint endpoint{"127.0.0.1"};
    std::vector<unsub::MailtoUnsubscribe> mailed;
    // Records the mail and reports success. Nothing is sent, and a test reads the outcome from
    // mailed.
    UnsubscribeMailer mailer = [this](const accounts::StoreCtx&,
                                      const unsub::MailtoUnsubscribe& mail) -> Status {
        mailed.push_back(mail);
        return {};
    };
};

TEST_F(UnsubscribeGmail, ReadsTheTwoHeadersOnceAndSkipsOwnMail) {
    list_mail("m1", "<mailto:out@x.lt?subject=stop>, <https://news.example.com/u>",
              "List-Unsubscribe=One-Click");
    auto first = info("m1");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first,
              (UnsubMethod{"https://news.example.com/u", "mailto:out@x.lt?subject=stop", true}));
    auto asked = cloud.requests_of(fake::gmail_route("GET /messages/{id}"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(
        asked[0].target.ends_with("/messages/m1?format=metadata&metadataHeaders=List-Unsubscribe"
                                  "&metadataHeaders=List-Unsubscribe-Post"))
        << asked[0].target;
    EXPECT_EQ(*info("m1"), *first);
    EXPECT_EQ(reads(), 1u) << "the second answer comes from the cache";

    list_mail("sent", "<https://x.example.com/u>", "", "list", "SENT");
    list_mail("none", "<https://x.example.com/u>", "", "none");
    list_mail("auto", "<https://x.example.com/u>", "", "auto");
    // Sent mail and mail not marked as a list are turned away. The fallback is a method and not an
    // empty optional, so a failed lookup cannot pass for "no way to unsubscribe".
    for (const char* id : {"sent", "none", "auto", "sent"})
        EXPECT_EQ(info(id).value_or(UnsubMethod{}), std::nullopt) << id;
    // Still the one read from m1: these answers came from the stored rows, without asking the
    // server.
    EXPECT_EQ(reads(), 1u);

    list_mail("unstored", "<https://x.example.com/u>", "", std::nullopt);
    // Without the List-Unsubscribe-Post header the link is still offered, but not as one-click.
    EXPECT_EQ(*info("unstored"), (UnsubMethod{"https://x.example.com/u", std::nullopt, false}));
    // An ftp link is neither a web address nor a mailto, so the message offers nothing.
    list_mail("nothing", "<ftp://x.example.com/>", "");
    EXPECT_EQ(info("nothing").value_or(UnsubMethod{}), std::nullopt);
    EXPECT_EQ(run("nothing", "post"), "Šiame laiške prenumeratos atsisakyti negalima");
}

// The lines of the process's log that hold the text.
std::size_t log_lines_with(const std::string& text) {
    // Opened anew on each call and read from the start, so the count covers everything logged to
    // the file so far.
    std::ifstream in(*applog::log_file());
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST_F(UnsubscribeGmail, CarriesOutEachWay) {
    // Static because the log file stays set after this test, so its folder has to outlive the
    // fixture.
    static testing::TestFolder log_dir;
    applog::set_log_file(log_dir.path());
    list_mail("post", "<" + endpoint.url("/ok") + ">", "List-Unsubscribe=One-Click");
    EXPECT_EQ(run("post", "post"), "ok");
    EXPECT_EQ(endpoint.seen().size(), 1u);
    list_mail("404", "<" + endpoint.url("/missing") + ">", "List-Unsubscribe=One-Click");
    EXPECT_EQ(run("404", "post"), "Siuntėjo serveris atsakė klaida (404)");
    // The one-click header is there, but a plain http address is refused for the post.
    list_mail("http", "<http://news.example.com/u>", "List-Unsubscribe=One-Click");
    EXPECT_EQ(run("http", "post"), "Šis atsisakymo būdas negalimas");
    // The name of the way is matched exactly, so capitals are refused. Together with the http case
    // this makes the two log lines counted below.
    EXPECT_EQ(run("post", "POST"), "Šis atsisakymo būdas negalimas");

    // The plus sign in the address stays a plus and does not turn into a space. The empty subject
    // is replaced by "unsubscribe", while the body is taken as given.
    list_mail("mail", "<mailto:a+b@x.lt?subject=&body=bye>", "");
    EXPECT_EQ(run("mail", "mailto"), "ok");
    ASSERT_EQ(mailed.size(), 1u);
    EXPECT_EQ(mailed[0].to, "a+b@x.lt");
    EXPECT_EQ(mailed[0].subject, "unsubscribe");
    EXPECT_EQ(mailed[0].body, "bye");
    // Two recipients in one mailto are refused, and so is asking for mailto on a message that has
    // only a web link. Neither reaches the mailer, so the count stays at 1.
    list_mail("many", "<mailto:a@x.lt,b@y.lt>", "");
    EXPECT_EQ(run("many", "mailto"), unsub::kNotUrl);
    EXPECT_EQ(run("post", "mailto"), unsub::kNotUrl);
    EXPECT_EQ(mailed.size(), 1u);

    EXPECT_EQ(log_lines_with("Prenumeratos atsisakymas: Siuntėjo serveris atsakė klaida (404)"),
              1u);
    EXPECT_EQ(log_lines_with("Prenumeratos atsisakymas: Šis atsisakymo būdas negalimas"), 2u);
    EXPECT_EQ(log_lines_with("Prenumeratos atsisakymas: " + std::string(unsub::kNotUrl)), 0u)
        << "an unusable mailto target is answered, not logged";
}

TEST_F(UnsubscribeGmail, TheProgramsOwnNetRefusesLoopback) {
    // Puts the real rules back in place of the ones from the constructor.
    state->mailbox.one_click = unsub::production_net();
    list_mail("m", "<https://127.0.0.1:" + std::to_string(endpoint.port()) + "/ok>",
              "List-Unsubscribe=One-Click");
    EXPECT_EQ(run("m", "post"), unsub::kNotPublic);
    // The endpoint is listening, so an empty list means the refusal came before any request was
    // made.
    EXPECT_TRUE(endpoint.seen().empty());
}

} // namespace
} // namespace brindlet::cmd
