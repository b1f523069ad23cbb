#include "imap_acc/ops.h"

#include "db/labels.h"
#include "db/messages.h"
#include "imap_acc/fill.h"
#include "imap_acc/mime_parse.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "util/bounded_gather.h"
#include "util/utf8.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <limits>

namespace brindlet::imap_acc {
namespace {

constexpr std::string_view kPlaceholderText =
    "Laiškas dar perkeliamas – pabandyk po sinchronizacijos";

std::string_view role_label(std::string_view role) {
    if (role == "inbox")
        return "INBOX";
    if (role == "sent")
        return "SENT";
    if (role == "drafts")
        return "DRAFT";
    if (role == "trash")
        return "TRASH";
    return {};
}

std::vector<std::string> one_or_none(std::string_view label) {
    if (label.empty())
        return {};
    return {std::string(label)};
}

// Every row of a group shares the folder's generation, or the action stops there.
Status check_generation(const std::vector<GroupRow>& rows, std::uint32_t validity) {
    for (const auto& row : rows)
        if (row.validity != validity)
            return folder_changed_error();
    return {};
}

std::vector<std::uint32_t> uids_of(const std::vector<GroupRow>& rows) {
    std::vector<std::uint32_t> out;
    for (const auto& row : rows)
        out.push_back(row.uid);
    return out;
}

struct Located {
    ImapId id;
    std::string folder;
};

// The id's folder from the stored state; the fetches and the delete share it.
Result<Located> locate(const std::string& message_id, db::Db& db) {
    auto id = parse_imap_message_id(message_id);
    if (!id)
        return fail(std::string(kPlaceholderText), ErrorKind::not_found);
    const records::State state = load_imap_state(db);
    auto folder = state.names.find(id->role);
    if (folder == state.names.end())
        return fail("Nerastas aplankas", ErrorKind::not_found);
    return Located{*id, folder->second};
}

// Connects, EXAMINEs the folder, checks the generation and fetches the one message's section.
Result<std::string> fetch_section(const Located& where, const ImapCredentials& creds,
                                  FetchItems items, const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    BRINDLET_TRY_ASSIGN(Selected selected, session.examine(where.folder));
    if (selected.uidvalidity != where.id.validity)
        return folder_changed_error();
    BRINDLET_TRY_ASSIGN(auto answers, session.uid_fetch({where.id.uid}, items));
    session.logout();
    for (auto& answer : answers)
        if (answer.body)
            return std::move(*answer.body);
    return fail("Laiškas nerastas serveryje", ErrorKind::not_found);
}

Status expunge_uids(ImapSession& session, const std::vector<std::uint32_t>& uids) {
    auto expunged = session.uid_expunge(uids);
    if (expunged || expunged.failure().kind != ErrorKind::status)
        return expunged;
    // Without UIDPLUS this removes every \Deleted message of the folder.
    return session.expunge();
}

} // namespace

Error folder_changed_error() {
    return fail("Aplankas pasikeitė – sinchronizuok iš naujo", ErrorKind::not_found);
}

std::string edit_label_list(std::string_view labels, const std::vector<std::string>& add,
                            const std::vector<std::string>& remove) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= labels.size()) {
        auto end = labels.find(',', start);
        if (end == std::string_view::npos)
            end = labels.size();
        std::string piece(labels.substr(start, end - start));
        if (!piece.empty() && std::find(remove.begin(), remove.end(), piece) == remove.end())
            out.push_back(std::move(piece));
        start = end + 1;
    }
    for (const auto& label : add)
        if (!label.empty() && std::find(out.begin(), out.end(), label) == out.end())
            out.push_back(label);
    return db::join_labels(out);
}

Status imap_store_flags(ImapSession& session, const std::vector<std::uint32_t>& uids, bool add,
                        std::string_view flag) {
    if (uids.empty())
        return {};
    return session.uid_store_flag(uids, add, flag);
}

Status imap_move_uids(ImapSession& session, const std::vector<std::uint32_t>& uids,
                      const std::string& target) {
    if (uids.empty())
        return {};
    auto moved = session.uid_move(uids, target);
    if (moved || moved.failure().kind != ErrorKind::status)
        return moved;
    // Tried blindly; a server without MOVE gets the emulation.
    BRINDLET_TRY(session.uid_copy(uids, target));
    BRINDLET_TRY(session.uid_store_flag(uids, true, "\\Deleted"));
    return expunge_uids(session, uids);
}

Status imap_apply_flags(const RoleGroups& groups, const std::optional<std::string>& newest,
                        db::Db& db, ImapSession& session, records::State& state, bool newest_only,
                        bool add, std::string_view flag, std::string_view label) {
    // \Seen set means UNREAD removed; \Flagged set means STARRED added.
    const bool label_added = flag == "\\Seen" ? !add : add;
    for (const auto& [role, rows] : groups) {
        auto folder = state.names.find(role);
        if (folder == state.names.end())
            continue;
        std::vector<GroupRow> chosen;
        for (const auto& row : rows)
            if (!newest_only || (newest && row.id == *newest))
                chosen.push_back(row);
        if (chosen.empty())
            continue;
        BRINDLET_TRY_ASSIGN(Selected selected, session.select(folder->second));
        BRINDLET_TRY(check_generation(chosen, selected.uidvalidity));
        BRINDLET_TRY(imap_store_flags(session, uids_of(chosen), add, flag));
        for (const auto& row : chosen) {
            auto labels = label_added ? edit_label_list(row.labels, one_or_none(label), {})
                                      : edit_label_list(row.labels, {}, one_or_none(label));
            BRINDLET_TRY(db::set_message_labels(db, row.id, db::split_labels(labels)));
        }
    }
    return {};
}

Status imap_move_messages(const RoleGroups& groups, bool unread, db::Db& db, ImapSession& session,
                          records::State& state, const std::vector<std::string>& sources,
                          const std::string& target) {
    BRINDLET_TRY_ASSIGN(const std::string target_folder, folder_for_role(session, state, target));
    const bool mark_unread = unread && target == "inbox";
    for (const auto& role : sources) {
        auto group = groups.find(role);
        auto folder = state.names.find(role);
        if (group == groups.end() || folder == state.names.end())
            continue;
        const auto& rows = group->second;
        BRINDLET_TRY_ASSIGN(Selected selected, session.select(folder->second));
        BRINDLET_TRY(check_generation(rows, selected.uidvalidity));
        const auto uids = uids_of(rows);
        if (mark_unread)
            BRINDLET_TRY(imap_store_flags(session, uids, false, "\\Seen"));
        BRINDLET_TRY(imap_move_uids(session, uids, target_folder));
        auto add = one_or_none(role_label(target));
        if (mark_unread)
            add.emplace_back("UNREAD");
        for (const auto& row : rows) {
            auto labels = edit_label_list(row.labels, add, one_or_none(role_label(role)));
            BRINDLET_TRY(
                db::rekey_message(db, row.id, fmt::format("p:{}:{}", target, row.id), labels));
        }
    }
    return {};
}

Status imap_thread_action(const std::string& thread_id, const ImapCredentials& creds,
                          const std::string& action, db::Db& db, bool unread, const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(auto messages, db::thread_messages(db, thread_id));
    RoleGroups groups;
    std::optional<std::string> newest;
    for (const auto& m : messages) {
        auto id = parse_imap_message_id(m.id);
        if (!id)
            continue;
        groups[id->role].push_back({m.id, id->validity, id->uid, m.labels});
        newest = m.id;
    }
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    const records::State loaded = load_imap_state(db);
    records::State state = loaded;
    if (state.names.empty()) {
        BRINDLET_TRY_ASSIGN(state.names, detect_folder_roles(session));
    }
    auto flags = [&](bool newest_only, bool add, std::string_view flag, std::string_view label) {
        return imap_apply_flags(groups, newest, db, session, state, newest_only, add, flag, label);
    };
    auto move = [&](std::vector<std::string> sources, const std::string& target) {
        return imap_move_messages(groups, unread, db, session, state, sources, target);
    };
    Status done;
    if (action == "read")
        done = flags(false, true, "\\Seen", "UNREAD");
    else if (action == "unread")
        done = flags(true, false, "\\Seen", "UNREAD");
    else if (action == "star")
        done = flags(true, true, "\\Flagged", "STARRED");
    else if (action == "unstar")
        done = flags(false, false, "\\Flagged", "STARRED");
    else if (action == "archive")
        done = move({"inbox"}, "archive");
    else if (action == "untrash")
        done = move({"trash"}, "inbox");
    else if (action == "inbox")
        done = move({"archive", "trash"}, "inbox");
    else if (action == "trash")
        done = move({"inbox", "archive", "drafts"}, "trash");
    else
        done = fail(fmt::format("Nežinomas veiksmas: {}", action));
    BRINDLET_TRY(std::move(done));
    BRINDLET_TRY(save_imap_state(db, loaded, state));
    session.logout();
    return {};
}

Result<std::string> imap_fetch_message(const std::string& message_id, const ImapCredentials& creds,
                                       const std::string& attachment_id, db::Db& db,
                                       const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(Located where, locate(message_id, db));
    BRINDLET_TRY_ASSIGN(std::string body, fetch_section(where, creds, FetchItems::body, env));
    ParsedMessage parsed = parse_message(body);
    std::size_t position = 0;
    auto [end, ec] = std::from_chars(attachment_id.data(),
                                     attachment_id.data() + attachment_id.size(), position);
    if (attachment_id.empty() || ec != std::errc() ||
        end != attachment_id.data() + attachment_id.size())
        return fail("Neteisingas priedo ID");
    if (position >= parsed.attachments.size())
        return fail("Priedas nerastas", ErrorKind::not_found);
    return std::move(parsed.attachments[position].content);
}

Result<std::string> imap_fetch_headers(const std::string& message_id, const ImapCredentials& creds,
                                       db::Db& db, const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(Located where, locate(message_id, db));
    BRINDLET_TRY_ASSIGN(std::string header, fetch_section(where, creds, FetchItems::header, env));
    return utf8::replace_invalid(header);
}

Result<std::size_t> imap_fill_folder(const ImapCredentials& creds, const std::string& role,
                                     db::Db& db, std::size_t count, const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    const records::State state = load_imap_state(db);
    auto name = state.names.find(role);
    auto mark = state.folders.find(role);
    if (name == state.names.end() || mark == state.folders.end())
        return std::size_t{0};
    const std::uint32_t validity = mark->second.validity;
    BRINDLET_TRY_ASSIGN(Selected selected, session.select(name->second));
    // Older UIDs of another generation would be stored under the recorded one.
    if (selected.uidvalidity != validity)
        return std::size_t{0};
    BRINDLET_TRY_ASSIGN(auto stored, stored_uid_labels(db, role, validity));
    const std::uint32_t oldest =
        stored.empty() ? std::numeric_limits<std::uint32_t>::max() : stored.begin()->first;
    BRINDLET_TRY_ASSIGN(auto all, session.uid_search_all());
    std::vector<std::uint32_t> older;
    for (auto uid : all)
        if (uid < oldest)
            older.push_back(uid);
    std::sort(older.begin(), older.end());
    std::vector<std::uint32_t> wanted(
        older.rbegin(),
        older.rbegin() + static_cast<std::ptrdiff_t>(std::min(older.size(), count)));
    BRINDLET_TRY_ASSIGN(auto rows, imap_fetch_bodies(session, db, role, validity, wanted));
    session.logout();
    return rows.size();
}

Status imap_delete_message(const std::string& message_id, const ImapCredentials& creds, db::Db& db,
                           const ImapEnv& env) {
    if (!parse_imap_message_id(message_id))
        return {};
    BRINDLET_TRY_ASSIGN(Located where, locate(message_id, db));
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    BRINDLET_TRY_ASSIGN(Selected selected, session.select(where.folder));
    if (selected.uidvalidity != where.id.validity)
        return folder_changed_error();
    BRINDLET_TRY(session.uid_store_flag({where.id.uid}, true, "\\Deleted"));
    BRINDLET_TRY(expunge_uids(session, {where.id.uid}));
    session.logout();
    return {};
}

Status imap_probe(const ImapCredentials& creds, const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    BRINDLET_TRY(session.select("INBOX"));
    session.logout();
    return {};
}

Status apply_imap_action(Runtime& runtime, std::string thread_id, ImapCredentials creds,
                         std::string action, db::DbHandle db, bool unread) {
    return run_blocking(runtime,
                        [&] { return imap_thread_action(thread_id, creds, action, *db, unread); });
}

Status imap_op_async(Runtime& runtime, std::string thread_id, ImapCredentials creds,
                     std::string action, db::DbHandle db, bool unread) {
    return apply_imap_action(runtime, std::move(thread_id), std::move(creds), std::move(action),
                             std::move(db), unread);
}

Status delete_imap_message(Runtime& runtime, std::string message_id, ImapCredentials creds,
                           db::DbHandle db) {
    return run_blocking(runtime, [&] { return imap_delete_message(message_id, creds, *db); });
}

} // namespace brindlet::imap_acc
