/*
 * Checks for updates, announces them and starts the install. check_update asks the developer
 * folder first, then the cache, then the updater. run_update takes the folder's script or posts
 * install_release to the blocking pool; that task outlasts the command's reply, so it reports
 * failure through an event. A process-wide cache limits how often the updater is asked, and the
 * stored "update_notified" version keeps one release from being announced again.
 */
#include "cmd/updates/release.h"

#include "accounts/settings.h"
#include "cmd/dispatch.h"
#include "db/settings.h"
#include "records/codec.h"
#include "secrets/secret_store.h"
#include "shell/localize.h"
#include "shell/toasts.h"
#include "state/app_state.h"
#include "update/update_source.h"
#include "update/version.h"
#include "util/text.h"

#include <mutex>

namespace brindlet::cmd {
namespace {

std::optional<std::filesystem::path> source_folder(state::AppState& state) {
    return update::find_update_source(
        accounts::get_setting(accounts::unscoped(state), "source_dir"));
}

// Check, notes and the "platforms" rule: the outcome, or the check's error.
Result<std::optional<update::ReleaseOutcome>> release_check(platform::AppHandle& app,
                                                            std::string_view running) {
    if (!app.updater)
        return fail("no updater");
    auto answer = app.updater->check();
    if (!answer) {
        // An updater error that mentions "platforms" is answered as no release, so even a forced
        // check then says there is nothing new instead of failing.
        if (answer.error().find("platforms") != std::string::npos)
            return std::optional<update::ReleaseOutcome>();
        return answer.failure();
    }
    if (!*answer)
        return std::optional<update::ReleaseOutcome>();
    // The first star opens the Result, the second the optional release; both were tested above.
    const platform::Release& release = **answer;
    const std::string notes = release.notes.value_or("");
    std::string since = update::changelog_since(notes, running);
    // When no section of the notes can be picked out for the running version, the full notes are
    // shown rather than none.
    return std::optional(update::ReleaseOutcome{release.version, since.empty() ? notes : since});
}

// One lock across read, compare and store, so two checks at once show one notification.
void announce_once(platform::AppHandle& app, state::AppState& state, const std::string& version) {
    static std::mutex lock;
    {
        // The guard covers this block alone, so the lock is free again before the toast is shown.
        // The version is stored first: a toast that fails is not tried again. An unreadable
        // setting counts as not yet announced.
        std::lock_guard guard(lock);
        if (db::db_get_setting(*state.main_db, "update_notified").value_or("") == version)
            return;
        (void)db::db_set_setting(*state.main_db, "update_notified", version);
    }
    (void)shell::show_toast(
        app,
        shell::localize(state, "Yra nauja Brindlet versija {0}", "Brindlet {0} is available",
                        {version}),
        shell::localize(state, "Atnaujink kairėje apačioje – tai užtruks kelias sekundes.",
                        "Update from the bottom left – it takes a few seconds."));
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    // The search goes on behind the inserted text, so an error message that itself contains "{0}"
    // is neither filled in again nor able to keep the loop running. `what` must not be empty, as
    // an empty text is found at every position.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string bad_signature_text(std::string_view site, bool english) {
    const std::string_view sentence =
        english ? "The update file is still being prepared or is damaged (the signature doesn't "
                  "match). Try again in a few minutes"
                : "Atnaujinimo failas dar ruošiamas arba sugadintas (parašas nesutampa). "
                  "Pabandyk po kelių minučių";
    // Without a site the sentence is simply closed with a full stop; otherwise the advice to
    // install from the site follows and the text ends with the address.
    if (site.empty())
        return std::string(sentence) + ".";
    return std::string(sentence) +
           (english ? " – if it keeps happening, install from " : " – jei kartosis, įdiek iš ") +
           std::string(site);
}

// One per process, on the clock of the runtime the commands run on.
update::ReleaseCheckCache& process_cache(Clock& clock) {
    // The first call fixes the clock; later arguments are ignored. That clock must therefore live
    // as long as the cache is used.
    static update::ReleaseCheckCache cache(clock);
    return cache;
}

} // namespace

UpdateTexts update_texts(state::AppState& state) {
    // localize fills "{0}" with the argument, so giving it "{0}" puts the placeholder back.
    // install_release can then insert the error once it is known, without needing the state or the
    // language.
    const shell::TextArgs keep{"{0}"};
    const std::string_view site = shell::site_url();
    return {shell::localize(state, "Nepavyko patikrinti atnaujinimo: {0}",
                            "Couldn't check for the update: {0}", keep),
            shell::localize(state, "Naujesnės versijos nėra", "There's no newer version"),
            shell::localize(state, bad_signature_text(site, false), bad_signature_text(site, true)),
            shell::localize(state, "Nepavyko įdiegti atnaujinimo: {0}",
                            "Couldn't install the update: {0}", keep)};
}

Result<records::UpdateInfo> check_update(platform::AppHandle& app, state::AppState& state,
                                         update::ReleaseCheckCache& cache, bool force) {
    const std::string running = app.config ? app.config->version : "";
    auto developer = update::read_update_info(running, source_folder(state));
    // A developer folder settles the answer by itself: the cache is neither read nor changed, and
    // no notification is shown.
    if (developer.source_found)
        return developer;

    std::optional<update::ReleaseOutcome> outcome;
    // A forced check acts as if nothing were cached, but its answer is stored below and serves
    // later unforced checks.
    auto cached = force ? std::nullopt : cache.fresh();
    if (cached) {
        outcome = *cached;
    } else {
        auto checked = release_check(app, running);
        // Leaves before the store, so a failed forced check does not replace what is cached.
        if (!checked && force)
            return fail(shell::localize(state, "Nepavyko patikrinti atnaujinimų: {0}",
                                        "Couldn't check for updates: {0}", {checked.error()}));
        if (checked)
            outcome = *checked;
        // An unforced check that failed arrives here with an empty outcome and is stored like an
        // answer of no release. An updater that is down is thus not asked at every check, and the
        // user sees no error.
        cache.store(outcome);
    }

    records::UpdateInfo info;
    info.current = running;
    // Cached outcomes pass through this comparison as well, so announce_once can be called many
    // times for one version; its stored setting keeps that quiet.
    if (outcome && update::is_newer_version(outcome->version, running)) {
        info.available = outcome->version;
        info.notes = outcome->notes;
        announce_once(app, state, outcome->version);
    }
    return info;
}

void install_release(platform::AppHandle app, const UpdateTexts& texts) {
    // Each return in this lambda gives the text of one way the install can fail, and the event
    // below sends it to the windows.
    auto message = [&]() -> std::string {
        if (!app.updater)
            return replace_all(texts.check_failed, "{0}", "no updater");
        // Asks the updater anew instead of using the cache, which holds a version and notes but
        // not the Release object that the download needs.
        auto checked = app.updater->check();
        if (!checked)
            return replace_all(texts.check_failed, "{0}", checked.error());
        if (!*checked)
            return texts.nothing_newer;
        Status installed = app.updater->download_and_install(**checked);
        if (installed)
            app.updater->restart();
        // Lower-casing lets "Signature" and "signature" both match. This case gets its own advice
        // and drops the raw error, because waiting a few minutes may be enough.
        if (text::ascii_lower(installed.error()).find("signature") != std::string::npos)
            return texts.bad_signature;
        return replace_all(texts.install_failed, "{0}", installed.error());
    }();
    if (app.windows)
        (void)app.windows->emit("update-failed", json_string(message), std::nullopt);
}

Status run_update(platform::AppHandle& app, state::AppState& state, Runtime& runtime) {
    if (auto folder = source_folder(state); folder && update::has_package_json(*folder)) {
        // The log path is settled first, so the script is not started when there is nowhere to log
        // to.
        BRINDLET_TRY_ASSIGN(auto log, update::update_log_path());
        const auto client =
            accounts::google_client(accounts::unscoped(state), secrets::process_secrets());
        return update::run_update_script(app, *folder, {client.id, client.secret}, log);
    }
    // The texts are made here, in the capture, while the state is at hand; the task holds copies
    // of them and of the handle. The success returned below means that the install was queued, not
    // that it worked.
    runtime.post_blocking([app, texts = update_texts(state)] { install_release(app, texts); });
    return {};
}

void register_update_commands() {
    register_handler("check_update", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto info, check_update(call.app(), call.state(),
                                                    process_cache(call.runtime().clock()),
                                                    call.opt_bool("force").value_or(false)));
        return records::write(info);
    });
    register_handler("run_update", [](const Call& call) -> Result<std::string> {
        return null_or(run_update(call.app(), call.state(), call.runtime()));
    });
    register_handler("open_update_log", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto log, update::update_log_path());
        if (!call.app().opener)
            return fail("no opener");
        return null_or(call.app().opener->open_path(log));
    });
}

} // namespace brindlet::cmd
