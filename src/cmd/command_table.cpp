/*
 * Holds the compile-time table of commands and finds one by name. Each entry is built by row()
 * from a name, a mode, a Receives value, a note on defaults and argument specs made by the small
 * helpers; on_blocking_pool() wraps the rows that also need the blocking flag. Entries stay in
 * byte order of their names because find_command() does a binary search, and static_asserts stop
 * the build when the order, the size or the number of Sync rows drifts. The index find_command()
 * returns is a position in the span from command_table().
 */
#include "cmd/command_table.h"

#include <algorithm>

namespace brindlet::cmd {
namespace {

// Short names for the enum values, so that a row of the table fits on one line. They live in the
// unnamed namespace and do not reach other files.
constexpr Mode sync = Mode::Sync;
constexpr Mode async = Mode::Async;
constexpr Receives none = Receives::None;
constexpr Receives H = Receives::H;
constexpr Receives S = Receives::S;
constexpr Receives HS = Receives::HS;

// The helpers from here to records() each describe one argument: its key, its kind, and a record
// name that stays empty except for the two record kinds. str("id") gives {"id", ArgKind::String,
// {}}. The key is a view, not a copy, so it must come from a string literal or other text that
// lives as long as the table.
constexpr ArgSpec str(std::string_view key) {
    return {key, ArgKind::String, {}};
}
// The opt_ helpers mark an argument that may be absent. What absence stands for can be noted in
// the row's defaults text, as "baseUrl: null" is for ai_models.
constexpr ArgSpec opt_str(std::string_view key) {
    return {key, ArgKind::OptString, {}};
}
constexpr ArgSpec integer(std::string_view key) {
    return {key, ArgKind::Integer, {}};
}
constexpr ArgSpec opt_integer(std::string_view key) {
    return {key, ArgKind::OptInteger, {}};
}
constexpr ArgSpec boolean(std::string_view key) {
    return {key, ArgKind::Boolean, {}};
}
constexpr ArgSpec opt_boolean(std::string_view key) {
    return {key, ArgKind::OptBoolean, {}};
}
constexpr ArgSpec opt_count(std::string_view key) {
    return {key, ArgKind::OptCount, {}};
}
constexpr ArgSpec strings(std::string_view key) {
    return {key, ArgKind::Strings, {}};
}
constexpr ArgSpec any_value(std::string_view key) {
    return {key, ArgKind::Any, {}};
}
// The name links the argument to a reader: "SendInput" is the string under which
// register_command_inputs() registers the reader for records::SendInput. It is plain text, so a
// misspelt name compiles and no assertion below notices it.
constexpr ArgSpec record(std::string_view key, std::string_view name) {
    return {key, ArgKind::Record, name};
}
// The name is that of one element, not of the list: rules_save declares "list" with "Rule", the
// name a single record would carry.
constexpr ArgSpec records(std::string_view key, std::string_view name) {
    return {key, ArgKind::Records, name};
}

// Builds one table entry, with the argument specs kept in the order given. Every call returns the
// same type, CommandSpec, whatever its argument count, which lets std::array work out its element
// type and size from the rows. The defaults text is stored as given and not interpreted in this
// file; the quick_look row even holds a phrase there. The blocking flag is not set here and keeps
// its default.
template <class... A>
constexpr CommandSpec row(std::string_view name, Mode mode, Receives receives,
                          std::string_view defaults, A... args) {
    static_assert(sizeof...(A) <= kMaxArgs);
    // Slots past the last argument hold empty specs, so the count is stored beside them. The
    // file_sizes row has one real spec and a count of 1; a loop over all kMaxArgs slots would run
    // into blank ones.
    return CommandSpec{name, mode, receives, defaults, {args...}, sizeof...(A)};
}

// Takes a finished row and returns a changed copy, which keeps the table a single constant
// initialiser. The flag comes on top of the mode and does not replace it: the rows wrapped below,
// such as login and install_codex, are all Mode::Async.
constexpr CommandSpec on_blocking_pool(CommandSpec spec) {
    spec.blocking = true;
    return spec;
}

// clang-format off
constexpr std::array kTable{
    row("account_sig_default", async, S, "", str("id")),
    row("accounts_unread", async, S, ""),
    on_blocking_pool(row("add_gmail_account", async, HS, "")),
    on_blocking_pool(row("add_imap_account", async, S, "", record("input", "ImapInput"))),
    row("add_invite_to_calendar", async, S, "", str("messageId")),
    on_blocking_pool(row("add_microsoft_account", async, HS, "", str("email"))),
    row("ai_models", async, S, "baseUrl: null", str("provider"), opt_str("baseUrl")),
    row("ai_usage", async, S, "", integer("days")),
    row("archive_sender", async, S, "account: owner of the given thread, else null", str("email"), opt_str("account")),
    row("ask_mail", async, S, "dateExample: null", str("question"), records("history", "AskTurn"), opt_str("dateExample")),
    row("assign_projects", async, HS, "limit: null", opt_integer("limit")),
    row("attachment_data", async, S, "", str("messageId"), str("attachmentId")),
    row("attachments_to_files", async, S, "", str("messageId")),
    row("block_sender", async, S, "account: owner of the given thread, else null", str("email"), boolean("existing"), opt_str("account")),
    row("blocked_senders", async, S, ""),
    row("cal_delete", async, S, "", str("id"), boolean("notify")),
    row("cal_events", async, S, "", integer("from"), integer("to"), boolean("refresh")),
    row("cal_rsvp", async, S, "", str("id"), str("response")),
    row("cal_save", async, S, "", opt_str("id"), record("input", "NewEvent")),
    row("cal_set_color", async, S, "", str("id"), str("color"), str("category")),
    on_blocking_pool(row("calendar_login", async, HS, "account: null", opt_str("account"))),
    row("calendar_status", async, S, "account: null", opt_str("account")),
    row("cancel_delayed", async, S, "", integer("id")),
    row("cancel_scheduled", async, S, "", integer("id")),
    row("categorize_inbox", async, S, "account: null", opt_str("account")),
    row("check_grammar", async, S, "", str("text")),
    row("check_update", async, HS, "force: false", opt_boolean("force")),
    on_blocking_pool(row("claude_auth_status", async, none, "")),
    row("claude_code_status", async, none, ""),
    row("claude_login", sync, none, ""),
    row("claude_setup_token", sync, none, ""),
    row("claude_token_clear", sync, none, ""),
    on_blocking_pool(row("claude_token_set", async, none, "", str("token"))),
    row("claude_token_status", sync, none, ""),
    row("clear_cache", async, S, ""),
    on_blocking_pool(row("codex_auth_status", async, none, "")),
    row("codex_login", sync, none, ""),
    row("codex_status", async, none, ""),
    row("compose_draft", async, S, "current: \"\"", str("instruction"), str("to"), opt_str("current")),
    row("counts", async, S, ""),
    row("counts_unified", async, S, ""),
    row("create_calendar_event", async, S, "", record("input", "NewEvent")),
    row("create_label", async, S, "", str("name")),
    row("daily_digest", async, S, "days: 1", opt_integer("days")),
    row("data_dir", sync, H, ""),
    row("delete_all_data", async, HS, ""),
    row("delete_draft", async, S, "", str("draftId")),
    row("delete_label", async, S, "", str("id")),
    row("discard_draft", async, S, "", str("messageId")),
    row("discard_thread_drafts", async, S, "", str("threadId")),
    row("draft_id", async, S, "", str("messageId")),
    row("draft_reply", async, S, "current: \"\"", str("threadId"), str("tone"), str("instruction"), opt_str("current")),
    row("file_sizes", sync, none, "", strings("paths")),
    row("fill_folder", async, S, "before, account: null", str("folder"), opt_integer("before"), opt_str("account")),
    row("get_autostart", sync, H, ""),
    row("get_prefs", async, S, ""),
    row("get_settings", async, S, ""),
    row("guess_imap", async, none, "", str("email")),
    row("import_gmail_signature", async, S, ""),
    row("inline_signature_images", async, none, "", str("html")),
    on_blocking_pool(row("install_claude_code", async, none, "")),
    on_blocking_pool(row("install_codex", async, none, "")),
    row("invite_for", async, S, "", str("messageId")),
    row("label_color", async, S, "", str("id"), str("color")),
    row("labels", async, S, ""),
    row("learn_style", async, S, ""),
    row("list_accounts", async, S, ""),
    row("list_contacts", async, S, ""),
    row("list_messages", async, S, "before: null", str("folder"), str("search"), opt_integer("before")),
    row("list_projects", async, S, ""),
    row("list_scheduled", async, S, ""),
    row("list_unified", async, S, "before: null", str("folder"), str("search"), opt_integer("before")),
    row("local_file_data", async, S, "", str("path")),
    row("log_client", sync, none, "", str("level"), str("msg")),
    row("log_export", sync, none, ""),
    on_blocking_pool(row("login", async, HS, "calendar: null", opt_boolean("calendar"))),
    row("login_codes", async, S, ""),
    row("logout", async, S, ""),
    row("mailto_default", async, H, ""),
    row("message_local", async, S, "", str("id")),
    row("notify_text", sync, H, "", str("title"), str("body")),
    row("open_attachment", async, HS, "", str("messageId"), str("attachmentId"), str("filename")),
    row("open_link", sync, H, "", str("url")),
    row("open_local_file", sync, HS, "", str("path")),
    row("open_notification_settings", sync, H, ""),
    row("open_thread", async, S, "markRead: true", str("threadId"), opt_boolean("markRead")),
    row("open_update_log", sync, none, ""),
    row("open_window", async, H, "", str("kind"), str("id"), str("title")),
    row("quick_look", async, HS, "passes its argument object unchanged", opt_str("path"), opt_str("messageId"), opt_str("attachmentId"), opt_str("filename")),
    row("reminder_dismiss", sync, H, "", str("id")),
    row("reminder_open_calendar", sync, H, "", integer("start")),
    row("reminder_snooze", sync, H, "", str("id"), integer("minutes")),
    row("reminders_list", sync, none, ""),
    row("remove_account", async, S, "", str("id")),
    row("rename_label", async, S, "", str("id"), str("name")),
    row("reorder_accounts", async, S, "", strings("ids")),
    row("respond_invite", async, S, "", str("messageId"), str("response")),
    row("rewrite_part", async, S, "", str("part"), str("action"), str("instruction"), str("full")),
    row("rules_apply", async, S, "all: false; account: null", opt_boolean("all"), opt_str("account")),
    row("rules_get", async, S, ""),
    row("rules_save", async, S, "", records("list", "Rule")),
    row("run_update", async, HS, ""),
    row("save_attachment", async, S, "", str("messageId"), str("attachmentId"), str("path")),
    row("save_draft", async, S, "", record("input", "SendInput")),
    row("save_pasted_file", sync, none, "", str("name"), str("dataB64")),
    row("save_prefs", async, S, "", any_value("prefs")),
    row("save_projects", async, S, "", records("projects", "Project"), boolean("reassign")),
    row("save_settings", async, S, "", record("input", "SettingsInput")),
    row("schedule_send", async, S, "", record("input", "SendInput"), integer("runAt")),
    row("search_excerpts", async, S, "", strings("threads"), strings("terms")),
    row("search_remote", async, S, "page: null", str("query"), opt_str("page")),
    row("search_tab_counts", async, S, "", str("search"), boolean("unified")),
    row("send_delayed", async, HS, "", record("input", "SendInput"), integer("delayMs")),
    row("send_email", async, S, "", record("input", "SendInput")),
    row("send_reaction", async, S, "", str("messageId"), str("emoji")),
    row("sender_thread_count", async, S, "account: owner of the given thread, else null", str("email"), boolean("inbox"), opt_str("account")),
    row("sent_texts", async, S, ""),
    row("set_account_color", async, S, "", str("id"), str("color")),
    row("set_account_name", async, S, "", str("id"), str("name")),
    row("set_account_sig_default", async, S, "", str("id"), str("name")),
    row("set_account_unified", async, S, "", str("id"), boolean("on")),
    row("set_autostart", sync, H, "", boolean("enabled")),
    row("set_mailto_default", async, H, ""),
    row("set_thread_category", async, S, "account: owner of the thread", str("threadId"), str("category"), boolean("remember"), opt_str("account")),
    row("set_thread_project", async, S, "", str("threadId"), integer("projectId")),
    row("set_tray_unread", sync, H, "label: null", opt_count("count"), opt_str("label")),
    row("set_ui_lang", async, S, "", str("lang")),
    row("snooze_thread", async, S, "", str("threadId"), integer("until"), str("label")),
    row("spell_check", async, none, "", strings("words")),
    row("spell_set_langs", async, none, "", strings("langs")),
    row("spell_suggest", async, none, "", str("word"), str("lang")),
    row("storage_info", async, S, ""),
    row("suggest_projects", async, S, ""),
    row("summarize_thread", async, S, "force, cachedOnly: null", str("threadId"), opt_boolean("force"), opt_boolean("cachedOnly")),
    row("switch_account", async, S, "", str("id")),
    row("sync", async, HS, ""),
    row("sync_others", async, HS, ""),
    row("system_info", sync, none, ""),
    row("take_mailto", sync, none, ""),
    row("test_ai", async, S, ""),
    row("test_notification", sync, HS, ""),
    row("thread_action", async, S, "account: owner of the thread", str("threadId"), str("action"), opt_str("account")),
    row("thread_labels", async, S, "", str("threadId"), strings("add"), strings("remove")),
    row("thread_local", async, S, "", str("threadId")),
    row("thread_project", async, S, "", str("threadId")),
    row("threads_action", async, S, "one call per owning account", strings("threadIds"), str("action"), opt_str("account")),
    row("threads_by_id", async, S, "", strings("ids")),
    row("translate_message", async, S, "", str("messageId"), str("target")),
    row("unblock_sender", async, S, "", str("email")),
    row("unsubscribe", async, S, "", str("messageId"), str("how")),
    row("unsubscribe_info", async, S, "", str("messageId")),
};
// clang-format on

constexpr bool sorted_and_unique() {
    // Looks for a neighbouring pair that is out of order and expects none. Using >= rather than >
    // makes equal names fail too, so one check covers both order and duplicates. Names compare
    // byte by byte, and "_" (0x5F) comes before the lower-case letters: send_reaction belongs
    // before sender_thread_count, and thread_project before threads_action.
    return std::adjacent_find(kTable.begin(), kTable.end(), [](const auto& a, const auto& b) {
               return a.name >= b.name;
           }) == kTable.end();
}

// Adding or removing a row means changing kCommandCount in the same step.
static_assert(kTable.size() == kCommandCount);
static_assert(sorted_and_unique(), "binary search needs the names sorted");
// Pins the number of Sync rows, so that switching a row's mode or adding a Sync one cannot pass
// unnoticed: the figure has to be changed with it.
static_assert(std::count_if(kTable.begin(), kTable.end(),
                            [](const auto& c) { return c.mode == Mode::Sync; }) == 25);

} // namespace

// The span views kTable, which has static storage, so it stays valid for the whole run and callers
// own nothing.
std::span<const CommandSpec> command_table() {
    return kTable;
}

// Gives the position in command_table(), or nullopt for an unknown name. The match is exact, case
// included.
std::optional<std::size_t> find_command(std::string_view name) {
    auto it = std::lower_bound(kTable.begin(), kTable.end(), name,
                               [](const CommandSpec& c, std::string_view n) { return c.name < n; });
    // A miss can land on a neighbour: "label" is not in the table and stops at label_color, so the
    // name must be compared. The end test comes first, since a name past the last entry, such as
    // "zoom", leaves nothing to dereference.
    if (it == kTable.end() || it->name != name)
        return std::nullopt;
    // account_sig_default gives 0 and accounts_unread gives 1. Inserting a row shifts the
    // positions after it, so a position holds for one build only.
    return static_cast<std::size_t>(it - kTable.begin());
}

} // namespace brindlet::cmd
