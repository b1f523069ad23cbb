/*
 * Turns a mail address into suggested server settings by comparing the part after its last "@"
 * with a fixed table, and forms the host names from the domain when no row matches. The table is
 * built once, on the first call, and the last field of the answer tells the two cases apart.
 */
#include "imap_acc/providers.h"

#include "util/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <vector>

namespace brindlet::imap_acc {

namespace {

struct Provider {
    std::vector<std::string_view> domains;
    std::string_view imap_host;
    std::string_view smtp_host;
    std::uint16_t smtp_port;
};

// The SMTP hosts of the first two rows carry "gmail" and "outlook", so sending through them
// files no Sent copy of ours: those providers file it themselves.
const std::array<Provider, 9>& providers() {
    // The views point at string literals, so they stay valid for the whole run. The row count is
    // part of the type: a tenth row needs the 9 raised in both places.
    static const std::array<Provider, 9> table{{
        {{"gmail.com", "googlemail.com"}, "imap.gmail.com", "smtp.gmail.com", 465},
        {{"outlook.com", "hotmail.com", "live.com", "msn.com"},
         "outlook.office365.com",
         "smtp-mail.outlook.com",
         587},
        {{"yahoo.com"}, "imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465},
        {{"icloud.com", "me.com", "mac.com"}, "imap.mail.me.com", "smtp.mail.me.com", 587},
        {{"zoho.com", "zohomail.com"}, "imap.zoho.com", "smtp.zoho.com", 465},
        {{"gmx.com", "gmx.net"}, "imap.gmx.com", "mail.gmx.com", 587},
        {{"yandex.com", "yandex.ru"}, "imap.yandex.com", "smtp.yandex.com", 465},
        {{"mail.ru", "inbox.lt"}, "imap.mail.ru", "smtp.mail.ru", 465},
        {{"telia.lt", "takas.lt", "teo.lt"}, "imap.telia.lt", "smtp.telia.lt", 465},
    }};
    return table;
}

} // namespace

records::ImapGuess guess_servers(std::string_view address) {
    const std::size_t at = address.rfind('@');
    const std::string_view after = at == std::string_view::npos ? address : address.substr(at + 1);
    const std::string domain = text::to_lower(text::trim(after));
    for (const Provider& row : providers()) {
        if (std::find(row.domains.begin(), row.domains.end(), domain) != row.domains.end())
            return {std::string(row.imap_host), 993, std::string(row.smtp_host), row.smtp_port,
                    true};
    }
    const std::string host = fmt::format("mail.{}", domain);
    return {host, 993, host, 465, false};
}

} // namespace brindlet::imap_acc
