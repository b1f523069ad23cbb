// The desktop notifications of new mail and sign-in codes that the synchronisations show.
#pragma once

#include "db/db.h"
#include "records/results.h"
#include "records/views.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::platform {
class AppHandle;
}
namespace brindlet::state {
struct AppState;
}

namespace brindlet::cmd::mail {

// The preference `notifications` false silences everything; otherwise the quiet rules decide.
bool notifications_on(const nlohmann::json& prefs);

// One toast with the code ("Kopijuoti kodą") or the link ("Atidaryti nuorodą").
void announce_code(state::AppState& state, platform::AppHandle& app, const records::CodeItem& item);

// The messages `messages_to_notify` picks, with Open/Reply for a single one. With an
// `account_label` (another account's mail) the titles name it and carry no buttons.
void announce_new_mail(state::AppState& state, platform::AppHandle& app, db::Db& db,
                       const nlohmann::json& prefs, const std::vector<records::MessageRef>& mail,
                       const std::optional<std::string>& account_label = std::nullopt);

} // namespace brindlet::cmd::mail
