// Sending over both roads: the Gmail send with its thread, draft and follow-up, the SMTP send
// whose Bcc stays in the envelope, the class of every failure, composition read back with
// GMime, the path guard, and drafts.
#include "cmd/ai_cmd/signatures.h"
#include "cmd/attachments/attachments.h"
#include "cmd/attachments/guard.h"
#include "cmd/send/drafts.h"
#include "cmd/send/picked_files.h"
#include "cmd/send/reaction.h"
#include "cmd/send/send.h"
#include "db/messages.h"
#include "db/scheduled.h"
#include "fake_cloud/dictionaries.h"
#include "fake_cloud/reply.h"
#include "integration/compose/compose_fixture.h"
#include "mail/process.h"
#include "shell/scratch.h"
#include "support/gmime_reader.h"
#include "support/unsub_net.h"
#include "util/base64.h"

#include <atomic>
#include <fmt/format.h>
#include <fstream>
#include <gmock/gmock.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace brindlet::cmd::send {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::mail_to;
using ::testing::Not;

// The helpers here bend the shared fixture to two needs: a picture host reached by name instead of
// by address, and Gmail sends read back as plain message text. AttachmentFiles at the end derives
// from this class, so a change here also reaches the attachment tests.
class SendTest : public testing::ComposeFixture {
protected:
    // The fake cloud under a public-looking name; 127.0.0.2 stands for a host inside.
    int cloud_port() const { return std::stoi(cloud_->url().substr(cloud_->url().rfind(':') + 1)); }
    // The name resolves through the table in picture_net(), so a URL built from this base has to
    // be fetched with that net.
    std::string picture_base() const {
        return "http://pictures.brindlet.test:" + std::to_string(cloud_port());
    }
    // Both names lead to loopback addresses, yet the tests expect the first to be fetched and the
    // second to be refused. Swapping the two addresses, or giving both names the same one, would
    // take away the contrast that the redirect and resolution cases depend on.
    static state::OneClickNet picture_net() {
        return testing::unsub_test_net(
            "", {{"pictures.brindlet.test", "127.0.0.1"}, {"inside.brindlet.test", "127.0.0.2"}});
    }
    // The raw message of the n-th Gmail send, decoded.
    std::string sent_raw(std::size_t n) {
        // A failed EXPECT does not leave the function, so the size is tested again in the return.
        // With n = 0 and nothing sent, the test is marked as failed and the caller gets an empty
        // string instead of an index past the end.
        auto sent = cloud_->gmail().sent();
        EXPECT_GT(sent.size(), n);
        return sent.size() > n ? *base64::decode_url(sent[n]["raw"].get<std::string>())
                               : std::string();
    }
    // Missing parent directories are made first, and an existing file is overwritten. The stream
    // is a temporary that closes at the end of its statement, so the bytes can be read back by the
    // very next line of a test.
    void write_file(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST_F(SendTest, GmailThreadDraftAndFollowup) {
    records::SendInput reply = mail_to("jonas@y.lt", "Re: Tema");
    reply.thread_id = "t-1";
    // No draft with this id is created in this test. The send must succeed all the same, while the
    // delete is still requested exactly once, as the request count further down shows.
    reply.draft_id = "gone-draft";
    ASSERT_TRUE(send_message(ctx("g1"), reply).ok());
    // The second message has no subject, no thread and no draft. It covers the placeholder subject
    // in the follow-up's label, and a follow-up whose thread id can come only from the answer to
    // the send.
    records::SendInput fresh = mail_to("jonas@y.lt", "");
    fresh.followup_days = 3;
    ASSERT_TRUE(send_message(ctx("g1"), fresh).ok());

    auto sent = cloud_->gmail().sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["threadId"], "t-1");
    // Without a thread in the input the key must be left out of the request altogether, not sent
    // as an empty value.
    EXPECT_FALSE(sent[1].contains("threadId"));
    EXPECT_EQ(cloud_->requests_of(fake::gmail_route("DELETE /drafts/{id}")).size(), 1u);
    // The follow-up names the thread Gmail answered.
    auto rows = *db::scheduled_rows(*db_of("g1"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "followup");
    // Three days in milliseconds: 3 × 86,400,000 = 259,200,000, counted from the fixture's now_ms.
    EXPECT_EQ(rows[0].run_at, now_ms + 259'200'000);
    EXPECT_EQ(rows[0].label, "(be temos) → jonas@y.lt");
    EXPECT_EQ(json::parse(rows[0].payload)["thread_id"], "sent2");
    // The stored text is compared here and not the parsed object, because parsing would lose the
    // order of the keys, and sent_at has to come first.
    EXPECT_EQ(rows[0].payload.find("{\"sent_at\":"), 0u);

    // A recipient made only of spaces counts as none. The refusal comes before any request, so the
    // number of Gmail sends stays at the two made above.
    SendStatus blank = send_message(ctx("g1"), mail_to("  ", "x"));
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error->text, "Nenurodytas gavėjas");
    EXPECT_EQ(gmail_sends(), 2u);
}

// The Bcc recipient is in RCPT only: neither the delivered text nor the Sent copy names it.
TEST_F(SendTest, SmtpBccOnlyInTheEnvelope) {
    // The process id makes the subject differ between runs, so neither the delivered list nor the
    // search of the Sent mailbox picks up a message left by another process.
    const std::string marker = fmt::format("bcc-{}", ::getpid());
    records::SendInput input = mail_to("Ona <ona@brindlet.test>", marker);
    input.cc = "\"Doe, J\" <j@brindlet.test>";
    input.bcc = "slapta@brindlet.test";
    input.thread_id = "i:s1:INBOX:1";
    input.followup_days = 1;
    SendStatus sent = send_message(ctx("s1"), input);
    ASSERT_TRUE(sent.ok()) << sent.error->text;
    auto got = delivered(marker);
    ASSERT_EQ(got.size(), 1u);
    // The envelope holds bare addresses, with display names removed, in the order To, Cc, Bcc.
    // ElementsAre checks the order and also that there is no fourth recipient.
    EXPECT_THAT(got[0].rcpt_tos, ::testing::ElementsAre("ona@brindlet.test", "j@brindlet.test",
                                                        "slapta@brindlet.test"));
    EXPECT_THAT(got[0].data, Not(HasSubstr("slapta")));
    EXPECT_THAT(got[0].data, HasSubstr("From: "));
    // The Sent copy is read through the mail server's own tool, so the check sees what was really
    // stored there.
    auto copy = dovecot_->doveadm({"fetch", "-u", test_mail::alice().name, "text", "mailbox",
                                   "Sent", "header", "subject", marker});
    ASSERT_TRUE(copy) << copy.error();
    // Finding the marker first proves that the fetch returned the message. Without this line an
    // empty result would satisfy the check for the missing Bcc address.
    EXPECT_THAT(*copy, HasSubstr(marker));
    EXPECT_THAT(*copy, Not(HasSubstr("slapta")));
    EXPECT_EQ(db::scheduled_rows(*db_of("s1"))->size(), 1u);
}

// The kinds answer one question: may the message be sent again? A retryable failure surely left
// nothing delivered, a lasting one would fail again, and an ambiguous one may already have reached
// the recipient, so a repeat could deliver it twice.
TEST_F(SendTest, SmtpFailureKinds) {
    struct Case {
        std::string to;
        SendKind kind;
    };
    // The recipient alone selects the failure. The last two cases end without a final answer from
    // the server, and so they must not be taken for failures that can simply be repeated.
    const std::vector<Case> cases{
        {"smtp-451@brindlet.test", SendKind::retryable},
        {"smtp-550@brindlet.test", SendKind::lasting},
        {"smtp-hang@brindlet.test", SendKind::ambiguous},
        {"smtp-drop@brindlet.test", SendKind::ambiguous},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        SendStatus sent = send_message(ctx("s1"), mail_to(c.to, "kinds"));
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error->kind, c.kind) << sent.error->text;
    }
    // A closed port: nothing was written.
    setenv("BRINDLET_TEST_CONNECT_TO", "465=127.0.0.1:1", 1);
    SendStatus closed = send_message(ctx("s1"), mail_to("ona@brindlet.test", "closed"));
    // The usual port map is put back before the assertions. A failing ASSERT leaves the test at
    // once, and the closed port would then stay in the environment for the tests that follow in
    // this process.
    setenv("BRINDLET_TEST_CONNECT_TO", testing::ComposeServers::connect_map().c_str(), 1);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error->kind, SendKind::retryable) << closed.error->text;
}

// These tables call the classifying functions directly, without a fixture or servers, so they can
// cover combinations that are hard to bring about over a real connection.
TEST(SendKinds, OutcomeAndRequestTables) {
    struct SmtpCase {
        imap_acc::SmtpOutcome outcome;
        SendKind kind;
    };
    // The curl code alone does not settle the kind. CURLE_SEND_ERROR appears three times: with
    // reply 451 it is retryable, with 550 lasting, and with 354 and an unfinished body retryable
    // again. Reply 354 only invites the body, so once the body has been sent in full a timeout
    // leaves the outcome unknown. The row with CURLE_OK carries just an error text and is lasting.
    const std::vector<SmtpCase> smtp{
        {{"x", CURLE_COULDNT_CONNECT, 0, 0}, SendKind::retryable},
        {{"x", CURLE_SEND_ERROR, 451, 900, true}, SendKind::retryable},
        {{"x", CURLE_SEND_ERROR, 550, 900, true}, SendKind::lasting},
        {{"x", CURLE_LOGIN_DENIED, 535, 0}, SendKind::lasting},
        {{"Nenurodytas gavėjas", CURLE_OK, 0, 0}, SendKind::lasting},
        {{"x", CURLE_OPERATION_TIMEDOUT, 354, 900, true}, SendKind::ambiguous},
        {{"x", CURLE_GOT_NOTHING, 0, 900, true}, SendKind::ambiguous},
        // Cut part-way through the body: the end of data never went.
        {{"x", CURLE_SEND_ERROR, 354, 400, false}, SendKind::retryable},
    };
    for (const auto& c : smtp)
        EXPECT_EQ(smtp_kind(c.outcome), c.kind) << c.outcome.reply << " " << c.outcome.written;
    struct GmailCase {
        Error error;
        SendKind kind;
    };
    // The first two rows have the same text and differ only in ErrorKind, which shows that the
    // class is never read from the message. Among the answers with a status, 429 and 500 may be
    // tried again, while 400 and 401 would meet the same refusal.
    const std::vector<GmailCase> gmail{
        {fail("Tinklo klaida: x", ErrorKind::network), SendKind::retryable},
        {fail("Tinklo klaida: x", ErrorKind::unconfirmed), SendKind::ambiguous},
        {fail("limit", ErrorKind::rate_limit, 429), SendKind::retryable},
        {fail("Gmail klaida (500)", ErrorKind::status, 500), SendKind::retryable},
        {fail("Gmail klaida (400)", ErrorKind::status, 400), SendKind::lasting},
        {fail("Gmail klaida (401)", ErrorKind::auth, 401), SendKind::lasting},
    };
    for (const auto& c : gmail)
        EXPECT_EQ(gmail_send_kind(c.error), c.kind) << c.error.text;
    // These failures come before the send request itself, so a timeout here is retryable: no
    // message can have gone out yet. An error without a special kind, such as a refused
    // attachment, is lasting.
    const std::vector<GmailCase> before_request{
        {fail("Neprisijungta prie Gmail", ErrorKind::signed_out), SendKind::retryable},
        {fail("Tinklo klaida: x", ErrorKind::timeout), SendKind::retryable},
        {fail("Nėra IMAP slaptažodžio – pridėk dėžutę iš naujo", ErrorKind::auth),
         SendKind::lasting},
        {fail("Šio failo pridėti negalima"), SendKind::lasting},
    };
    for (const auto& c : before_request)
        EXPECT_EQ(failure_kind(c.error), c.kind) << c.error.text;
}

// Listeners that read the whole request, then end without a reply: closed (an empty reply),
// reset, or silent until the client gives up. The body was sent, so each is unconfirmed.
enum class AfterBody { close, reset, stall };

TEST_F(SendTest, GmailFailuresAfterTheBodyAreUnconfirmed) {
    // The short limits end the stall case. The server thread there reads until the client hangs
    // up, so with a client that never gave up neither the send nor the join below would return.
    const http::Client quick(
        http::Timeouts{std::chrono::milliseconds(5000), std::chrono::seconds(1)});
    for (const AfterBody after : {AfterBody::close, AfterBody::reset, AfterBody::stall}) {
        SCOPED_TRACE(static_cast<int>(after));
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the kernel picks a free one at bind.
        // getsockname then reads it back into the same variable, from which the client's URL is
        // built.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        // The listener and the case are captured by value, so the thread shares no variable with
        // the test body. It serves a single connection and then ends.
        std::thread server([listener, after] {
            int peer = ::accept(listener, nullptr, nullptr);
            char buffer[65536];
            std::string got;
            // The loop goes on until the JSON key has arrived, which shows that the body is under
            // way and not just the headers. It searches the whole text gathered so far, so a key
            // split between two reads is still found. A closed or failed connection ends the loop
            // too.
            while (got.find("\"raw\"") == std::string::npos) {
                ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                got.append(buffer, static_cast<std::size_t>(n));
            }
            if (after == AfterBody::reset) {
                // Lingering switched on with a time of zero makes close() drop the connection with
                // a reset instead of the ordinary shutdown. This is what separates this case from
                // the plain close.
                const linger abort{1, 0};
                ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            } else if (after == AfterBody::stall) {
                // Reading on without answering keeps the connection open. The read returns zero or
                // an error once the client has given up, and only then does the thread reach
                // close().
                while (::read(peer, buffer, sizeof buffer) > 0) {
                }
            }
            ::close(peer);
        });
        // The account's store is the usual one; only the API's base address and its client are
        // replaced. The account lookup thus works as in the other tests, while the send itself
        // goes to the listener.
        SendStatus sent = send_message(
            ComposeCtx{ctx("g1").store,
                       gmail::GmailApi(fmt::format("http://127.0.0.1:{}/gmail/v1/users/me",
                                                   ntohs(address.sin_port)),
                                       quick, runtime)},
            mail_to("jonas@y.lt", "after"));
        // The thread is joined before the first ASSERT, because a failing ASSERT returns from the
        // test and destroying a thread that is still joinable ends the whole process.
        server.join();
        ::close(listener);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error->kind, SendKind::ambiguous) << sent.error->text;
    }
}

// Refused before any byte of the request is sent: a closed port, an unknown host, a certificate
// for another name. Each may be tried again.
TEST_F(SendTest, GmailFailuresBeforeTheBodyMayBeRetried) {
    // The result has the store of account g1 and the fixture's ordinary client, so the base
    // address is the only thing that changes from case to case.
    auto at = [&](const std::string& base) {
        return ComposeCtx{ctx("g1").store, gmail::GmailApi(base, client, runtime)};
    };
    auto port = test_mail::free_port();
    ASSERT_TRUE(port) << port.error();
    const test_mail::TestCerts& certs = test_mail::test_certs();
    // A real TLS server with a certificate for another name gets the client as far as the
    // handshake, which has to fail before any HTTP bytes are written.
    auto tls = test_mail::ChildProcess::spawn({"/usr/bin/openssl", "s_server", "-quiet", "-accept",
                                               fmt::format("127.0.0.1:{}", *port), "-cert",
                                               certs.wrong_cert, "-key", certs.wrong_key},
                                              dir.path() / "s_server.log");
    ASSERT_TRUE(tls) << tls.error();
    // The wait matters for what the test proves. If the server were not yet listening, the https
    // case would fail as a refused connection, which is retryable as well, and the certificate
    // check would go untested without a sign.
    ASSERT_TRUE(test_mail::port_open(*port, std::chrono::seconds(10)));
    // Port 1 on loopback stands for a closed port, and names under .invalid are reserved never to
    // resolve, so the first two cases need no server at all.
    for (const std::string& base : {std::string("http://127.0.0.1:1/gmail/v1/users/me"),
                                    std::string("http://gmail.nera.invalid/gmail/v1/users/me"),
                                    fmt::format("https://127.0.0.1:{}/gmail/v1/users/me", *port)}) {
        SendStatus sent = send_message(at(base), mail_to("jonas@y.lt", "before"));
        ASSERT_FALSE(sent.ok()) << base;
        EXPECT_EQ(sent.error->kind, SendKind::retryable) << base << ": " << sent.error->text;
    }
}

// One send brings together the sources of a message, namely typed input, a stored original and
// local files, and then the MIME tree is parsed again, so the checks do not depend on how the
// headers or the boundaries are laid out.
TEST_F(SendTest, CompositionForwardQuoteAndFiles) {
    ASSERT_TRUE(db::db_set_setting(*state->main_db, "user_name", "Ona Onaitė"));
    records::MessageView original;
    original.id = "m-fwd";
    original.thread_id = "t-fwd";
    original.from_addr = "Jonas <jonas@y.lt>";
    original.to_addr = "ona@x.lt";
    original.subject = "Nuotrauka";
    original.date = "Mon, 1 Jan 2024 10:00:00 +0000";
    // The same picture is referred to twice, so replacing only the first reference would leave a
    // cid:pic1 behind and fail the check below.
    original.body_html = "<p>Žiūrėk <img src=\"cid:pic1\"> ir <img src=\"cid:pic1\"></p>";
    original.body_text = "Žiūrėk\n\n";
    // The ids carry the content itself as base64, so nothing is fetched from Gmail. Only the first
    // attachment has a content id that the HTML uses, which is why it becomes an embedded picture
    // while b.pdf stays an ordinary attachment.
    original.attachments = {
        {"data:" + base64::encode("PNG"), "a.png", "image/png", 3, "pic1"},
        {"data:" + base64::encode("PDF"), "b.pdf", "application/pdf", 3, std::nullopt}};
    ASSERT_TRUE(db::upsert_message(*db_of("g1"), original));
    // The two files are never recorded as picked, yet the send accepts them from this scratch
    // directory. In PathGuard a file in an ordinary directory that was not picked is refused.
    auto scratch = shell::scratch_dir("brindlet-paste");
    ASSERT_TRUE(scratch) << scratch.error();
    write_file(*scratch / "first.txt", "vienas");
    write_file(*scratch / "second.txt", "du");

    records::SendInput input = mail_to("jonas@y.lt", "Fwd: Nuotrauka");
    input.forward_from = "m-fwd";
    // A heading made only of spaces counts as missing, so the standard forwarding heading is built
    // from the stored original.
    input.forward_head = "   ";
    // With forward_from set, the forwarded message takes the place of the quote. The text is
    // recognisable so that its absence can be checked.
    input.quote_html = "<p>never used</p>";
    input.signature_html = "";
    input.attachments = {(*scratch / "first.txt").string(), (*scratch / "second.txt").string()};
    ASSERT_TRUE(send_message(ctx("g1"), input).ok());
    const std::string raw = sent_raw(0);
    gmime::Parsed parsed(raw);
    ASSERT_NE(parsed.message, nullptr);
    EXPECT_THAT(raw, HasSubstr("From: "));
    std::vector<std::string> files;
    std::string html;
    std::string picture;
    GMimePartIter* iter = g_mime_part_iter_new(parsed.root());
    do {
        GMimeObject* part = g_mime_part_iter_get_current(iter);
        // The iterator also visits containers, which have no content of their own. In a do-while
        // loop, continue jumps to the condition, so the iterator still moves on.
        if (!GMIME_IS_PART(part))
            continue;
        const char* name = g_mime_part_get_filename(GMIME_PART(part));
        // The type is tested before the name. A PNG part therefore lands in picture even if it has
        // a file name, and would never show up in the list of files.
        if (gmime::type_of(part) == "image/png")
            picture = gmime::content_of(part);
        else if (name)
            files.emplace_back(name);
        else if (gmime::type_of(part) == "text/html")
            html = gmime::content_of(part);
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);
    // Local files first, then the forwarded attachment that was not inlined.
    EXPECT_THAT(files, ::testing::ElementsAre("first.txt", "second.txt", "b.pdf"));
    EXPECT_THAT(html, HasSubstr("---------- Forwarded message ----------<br>From: Jonas "
                                "&lt;jonas@y.lt&gt;"));
    EXPECT_THAT(html, Not(HasSubstr("cid:pic1")));
    EXPECT_THAT(html, Not(HasSubstr("never used")));
    EXPECT_EQ(picture, "PNG") << "the inlined picture travels as the HTML's own part";
}

// The guard's table: what is refused, what passes only when picked, and a swap after the check.
TEST_F(SendTest, PathGuard) {
    namespace fs = std::filesystem;
    const fs::path home = dir.path() / "home";
    // The tree pairs each rule with its opposite: one file that is picked and one that is not, a
    // key directory written in capitals to show that letter case does not matter, and below them a
    // link that looks harmless but leads into that directory.
    write_file(home / "docs" / "cookies.txt", "c");
    write_file(home / ".SSH" / "id", "k");
    write_file(home / "Login Data", "l");
    write_file(state->data_dir / "vorlen.sqlite3", "d");
    write_file(home / "docs" / "unpicked.txt", "u");
    fs::create_symlink(home / ".SSH" / "id", home / "docs" / "link");
    for (const char* name : {"cookies.txt", "link"})
        ASSERT_TRUE(record_picked(*state, (home / "docs" / name).string(), "read"));
    // The key file and the link are recorded as picked on purpose. Their refusal then shows that a
    // choice in the dialog does not override the rule for such places.
    ASSERT_TRUE(record_picked(*state, (home / ".SSH" / "id").string(), "read"));
    struct Case {
        fs::path path;
        std::string answer;
    };
    // An empty answer means the path is accepted. The others are compared as beginnings, because
    // the text for a missing file goes on with the system's own reason.
    const std::vector<Case> cases{
        {home / "missing", "Failas nerastas: "},
        {home / "docs", "Tai ne failas"},
        {home / "docs" / "cookies.txt", ""},
        {home / "docs" / "unpicked.txt", attachments::kRefusedText},
        {home / ".SSH" / "id", attachments::kRefusedText},
        {home / "docs" / "link", attachments::kRefusedText},
        {home / "Login Data", attachments::kRefusedText},
        {state->data_dir / "vorlen.sqlite3", attachments::kRefusedText},
        {"/proc/self/environ", attachments::kRefusedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto checked = attachments::attach_path_guard(*state, c.path.string());
        if (c.answer.empty())
            EXPECT_TRUE(checked) << checked.error();
        else
            EXPECT_THAT(checked ? std::string("accepted") : checked.error(),
                        ::testing::StartsWith(c.answer));
    }
    // The guard's result is kept while the file changes. Renaming another file over the path puts
    // a different file under the same name, where writing in place would have kept the same one,
    // and the guarded read has to notice that the checked file is gone.
    auto checked = attachments::attach_path_guard(*state, (home / "docs" / "cookies.txt").string());
    ASSERT_TRUE(checked);
    write_file(home / "other.txt", "swapped");
    fs::rename(home / "other.txt", home / "docs" / "cookies.txt");
    auto read = attachments::read_guarded(*checked);
    EXPECT_FALSE(read);
}

TEST_F(SendTest, DraftsSavedReplacedAndRecreated) {
    records::SendInput input = mail_to("jonas@y.lt", "Juodraštis");
    input.signature_html = "<b>Parašas</b>";
    auto first = store_draft(ctx("g1"), input);
    ASSERT_TRUE(first) << first.error();
    auto db = db_of("g1");
    auto row = db::get_message(*db, "dm2");
    // The result has two layers: the outer test says that the query worked, the inner one that a
    // row was found.
    ASSERT_TRUE(row && *row);
    EXPECT_THAT((*row)->labels, HasSubstr("DRAFT"));
    // The id returned by the first save turns the second into an update. The draft id stays the
    // same while the message behind it changes from dm2 to dm3, so the local copy of the old
    // message has to be removed, or the draft would be listed twice.
    input.draft_id = *first;
    auto second = store_draft(ctx("g1"), input);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    EXPECT_FALSE(db::message_exists(*db, "dm2"));
    EXPECT_TRUE(db::message_exists(*db, "dm3"));
    // A draft never carries a signature.
    auto put = cloud_->requests_of(fake::gmail_route("PUT /drafts/{id}"));
    // The first save was a creation, so exactly one PUT is expected. Its body is then decoded to
    // check the text that really left for Gmail.
    ASSERT_EQ(put.size(), 1u);
    auto raw = base64::decode_url(json::parse(put[0].body)["message"]["raw"].get<std::string>());
    ASSERT_TRUE(raw);
    EXPECT_THAT(*raw, Not(HasSubstr("Parašas")));
    // An unknown id with path characters tests two things: the update fails to find a draft and a
    // new one is created, and the id stays a single path segment. The dots are encoded along with
    // the slashes, so the request cannot be shortened to /drafts/x on its way.
    input.draft_id = "a/../x";
    auto third = store_draft(ctx("g1"), input);
    ASSERT_TRUE(third) << third.error();
    EXPECT_NE(*third, *first);
    auto puts = cloud_->requests_of(fake::gmail_route("PUT /drafts/{id}"));
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_THAT(puts[1].target, HasSubstr("/drafts/a%2F%2E%2E%2Fx"));
    // For this account, which does not use Gmail, the save succeeds with an empty id, so callers
    // cannot take success to mean that there is an id to keep.
    EXPECT_EQ(*store_draft(ctx("s1"), input), "");

    // A thread without drafts is a success with zero counts, not an error.
    auto summary = discard_thread_drafts(ctx("g1"), "no-thread");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(*summary, "juodraščių Gmail'e: 0, vietinių: 0");
}

// The first visit's settle runs while a first save of the same run waits for its mirror: the
// save is under way, not left by a crash, so its draft stays and the store lists it once.
TEST_F(SendTest, ASettleDuringAFirstSaveLeavesItsDraft) {
    cloud_->hold(fake::gmail_route("GET /messages/{id}"));
    // The thread writes this variable and the test reads it only after the join, so it needs no
    // lock.
    Result<std::string> saved = std::string();
    std::thread saving([&] { saved = store_draft(ctx("g1"), mail_to("jonas@y.lt", "Skubus")); });
    // The result is kept and asserted only after the join. An ASSERT here would return while the
    // thread is still waiting, and destroying it in that state ends the process. The wait itself
    // makes sure the settle really runs in the middle of the save.
    const bool held = cloud_->wait_until([&] { return cloud_->held() == 1; });
    settle_draft_creates(ctx("g1"));
    // The release has to come before the join, since the saving thread is blocked on the held
    // request and could not finish otherwise.
    cloud_->release();
    saving.join();
    ASSERT_TRUE(held);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(cloud_->requests_of(fake::gmail_route("DELETE /drafts/{id}")).empty());
    ASSERT_EQ(cloud_->gmail().drafts().size(), 1u);
    EXPECT_TRUE(db::message_exists(*db_of("g1"), cloud_->gmail().drafts()[0].second));
}

} // namespace
} // namespace brindlet::cmd::send

namespace brindlet::cmd::send {
namespace {

// Six hundred drafts: the listing reads only its first page of 500, so a draft past it is found
// by its thread's pages, and one discarded alone goes to the trash instead of staying behind.
TEST_F(SendTest, DraftsPastTheFirstListedPage) {
    auto db = db_of("g1");
    // Drafts 10 and 590 share the thread tdraft, one on each side of the 500 mark; the others have
    // a thread of their own, so draft 550 lies in tpm550. One discard by thread thus needs both
    // ways of finding a draft.
    for (int i = 0; i < 600; ++i) {
        const std::string id = "pm" + std::to_string(i);
        const std::string thread = i == 10 || i == 590 ? "tdraft" : "t" + id;
        cloud_->gmail().add_message(fake::gmail_message({id, thread, {"DRAFT"}}));
        cloud_->gmail().add_draft("pd" + std::to_string(i), id);
    }
    // Only the three messages that the test works on get a local row, so the local count of 2
    // further down comes from pm10 and pm590.
    for (const auto& [id, thread] :
         {std::pair{"pm550", "tpm550"}, {"pm10", "tdraft"}, {"pm590", "tdraft"}}) {
        records::MessageView row;
        row.id = id;
        row.thread_id = thread;
        row.labels = "DRAFT";
        ASSERT_TRUE(db::upsert_message(*db, row));
    }

    // Not finding the draft is a successful answer without a value. The discard that follows
    // relies on telling this apart from a failed request.
    auto listed = draft_id(ctx("g1"), "pm550");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, std::nullopt);
    ASSERT_TRUE(discard_draft(ctx("g1"), "pm550"));
    auto trashed = cloud_->requests_of(fake::gmail_route("POST /messages/{id}/trash"));
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_THAT(trashed[0].target, HasSubstr("/messages/pm550/trash"));
    EXPECT_FALSE(db::message_exists(*db, "pm550"));

    auto summary = discard_thread_drafts(ctx("g1"), "tdraft");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_THAT(*summary, HasSubstr("juodraščių Gmail'e: 2"));
    EXPECT_THAT(*summary, HasSubstr("vietinių: 2"));
    // Both are drafts of the thread: pd10 and pd590. The message discarded alone went to the trash
    // and adds nothing to this count.
    EXPECT_EQ(cloud_->requests_of(fake::gmail_route("DELETE /drafts/{id}")).size(), 2u);
    EXPECT_FALSE(db::message_exists(*db, "pm590"));
}

TEST_F(SendTest, ReactionsThreadAndCheck) {
    records::MessageView original;
    original.id = "m-r";
    original.thread_id = "t-r";
    original.from_addr = "Jonas <jonas@y.lt>";
    // The reply address differs from the sender, so the check on the raw message shows which of
    // the two receives the reaction.
    original.reply_to = "atsakymai@y.lt";
    original.subject = "RE: Susitikimas";
    original.message_id_header = "<orig@y.lt>";
    ASSERT_TRUE(db::upsert_message(*db_of("g1"), original));
    // The copy differs from the original only in its id and its missing Message-ID header, so a
    // refusal for it can be put down to the header.
    records::MessageView bare = original;
    bare.id = "m-bare";
    bare.message_id_header = "";
    ASSERT_TRUE(db::upsert_message(*db_of("g1"), bare));

    struct Case {
        std::string message, emoji, answer;
    };
    // The order of the checks is visible here. For m-bare a proper emoji is refused because of the
    // message, but the word "ok" is refused as a reaction, so the emoji is judged first.
    const std::vector<Case> refused{
        {"m-r", "+1", "Netinkama reakcija"},
        {"m-r", "   ", "Netinkama reakcija"},
        {"m-bare", "👍", "Į šį laišką reaguoti negalima"},
        {"m-bare", "ok", "Netinkama reakcija"},
        {"nowhere", "👍", "Laiškas nerastas"},
    };
    for (const Case& c : refused) {
        Status sent = send_reaction(ctx("g1"), c.message, c.emoji);
        ASSERT_FALSE(sent) << c.message << " " << c.emoji;
        EXPECT_EQ(sent.error(), c.answer);
    }
    EXPECT_EQ(gmail_sends(), 0u);
    // A skin tone makes this emoji two code points, and a space follows it. Both must be accepted,
    // so the check can neither demand a single code point nor compare the untrimmed text.
    ASSERT_TRUE(send_reaction(ctx("g1"), "m-r", "👍🏽 "));
    EXPECT_EQ(cloud_->gmail().sent()[0]["threadId"], "t-r");
    const std::string raw = sent_raw(0);
    gmime::Parsed parsed(raw);
    ASSERT_NE(parsed.message, nullptr);
    EXPECT_THAT(raw, HasSubstr("atsakymai@y.lt"));
    // The original subject already begins with a reply prefix, in capitals. It must stay as it is,
    // without a second prefix.
    EXPECT_THAT(raw, HasSubstr("Subject: RE: Susitikimas"));
    EXPECT_THAT(raw, HasSubstr("In-Reply-To: <orig@y.lt>"));
    GMimeObject* root = parsed.root();
    ASSERT_TRUE(GMIME_IS_MULTIPART(root));
    // The types are gathered in their order in the message, because the reaction part has to stand
    // between the plain text and the HTML.
    std::vector<std::string> types;
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(root)); ++i)
        types.push_back(gmime::type_of(g_mime_multipart_get_part(GMIME_MULTIPART(root), i)));
    EXPECT_THAT(types, ::testing::ElementsAre("text/plain", "text/vnd.google.email-reaction+json",
                                              "text/html"));
}

TEST_F(SendTest, GmailSignatureByIdentityAndPicturesInlined) {
    // The primary identity comes first and has a signature of its own, but the one that matches
    // the account's address must win, even though its letters are in another case.
    cloud_->gmail().set_send_as(json::array(
        {{{"sendAsEmail", "kitas@x.lt"}, {"isPrimary", true}, {"signature", "<b>Pirminis</b>"}},
         {{"sendAsEmail", "ONA@x.lt"}, {"signature", "<i>Ona</i>"}}}));
    auto signature = signatures::import_gmail_signature(ctx("g1").store, ctx("g1").api);
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(*signature, "<i>Ona</i>");
    // A refused token is dropped and the request made once more; a second refusal fails.
    int forgotten = 0;
    state->mailbox.forget_google_token = [&](const std::string&) {
        ++forgotten;
    };
    // One scripted refusal leads to one dropped token and a second request that succeeds, so the
    // counter reads 1.
    cloud_->script(fake::gmail_route("GET /settings/sendAs"), 1,
                   fake::error_reply(401, "Invalid Credentials"));
    EXPECT_EQ(*signatures::import_gmail_signature(ctx("g1").store, ctx("g1").api), "<i>Ona</i>");
    EXPECT_EQ(forgotten, 1);
    // With two refusals the token is dropped after the first, bringing the counter to 2, and the
    // second ends the import. A count of 3 would mean that the retry had been handled like a first
    // attempt.
    cloud_->script(fake::gmail_route("GET /settings/sendAs"), 2,
                   fake::error_reply(401, "Invalid Credentials"));
    auto refused = signatures::import_gmail_signature(ctx("g1").store, ctx("g1").api);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("401"));
    EXPECT_EQ(forgotten, 2);
    auto imap = signatures::import_gmail_signature(ctx("s1").store, ctx("s1").api);
    ASSERT_FALSE(imap);
    EXPECT_THAT(imap.error(), ::testing::StartsWith("Importuoti galima tik iš Gmail"));

    // The picture is served under a generic binary type and must still come out as image/png, so
    // the declared type is not the only thing that decides.
    const std::string png = std::string("\x89PNG", 4) + "rest";
    cloud_->script(fake::kPictureRoute, -1, fake::Reply{200, png, "application/octet-stream"},
                   "a.png");
    cloud_->script(fake::kPictureRoute, -1,
                   fake::Reply{200, "<svg/>", "image/svg+xml; charset=utf-8"}, "b.svg");
    cloud_->script(fake::kPictureRoute, -1, fake::Reply{200, "<html>", "text/html"}, "c.html");
    // This picture and the next mark the limit from both sides: 1,500,001 bytes stays a link,
    // while exactly 1,500,000 bytes is still inlined.
    cloud_->script(fake::kPictureRoute, -1,
                   fake::Reply{200, std::string(1'500'001, 'x'), "image/gif"}, "big.gif");
    cloud_->script(fake::kPictureRoute, -1,
                   fake::Reply{200, std::string(1'500'000, 'x'), "image/gif"}, "edge.gif");
    const std::string base = picture_base() + "/pictures/";
    const std::string html = "<img src=\"" + base + "a.png?x=1&amp;y=2\"><img src=\"" + base +
                             "b.svg\"><img src=\"" + base + "c.html\"><img src=\"" + base +
                             "big.gif\"><img src=\"" + base + "edge.gif\"><img src=\"HTTP://" +
                             base.substr(7) + "a.png\"><img src=cid:x>";
    const std::string out = signatures::inline_signature_images(client, picture_net(), html);
    EXPECT_THAT(out, HasSubstr("data:image/png;base64," + base64::encode(png)));
    EXPECT_THAT(out, HasSubstr("data:image/svg+xml;base64,"));
    EXPECT_THAT(out, HasSubstr(base + "c.html"));
    EXPECT_THAT(out, HasSubstr(base + "big.gif"));
    EXPECT_THAT(out, Not(HasSubstr(base + "edge.gif")));
    EXPECT_THAT(out, HasSubstr("HTTP://"));
    auto fetched = cloud_->requests_of(fake::kPictureRoute);
    ASSERT_FALSE(fetched.empty());
    EXPECT_TRUE(std::any_of(fetched.begin(), fetched.end(), [](const auto& r) {
        return r.target.find("a.png?x=1&y=2") != std::string::npos;
    }));
}

// Pictures are fetched only from public addresses, as written, as resolved and after every
// redirect; a type that is no image media type is not written into the HTML.
TEST_F(SendTest, SignaturePicturesReachOnlyPublicAddressesAndImageTypes) {
    const std::string png = std::string("\x89PNG", 4) + "rest";
    // The forbidden picture has a valid answer waiting. If it were ever requested, it would be
    // inlined, so the links that remain below are the result of a refusal and not of a missing
    // file.
    cloud_->script(fake::kPictureRoute, -1, fake::Reply{200, png, "image/png"}, "local.png");
    cloud_->script(fake::kPictureRoute, -1, fake::Reply{200, png, "image/png"}, "a.png");
    const std::string port = std::to_string(cloud_port());
    const std::string inside = "http://inside.brindlet.test:" + port + "/pictures/local.png";
    cloud_->script(fake::kPictureRoute, -1,
                   fake::Reply{302, "", "text/plain", {{"Location", inside}}}, "hop.png");
    // A redirect is not refused as such. This one is relative, so it has to be resolved against
    // the address it came from, and it stays on the permitted host.
    cloud_->script(fake::kPictureRoute, -1,
                   fake::Reply{302, "", "text/plain", {{"Location", "a.png"}}}, "moved.png");
    // The declared type contains a quote and an event attribute. Copied into the HTML as it
    // stands, it could close the src attribute and add a handler of its own.
    cloud_->script(fake::kPictureRoute, -1, fake::Reply{200, png, "image/png\" onerror=\"alert(1)"},
                   "quoted.png");
    // The addresses cover the different ways inside: literal loopback in both address families, a
    // link-local address, localhost, a name that resolves inside, and a permitted address that
    // redirects there.
    const std::vector<std::string> refused = {
        cloud_->url() + "/pictures/local.png",
        "http://[::1]:" + port + "/pictures/local.png",
        "http://169.254.169.254/latest/meta-data/x.png",
        "http://localhost:" + port + "/pictures/local.png",
        inside,
        picture_base() + "/pictures/hop.png",
    };
    std::string html;
    for (const auto& url : refused)
        html += "<img src=\"" + url + "\">";
    const std::string moved = picture_base() + "/pictures/moved.png";
    const std::string quoted = picture_base() + "/pictures/quoted.png";
    const std::string out = signatures::inline_signature_images(
        client, picture_net(), html + "<img src=\"" + moved + "\"><img src='" + quoted + "'>");
    // The search includes both quotes, so each address must still be the whole value of its
    // attribute, unchanged.
    for (const auto& url : refused)
        EXPECT_THAT(out, HasSubstr("\"" + url + "\"")) << url;
    EXPECT_EQ(out.find(moved), std::string::npos);
    EXPECT_THAT(out, HasSubstr("'data:image/png;base64," + base64::encode(png) + "'"));
    EXPECT_THAT(out, Not(HasSubstr("onerror")));
    // An unchanged link alone does not prove that nothing was fetched. The server's own record
    // does, and it matters most for hop.png, where the first request is allowed and only the one
    // after it is forbidden.
    for (const auto& request : cloud_->requests_of(fake::kPictureRoute))
        EXPECT_EQ(request.target.find("local.png"), std::string::npos) << request.target;
}

// A picture far over the limit is not read to its end: the read stops just past the limit.
TEST_F(SendTest, OversizedSignaturePictureIsNotReadWhole) {
    constexpr std::size_t kChunk = 64 * 1024;
    constexpr std::size_t kWhole = 64 * 1024 * 1024;
    // The server's thread adds to the counter while the test runs, hence the atomic type. Bytes
    // are counted once the write has accepted them, so the number includes data still sitting in
    // socket buffers that the client never read.
    std::atomic<std::size_t> sent{0};
    httplib::Server server;
    server.Get("/huge.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/png", [&](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(kChunk, 'x');
            if (sent >= kWhole) {
                sink.done();
                return true;
            }
            // A failed write means the client has hung up. Returning false ends the response, so
            // the remaining chunks are not produced.
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            sent += kChunk;
            return true;
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    // The port is bound before the thread starts, but the request and the later stop() both count
    // on a server loop that is already running.
    while (!server.is_running())
        std::this_thread::yield();
    const std::string url = fmt::format("http://pictures.brindlet.test:{}/huge.png", port);
    const std::string out =
        signatures::inline_signature_images(client, picture_net(), "<img src=\"" + url + "\">");
    // Stopping the server makes the listening call return, without which the join would wait for
    // ever. Both come before the checks, so the counter no longer changes when it is read.
    server.stop();
    serving.join();
    EXPECT_THAT(out, HasSubstr(url));
    // A quarter of the body is 16 MiB, far above the picture limit. The wide margin leaves room
    // for what the socket buffers take in, yet still fails if the whole 64 MiB is read.
    EXPECT_LT(sent.load(), kWhole / 4) << "the body was read past the limit";
}

// A picture that stops sending stays a link; the others are still inlined.
TEST_F(SendTest, StalledSignaturePictureStaysALink) {
    using std::chrono::milliseconds;
    http::Client impatient(http::Timeouts{milliseconds(5000), std::chrono::seconds(1)});
    const std::string png = std::string("\x89PNG", 4) + "rest";
    fake::Reply stalled{200, "", "image/png"};
    // Headers at once, then no byte of the body for longer than the client waits.
    stalled.pieces = {{milliseconds(4000), png}};
    cloud_->script(fake::kPictureRoute, 1, stalled, "slow.png");
    cloud_->script(fake::kPictureRoute, 1, fake::Reply{200, png, "image/png"}, "a.png");
    const std::string base = picture_base() + "/pictures/";
    // The slow picture stands first, so the second can be inlined only if the failure does not
    // stop the work on the remaining ones.
    const std::string out = signatures::inline_signature_images(
        impatient, picture_net(),
        "<img src=\"" + base + "slow.png\"><img src=\"" + base + "a.png\">");
    EXPECT_THAT(out, HasSubstr(base + "slow.png"));
    EXPECT_THAT(out, HasSubstr("data:image/png;base64," + base64::encode(png)));
}

} // namespace
} // namespace brindlet::cmd::send

namespace brindlet::cmd::attachments {
namespace {

// The derived class adds nothing of its own. It gives these tests a suite name in their own
// namespace while keeping the accounts, the fake cloud and write_file.
class AttachmentFiles : public send::SendTest {};

// A name past the file system's limit is shortened before its extension, and an attachment
// that cannot be fetched costs the draft none of the others.
TEST_F(AttachmentFiles, LongNamesAreShortenedAndOneFailureKeepsTheOthers) {
    namespace fs = std::filesystem;
    std::string stem;
    for (int i = 0; i < 150; ++i)
        stem += "ž"; // 300 bytes
    records::MessageView draft;
    draft.id = "d-long";
    draft.thread_id = "t-long";
    // The middle id holds no data and names nothing that Gmail knows, so its fetch fails. Its
    // place between two good attachments shows that the work goes on after a failure.
    draft.attachments = {
        {"data:" + base64::encode("ilgas"), stem + ".pdf", "application/pdf", 5, ""},
        {"no-such-gmail-attachment", "dingęs.txt", "text/plain", 3, ""},
        {"data:" + base64::encode("trumpas"), "a.txt", "text/plain", 7, ""}};
    ASSERT_TRUE(db::upsert_message(*db_of("g1"), draft));
    auto store = ctx("g1");
    auto paths = attachments_to_files(store.store, store.api, draft.id);
    ASSERT_TRUE(paths) << paths.error();
    ASSERT_EQ(paths->size(), 2u);
    const std::string long_name = fs::path((*paths)[0]).filename().string();
    // A file name may hold 255 bytes, which leaves 251 for the stem after ".pdf". Each letter
    // takes two bytes, so the cut moves back to 250, that is 125 whole letters.
    EXPECT_EQ(long_name, stem.substr(0, 250) + ".pdf"); // 254 bytes: no "ž" is cut in half
    EXPECT_EQ(*local_file_data(*state, (*paths)[0]), base64::encode("ilgas"));
    EXPECT_EQ(fs::path((*paths)[1]).filename(), "a.txt");
    // The directory must hold no temporary files afterwards, neither from the successful writes
    // nor from the failed fetch.
    for (const auto& entry : fs::directory_iterator(fs::path((*paths)[0]).parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp-")) << entry.path();
}

// A save writes only where a save dialog pointed, never through a link, and a failed fetch
// keeps the old file; the scratch copies come back as files.
TEST_F(AttachmentFiles, SaveOnlyToAPickedTargetAndCopiesOfADraft) {
    namespace fs = std::filesystem;
    records::MessageView draft;
    // The id contains colons and a slash. Since it names the directory for the copies, these have
    // to be replaced, or the slash would open another directory level.
    draft.id = "i:s1:Drafts/x:7";
    draft.thread_id = "t-d";
    // Each entry tests another rule: a slash in a name becomes an underscore, a picture embedded
    // by content id is left out, and a blank name gets the default one. That is why three
    // attachments give two paths.
    draft.attachments = {
        {"data:" + base64::encode("pirmas"), "a/b.txt", "text/plain", 6, ""},
        {"data:" + base64::encode("paveikslas"), "p.png", "image/png", 10, "cid-1"},
        {"data:" + base64::encode("antras"), "  ", "text/plain", 6, std::nullopt}};
    ASSERT_TRUE(db::upsert_message(*db_of("g1"), draft));
    auto store = ctx("g1");
    auto paths = attachments_to_files(store.store, store.api, draft.id);
    ASSERT_TRUE(paths) << paths.error();
    ASSERT_EQ(paths->size(), 2u);
    EXPECT_EQ(fs::path((*paths)[0]).filename(), "a_b.txt");
    EXPECT_EQ(fs::path((*paths)[0]).parent_path().filename(), "i_s1_Drafts_x_7");
    EXPECT_EQ(fs::path((*paths)[1]).filename(), "priedas");
    EXPECT_EQ(*local_file_data(*state, (*paths)[1]), base64::encode("antras"));
    // An unknown message gives an empty list, not an error.
    EXPECT_TRUE(attachments_to_files(store.store, store.api, "unknown")->empty());

    const fs::path target = dir.path() / "saved" / "kopija.txt";
    // The old content is there from the start, so each refused or failed save can be checked for
    // leaving it untouched.
    write_file(target, "senas");
    const std::string data_id = "data:" + base64::encode("naujas");
    Status unpicked = save_attachment(store.store, store.api, draft.id, data_id, target.string());
    ASSERT_FALSE(unpicked);
    EXPECT_EQ(unpicked.error(), "Nepavyko išsaugoti: vieta nepasirinkta išsaugojimo lange");
    // The purpose is "save" here, where the tests for reading record "read". The single record
    // serves both the failed attempt and the successful one after it, so a failure does not use up
    // the choice.
    ASSERT_TRUE(send::record_picked(*state, target.string(), "save"));
    // The fetch fails (no such Gmail attachment): the old file stays.
    EXPECT_FALSE(save_attachment(store.store, store.api, draft.id, "gone", target.string()));
    EXPECT_EQ(*local_file_data(*state, target.string()), base64::encode("senas"));
    ASSERT_TRUE(save_attachment(store.store, store.api, draft.id, data_id, target.string()));
    EXPECT_EQ(*local_file_data(*state, target.string()), base64::encode("naujas"));
    // A link put at the picked place is not written through.
    fs::remove(target);
    // The link points to a file that does not exist. Writing through it would create that file, so
    // its absence afterwards proves that the link was not followed.
    fs::create_symlink(dir.path() / "elsewhere", target);
    EXPECT_FALSE(save_attachment(store.store, store.api, draft.id, data_id, target.string()));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));

    // The same path is tried twice, first missing and then present. The answers show that
    // existence is checked before the location: a missing file is reported as such, and an
    // existing one in the data directory is refused.
    EXPECT_EQ(open_local_file(*state, app, (state->data_dir / "x").string()).error(),
              "Failas nerastas: No such file or directory");
    write_file(state->data_dir / "x", "d");
    EXPECT_EQ(open_local_file(*state, app, (state->data_dir / "x").string()).error(), kRefusedText);
    const std::vector<std::string> calls = recorder.calls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("opener", 0) == 0;
    })) << "nothing was opened";
}

// A preview opens a picked file or a scratch copy of an attachment, and nothing else.
TEST_F(AttachmentFiles, QuickLookOpensPickedFilesAndAttachmentCopies) {
    namespace fs = std::filesystem;
    records::MessageView mail;
    mail.id = "q1";
    mail.thread_id = "t-q";
    mail.attachments = {
        {"data:" + base64::encode("turinys"), "ataskaita.txt", "text/plain", 7, ""}};
    ASSERT_TRUE(db::upsert_message(*db_of("g1"), mail));
    const fs::path picked = dir.path() / "docs" / "pasirinktas.txt";
    const fs::path unpicked = dir.path() / "docs" / "kitas.txt";
    write_file(picked, "a");
    write_file(unpicked, "b");
    ASSERT_TRUE(send::record_picked(*state, picked.string(), "read"));
    const std::string data_id = mail.attachments[0].attachment_id;
    using Opt = std::optional<std::string>;
    // The rows also settle which argument wins. An unpicked path is refused even when a valid
    // message and attachment come with it, so there is no falling back to the attachment, and a
    // message without an attachment id names no file.
    struct Case {
        Opt path, message, attachment;
        const char* error; // "" when it opens
    } cases[] = {
        {picked.string(), {}, {}, ""},
        {unpicked.string(), {}, {}, kRefusedText},
        {unpicked.string(), "q1", data_id, kRefusedText},
        {{}, "q1", {}, "Nenurodytas failas"},
        {{}, "q1", data_id, ""},
    };
    auto store = ctx("g1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or("-") + " " + c.message.value_or("-"));
        // The recorder keeps its calls across the cases, so the count before the call marks where
        // the new ones begin. Without it, the first successful case would make every later one
        // look opened.
        const std::size_t before = recorder.calls().size();
        Status looked = quick_look(store.store, store.api, app, c.path, c.message, c.attachment,
                                   std::string("ataskaita.txt"));
        const std::vector<std::string> calls = recorder.calls();
        const bool opened = std::any_of(
            calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
            [](const std::string& call) { return call.rfind("opener.open_path ", 0) == 0; });
        if (*c.error) {
            ASSERT_FALSE(looked);
            EXPECT_EQ(looked.error(), c.error);
            EXPECT_FALSE(opened);
        } else {
            ASSERT_TRUE(looked) << looked.error();
            ASSERT_TRUE(opened);
            // The prefix "opener.open_path " is 17 characters long, so the rest is the path. Using
            // the last call assumes that nothing is recorded after the opening.
            const std::string shown = calls.back().substr(17);
            EXPECT_EQ(fs::path(shown).filename(),
                      c.path ? fs::path(*c.path).filename() : fs::path("ataskaita.txt"));
            if (!c.path) {
                // For an attachment the opened file is a copy, so its content is compared too: the
                // right name alone would not show that the data was written before the opening.
                EXPECT_EQ(testing::read_file(shown), "turinys");
            }
        }
    }
}

} // namespace
} // namespace brindlet::cmd::attachments
