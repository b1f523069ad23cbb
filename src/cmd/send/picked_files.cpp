/*
 * Reduces a picked path to one canonical spelling and stores it with its purpose and the mailbox
 * clock's time. The dialog handler has no way to return an error, so it logs one instead.
 */
#include "cmd/send/picked_files.h"

#include "db/picked_files.h"
#include "log/log.h"
#include "platform/state_manager.h"
#include "state/app_state.h"

#include <filesystem>
#include <fmt/format.h>

namespace brindlet::cmd::send {

Status record_picked(state::AppState& state, std::string_view path, std::string_view purpose) {
    namespace fs = std::filesystem;
    if (purpose != "read" && purpose != "save")
        return fail("Nežinoma paskirtis");
    const fs::path chosen{std::string(path)};
    std::error_code ec;
    fs::path canonical;
    // Resolving the whole path requires the file to exist, which a file to read must. A save
    // target may be new, so only its folder is resolved: a bare "out.txt" lands in the current
    // folder.
    if (purpose == "read") {
        canonical = fs::canonical(chosen, ec);
    } else {
        if (!chosen.has_filename())
            return fail("Nenurodytas failas");
        canonical =
            fs::canonical(chosen.parent_path().empty() ? fs::path(".") : chosen.parent_path(), ec) /
            chosen.filename();
    }
    // Must precede any use of the path: after a failed folder lookup it holds just the file name.
    if (ec)
        return fail(ec.message());
    if (!state.main_db)
        return fail("DB klaida: nėra duomenų bazės");
    return db::insert_picked_file(*state.main_db, canonical.string(), std::string(purpose),
                                  state::mailbox_now_ms(state.mailbox));
}

void record_dialog_pick(platform::AppHandle& app, const std::string& path,
                        std::string_view purpose) {
    auto state = app.state ? app.state->get<state::AppState>() : nullptr;
    if (!state)
        return;
    if (Status recorded = record_picked(*state, path, purpose); !recorded)
        applog::log_line("ERROR", fmt::format("Failo pasirinkimas: {}", recorded.error()));
}

} // namespace brindlet::cmd::send
