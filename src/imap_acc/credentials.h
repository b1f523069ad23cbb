// The connection data of an IMAP-kind account, built afresh for every operation, and the
// injected source of Microsoft access tokens.
#pragma once

#include "records/accounts.h"
#include "util/once_slot.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::state {
struct AppState;
}
namespace brindlet::accounts {
struct StoreCtx;
}
namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::imap_acc {

struct MicrosoftLogin {
    std::string client_id;
    std::string refresh_key; // the secret-store key of the refresh token
};

// Owns copies of every text; nothing refers back to the account list.
struct ImapCredentials {
    std::string imap_host;
    std::uint16_t imap_port = 0; // 0 means 993
    std::string smtp_host;
    std::uint16_t smtp_port = 0;
    std::string username;
    std::string oauth;
    std::string password; // empty for Microsoft accounts
    std::string email;
    std::string user_name;
    std::optional<MicrosoftLogin> microsoft;
};

// Both calls block; they run on the blocking pool or a watcher thread only.
struct MsTokenProvider {
    std::function<Result<std::string>(const std::string& client_id, const std::string& refresh_key)>
        access_token;
    std::function<void(const std::string& refresh_key)> drop_cached;
};

// Installed once at start-up; empty until then (a Microsoft login then fails).
OnceSlot<MsTokenProvider>& ms_token_provider_slot();

// The hosts, ports, login name and method of the config; nothing else is filled.
ImapCredentials credentials_of(const ImapConfig& config);

// Errors: "Dėžutė ne IMAP", "Nustatymuose įvesk Microsoft Client ID",
// "Nėra IMAP slaptažodžio – pridėk dėžutę iš naujo".
Result<ImapCredentials> imap_credentials(state::AppState& state, const Account& account,
                                         std::string_view user_name, secrets::SecretStore& secrets);
Result<ImapCredentials> imap_credentials(state::AppState& state, const Account& account,
                                         std::string_view user_name);

// The current account with current_user_name.
Result<ImapCredentials> current_imap_credentials(const accounts::StoreCtx& ctx);

} // namespace brindlet::imap_acc
