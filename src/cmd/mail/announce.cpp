/*
 * Turns new mail and sign-in codes into desktop toasts with Lithuanian or English texts.
 * announce_new_mail lets the account's rules pick the messages and then shows at most one toast:
 * sender and subject for a single message, a count and the first names for several.
 * notifications_on stands apart: neither announcing function calls it, so that check is left to
 * their callers.
 */
#include "cmd/mail/announce.h"

#include "log/log.h"
#include "rules/rules.h"
#include "shell/localize.h"
#include "shell/notify_rules.h"
#include "shell/toasts.h"
#include "state/app_state.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::mail {

namespace {

constexpr std::size_t kNamesShown = 3;

std::string subject_or_none(state::AppState& state, const std::string& subject) {
    return subject.empty() ? shell::localize(state, "(be temos)", "(no subject)") : subject;
}

std::string first_names(const std::vector<const records::MessageRef*>& picked) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < picked.size() && i < kNamesShown; ++i)
        names.push_back(shell::sender_display_name(picked[i]->from));
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string with_label(const std::string& title, const std::optional<std::string>& label) {
    return label ? fmt::format("{} · {}", title, *label) : title;
}

} // namespace

bool notifications_on(const nlohmann::json& prefs) {
    // Only a stored boolean false silences at this point. A missing flag, a value of another type
    // such as the text "false", or prefs that are not an object all go on to the quiet rules.
    if (prefs.is_object()) {
        auto flag = prefs.find("notifications");
        if (flag != prefs.end() && flag->is_boolean() && !flag->get<bool>())
            return false;
    }
    return shell::notifications_allowed(prefs, false);
}

void announce_code(state::AppState& state, platform::AppHandle& app,
                   const records::CodeItem& item) {
    // An item without a code is shown as a link: the text is the mail's subject and the action
    // value is the link, or an empty string when there is none.
    const bool is_code = item.code.has_value();
    std::string text =
        is_code ? shell::localize(state, "Kodas: {0}", "Code: {0}", {*item.code}) : item.subject;
    std::string label = is_code ? shell::localize(state, "Kopijuoti kodą", "Copy code")
                                : shell::localize(state, "Atidaryti nuorodą", "Open link");
    shell::toast_action(app, shell::sender_display_name(item.from), std::move(text), is_code,
                        is_code ? *item.code : item.link.value_or(""), std::move(label));
}

void announce_new_mail(state::AppState& state, platform::AppHandle& app, db::Db& db,
                       const nlohmann::json& prefs, const std::vector<records::MessageRef>& mail,
                       const std::optional<std::string>& account_label) {
    if (mail.empty())
        return;
    // Each account's own rules decide its notifications, as they decide its sorting.
    auto rules = rules::load_mail_rules(db);
    if (!rules) {
        // Announced without the rules rather than not at all: new mail is not missed.
        applog::log_line("ERROR", fmt::format("Pranešimų taisyklės: {}", rules.error()));
    }
    const auto picked =
        rules::new_mail_to_notify(db, rules.value_or(std::vector<records::Rule>{}), prefs, mail);
    if (picked.empty())
        return;
    if (picked.size() == 1) {
        const records::MessageRef& one = *picked.front();
        auto title = with_label(shell::sender_display_name(one.from), account_label);
        auto text = subject_or_none(state, one.subject);
        // Mail of another account is passed without its thread id too, so the toast names no
        // thread to open.
        if (account_label) {
            shell::toast_activation(app, std::move(title), std::move(text), std::nullopt, "", "");
            return;
        }
        shell::toast_activation(app, std::move(title), std::move(text), one.thread_id,
                                shell::localize(state, "Atidaryti", "Open"),
                                shell::localize(state, "Atsakyti", "Reply"));
        return;
    }
    // With four messages picked from A, B, C and D, the title counts 4 and the text lists A, B, C.
    auto count = shell::localize(state, "{0} nauji laiškai", "{0} new emails",
                                 {std::to_string(picked.size())});
    shell::toast_activation(app, with_label(count, account_label), first_names(picked),
                            std::nullopt, "", "");
}

} // namespace brindlet::cmd::mail
