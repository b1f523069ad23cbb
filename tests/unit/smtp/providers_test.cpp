/*
 * Pins how guess_servers turns an address or a bare domain into mail server settings. One test
 * compares whole guesses for typical and odd input; the other walks every listed domain and also
 * feeds the guessed SMTP host to smtp_host_files_sent. A change to the provider rows has to be
 * made here as well.
 */
#include "imap_acc/providers.h"
#include "imap_acc/smtp.h"

#include <gtest/gtest.h>

namespace brindlet::imap_acc {
namespace {

TEST(GuessServers, KnownAndUnknownDomains) {
    struct Case {
        std::string input;
        records::ImapGuess expected;
    };
    const std::vector<Case> cases = {
        {"jonas@gmail.com", {"imap.gmail.com", 993, "smtp.gmail.com", 465, true}},
        {"Jonas@GMAIL.COM  ", {"imap.gmail.com", 993, "smtp.gmail.com", 465, true}},
        {"hotmail.com", {"outlook.office365.com", 993, "smtp-mail.outlook.com", 587, true}},
        {"a@b@icloud.com", {"imap.mail.me.com", 993, "smtp.mail.me.com", 587, true}},
        {"x@inbox.lt", {"imap.mail.ru", 993, "smtp.mail.ru", 465, true}},
        {"x@mail.gmail.com", {"mail.mail.gmail.com", 993, "mail.mail.gmail.com", 465, false}},
        {"x@gmail.com.lt", {"mail.gmail.com.lt", 993, "mail.gmail.com.lt", 465, false}},
        {"x@Įmonė.LT", {"mail.įmonė.lt", 993, "mail.įmonė.lt", 465, false}},
        {"vardas@", {"mail.", 993, "mail.", 465, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(guess_servers(c.input), c.expected);
    }
}

// The shape the rest of the program relies on: 21 domains in nine rows, SMTP ports by row,
// and exactly the Gmail and Microsoft rows filing sent mail themselves.
TEST(GuessServers, TableShape) {
    const std::vector<std::vector<std::string>> rows = {
        {"gmail.com", "googlemail.com"},
        {"outlook.com", "hotmail.com", "live.com", "msn.com"},
        {"yahoo.com"},
        {"icloud.com", "me.com", "mac.com"},
        {"zoho.com", "zohomail.com"},
        {"gmx.com", "gmx.net"},
        {"yandex.com", "yandex.ru"},
        {"mail.ru", "inbox.lt"},
        {"telia.lt", "takas.lt", "teo.lt"},
    };
    // One port for each row above, in the same order.
    const std::vector<std::uint16_t> ports = {465, 587, 465, 587, 465, 587, 465, 465, 465};
    std::size_t domains = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // The reference guess uses the bare domain and the loop uses an address, so both forms
        // have to agree.
        const records::ImapGuess first = guess_servers(rows[row].front());
        for (const std::string& domain : rows[row]) {
            SCOPED_TRACE(domain);
            ++domains;
            const records::ImapGuess guess = guess_servers("a@" + domain);
            EXPECT_TRUE(guess.known);
            EXPECT_EQ(guess.imap_port, 993);
            EXPECT_EQ(guess.smtp_port, ports[row]);
            EXPECT_EQ(guess, first);
            EXPECT_EQ(smtp_host_files_sent(guess.smtp_host), row < 2);
        }
    }
    EXPECT_EQ(domains, 21U);
}

} // namespace
} // namespace brindlet::imap_acc
