/*
 * Carries out mail actions on an IMAP server and mirrors flag changes and moves in the local
 * store. A thread action reads the stored rows, turns the action's name into a FlagChange or
 * MoveChange, resolves placeholder rows, groups the rows by folder role and hands them to the flag
 * or move routine. A server id carries role, UIDVALIDITY and UID, so a folder is opened and its
 * UIDVALIDITY compared before stored UIDs are used in it. Flags and moves go to the server first
 * and to the store after, and a failing step ends the action early.
 */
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
#include <variant>

namespace brindlet::imap_acc {
namespace {

constexpr std::string_view kPlaceholderText =
    "Laiškas dar perkeliamas – pabandyk po sinchronizacijos";

// Roles without a label of their own, such as "archive", give an empty view. Archiving therefore
// only takes INBOX away and adds nothing.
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

// Turns the empty label of such a role into an empty list, so edit_label_list can take the result
// as it is.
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
    // An id that does not parse has no UID to ask the server for; the caller gets the notice that
    // the message is still being moved.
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
    // A UID means something only under the UIDVALIDITY it was stored with; under another one the
    // same number could name a different message.
    if (selected.uidvalidity != where.id.validity)
        return folder_changed_error();
    BRINDLET_TRY_ASSIGN(auto answers, session.uid_fetch({where.id.uid}, items));
    session.logout();
    // The first answer that carries a section wins. A UID that is gone from the folder yields no
    // such answer, not a failed command, so it ends in the not_found below.
    for (auto& answer : answers)
        if (answer.body)
            return std::move(*answer.body);
    return fail("Laiškas nerastas serveryje", ErrorKind::not_found);
}

// The UIDs must already carry \Deleted in the selected folder. Only a failure of kind `status`
// leads to the plain EXPUNGE; success and other failures are returned as they are.
Status expunge_uids(ImapSession& session, const std::vector<std::uint32_t>& uids) {
    auto expunged = session.uid_expunge(uids);
    if (expunged || expunged.failure().kind != ErrorKind::status)
        return expunged;
    // Without UIDPLUS this removes every \Deleted message of the folder.
    return session.expunge();
}

// The row's id in the target folder: its server id when the server named the new UID (UIDPLUS),
// else the placeholder that the next action or sync resolves by Message-ID.
std::string moved_row_id(const CopiedUids& copied, const std::string& target, const GroupRow& row) {
    // `copied.uids` is keyed by the UID in the source folder. For target "trash" and row id X, a
    // missing entry gives "p:trash:X"; a found one gives an id under the target folder's validity,
    // not the source's.
    auto uid = copied.uids.find(row.uid);
    if (uid == copied.uids.end())
        return fmt::format("p:{}:{}", target, row.id);
    return imap_message_id(target, copied.validity, uid->second);
}

// The target role of a placeholder id ("p:{role}:{old id}").
std::optional<std::string> placeholder_role(std::string_view id) {
    if (!id.starts_with("p:"))
        return std::nullopt;
    const std::string_view rest = id.substr(2);
    // The first colon ends the role, since the old id after it may hold colons or be a placeholder
    // itself: "p:trash:p:inbox:X" gives "trash". An empty role, as in "p::X", gives nothing.
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    return std::string(rest.substr(0, colon));
}

// A thread's row as an action sees it; a placeholder has no UID until it is resolved.
struct ActionRow {
    // For a placeholder this is the role the message was moved to, which is where
    // resolve_placeholder looks for it.
    std::string role;
    GroupRow row;
    bool placeholder = false;
    std::string header; // Message-ID, for finding a placeholder on the server
};

// `add` speaks of the server flag, not of the label: for \Seen and UNREAD the two run in opposite
// directions, which imap_apply_flags works out.
struct FlagChange {
    bool newest_only = false;
    bool add = false;
    std::string_view flag;
    std::string_view label;
};
// Rows whose role is not among `sources` stay where they are; `target` is a role too, mapped to a
// folder name only when the move runs.
struct MoveChange {
    std::vector<std::string> sources;
    std::string target;
};
using ThreadChange = std::variant<FlagChange, MoveChange>;

// "read" and "unstar" cover the whole thread, while "unread" and "star" touch only its last row.
// An unknown name gives nothing, which imap_thread_action reports as an error.
std::optional<ThreadChange> thread_change(std::string_view action) {
    if (action == "read")
        return FlagChange{false, true, "\\Seen", "UNREAD"};
    if (action == "unread")
        return FlagChange{true, false, "\\Seen", "UNREAD"};
    if (action == "star")
        return FlagChange{true, true, "\\Flagged", "STARRED"};
    if (action == "unstar")
        return FlagChange{false, false, "\\Flagged", "STARRED"};
    if (action == "archive")
        return MoveChange{{"inbox"}, "archive"};
    if (action == "untrash")
        return MoveChange{{"trash"}, "inbox"};
    if (action == "inbox")
        return MoveChange{{"archive", "trash"}, "inbox"};
    // "sent" is not a source, so the sent messages of a trashed thread keep their folder.
    if (action == "trash")
        return MoveChange{{"inbox", "archive", "drafts"}, "trash"};
    return std::nullopt;
}

// Whether the change acts on the row at `at` (of `count`) in that role.
bool acts_on(const ThreadChange& change, const std::string& role, std::size_t at,
             std::size_t count) {
    if (const auto* move = std::get_if<MoveChange>(&change))
        return std::find(move->sources.begin(), move->sources.end(), role) != move->sources.end();
    // With three rows and `newest_only`, only index 2 passes (2 + 1 == 3). `count` must therefore
    // be the size of the whole thread, not of the rows that matched so far.
    return !std::get<FlagChange>(change).newest_only || at + 1 == count;
}

// A moved row's message, found in its new folder by Message-ID, takes its server id there. Not
// found, the message left that folder on the server, and the action must not claim success.
Status resolve_placeholder(ImapSession& session, db::Db& db, const records::State& state,
                           ActionRow& row) {
    auto folder = state.names.find(row.role);
    if (row.header.empty() || folder == state.names.end())
        return fail("Laiškas nerastas serveryje", ErrorKind::not_found);
    BRINDLET_TRY_ASSIGN(Selected selected, session.select(folder->second));
    BRINDLET_TRY_ASSIGN(auto found, session.uid_search_header("Message-ID", row.header));
    if (found.empty())
        return fail("Laiškas nerastas serveryje", ErrorKind::not_found);
    // Several messages can share a Message-ID. UIDs grow as messages arrive in a folder, so the
    // highest is the latest copy.
    const std::uint32_t uid = *std::max_element(found.begin(), found.end());
    const std::string id = imap_message_id(row.role, selected.uidvalidity, uid);
    // The store is rekeyed before the action itself runs, and the row in memory follows, so that
    // later steps look the message up by its new id.
    BRINDLET_TRY(db::rekey_message(db, row.row.id, id, row.row.labels));
    row.row = GroupRow{id, selected.uidvalidity, uid, row.row.labels};
    row.placeholder = false;
    return {};
}

// The rows the change acts on, placeholders among them resolved, grouped by role; `newest` is
// the id of the thread's last such row.
Result<RoleGroups> action_groups(std::vector<ActionRow> rows, const ThreadChange& change,
                                 ImapSession& session, db::Db& db, const records::State& state,
                                 std::optional<std::string>& newest) {
    RoleGroups groups;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        ActionRow& row = rows[at];
        // Skipping comes before resolving: a placeholder the change does not concern costs no
        // search, and its absence on the server cannot fail the action.
        if (!acts_on(change, row.role, at, rows.size()))
            continue;
        if (row.placeholder)
            BRINDLET_TRY(resolve_placeholder(session, db, state, row));
        groups[row.role].push_back(row.row);
    }
    // Read after the loop because resolving replaces a row's id. Taken earlier, it could hold the
    // old placeholder id, and imap_apply_flags would match no row with it.
    if (!rows.empty())
        newest = rows.back().row.id;
    return groups;
}
} // namespace

Error folder_changed_error() {
    return fail("Aplankas pasikeitė – sinchronizuok iš naujo", ErrorKind::not_found);
}

// Empty pieces are dropped and the remaining labels keep their order. Removing UNREAD from
// "INBOX,UNREAD" and adding STARRED leaves INBOX and STARRED. A label in both lists ends up
// present, since adding comes last.
std::string edit_label_list(std::string_view labels, const std::vector<std::string>& add,
                            const std::vector<std::string>& remove) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // For "A,B" (size 3) `start` takes the values 0 and 2, then 4, which ends the loop. An empty
    // list runs once and yields one empty piece, dropped below.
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
    // An IMAP command cannot name an empty UID set, so no command is sent.
    if (uids.empty())
        return {};
    return session.uid_store_flag(uids, add, flag);
}

// The source folder must be selected already, since the UIDs are read against it. The result maps
// old UIDs to new ones as far as the server named them; moved_row_id copes with gaps.
Result<CopiedUids> imap_move_uids(ImapSession& session, const std::vector<std::uint32_t>& uids,
                                  const std::string& target) {
    if (uids.empty())
        return CopiedUids{};
    auto moved = session.uid_move(uids, target);
    if (moved || moved.failure().kind != ErrorKind::status)
        return moved;
    // Tried blindly; a server without MOVE gets the emulation.
    BRINDLET_TRY_ASSIGN(CopiedUids copied, session.uid_copy(uids, target));
    // The copy has to succeed before the originals are marked: a failed copy returns above and
    // leaves the source folder untouched.
    BRINDLET_TRY(session.uid_store_flag(uids, true, "\\Deleted"));
    BRINDLET_TRY(expunge_uids(session, uids));
    return copied;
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
        // With `newest_only` only the row whose id equals `newest` is kept. The other roles'
        // groups then come out empty and are passed over without opening their folders.
        for (const auto& row : rows)
            if (!newest_only || (newest && row.id == *newest))
                chosen.push_back(row);
        if (chosen.empty())
            continue;
        // SELECT and not EXAMINE, because flags cannot be stored in a folder opened read-only.
        BRINDLET_TRY_ASSIGN(Selected selected, session.select(folder->second));
        BRINDLET_TRY(check_generation(chosen, selected.uidvalidity));
        BRINDLET_TRY(imap_store_flags(session, uids_of(chosen), add, flag));
        // Labels change only after the server took the flag, so a refused STORE leaves this
        // folder's rows as they were.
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
    // The target is settled before any source folder is opened, as the loop below relies on its
    // own SELECT staying in force until the move is done.
    BRINDLET_TRY_ASSIGN(const std::string target_folder, folder_for_role(session, state, target));
    // Only a return to the inbox can mark messages unread; for other targets `unread` has no
    // effect.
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
        // The flag is cleared while the messages are still in the source folder, because these
        // UIDs no longer name them after the move.
        if (mark_unread)
            BRINDLET_TRY(imap_store_flags(session, uids, false, "\\Seen"));
        BRINDLET_TRY_ASSIGN(const CopiedUids copied, imap_move_uids(session, uids, target_folder));
        auto add = one_or_none(role_label(target));
        if (mark_unread)
            add.emplace_back("UNREAD");
        for (const auto& row : rows) {
            // Moving from "inbox" to "trash" adds TRASH and removes INBOX; from "archive" to
            // "inbox" there is nothing to remove and INBOX is added.
            auto labels = edit_label_list(row.labels, add, one_or_none(role_label(role)));
            BRINDLET_TRY(db::rekey_message(db, row.id, moved_row_id(copied, target, row), labels));
        }
    }
    return {};
}

Status imap_thread_action(const std::string& thread_id, const ImapCredentials& creds,
                          const std::string& action, db::Db& db, bool unread, const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(auto messages, db::thread_messages(db, thread_id));
    std::vector<ActionRow> rows;
    for (const auto& m : messages) {
        // A server id is tried first, then the placeholder form; a row whose id is neither takes
        // no part in the action. Placeholders carry zero for validity and UID until
        // resolve_placeholder fills them in.
        if (auto id = parse_imap_message_id(m.id))
            rows.push_back({id->role, {m.id, id->validity, id->uid, m.labels}, false, {}});
        else if (auto role = placeholder_role(m.id))
            rows.push_back({*role, {m.id, 0, 0, m.labels}, true, m.message_id_header});
    }
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    const records::State loaded = load_imap_state(db);
    // The loaded state stays unchanged beside the working copy, because save_imap_state takes
    // both.
    records::State state = loaded;
    // Folder roles are detected only when none are stored; the placeholder search and both kinds
    // of change look folders up in this map.
    if (state.names.empty()) {
        BRINDLET_TRY_ASSIGN(state.names, detect_folder_roles(session));
    }
    const auto change = thread_change(action);
    if (!change)
        return fail(fmt::format("Nežinomas veiksmas: {}", action));
    std::optional<std::string> newest;
    BRINDLET_TRY_ASSIGN(const RoleGroups groups,
                        action_groups(std::move(rows), *change, session, db, state, newest));
    if (const auto* f = std::get_if<FlagChange>(&*change))
        BRINDLET_TRY(imap_apply_flags(groups, newest, db, session, state, f->newest_only, f->add,
                                      f->flag, f->label));
    else if (const auto* m = std::get_if<MoveChange>(&*change))
        BRINDLET_TRY(imap_move_messages(groups, unread, db, session, state, m->sources, m->target));
    // Reached only when the whole action succeeded; an earlier failure returns without saving the
    // changed state.
    BRINDLET_TRY(save_imap_state(db, loaded, state));
    session.logout();
    return {};
}

// True when at least one of the thread's stored messages in that role still exists on the server.
// Without such rows the answer is false and no connection is made.
Result<bool> imap_thread_in_folder(const std::string& thread_id, const ImapCredentials& creds,
                                   const std::string& role, db::Db& db, const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(auto messages, db::thread_messages(db, thread_id));
    std::vector<GroupRow> rows;
    for (const auto& m : messages)
        if (auto id = parse_imap_message_id(m.id); id && id->role == role)
            rows.push_back({m.id, id->validity, id->uid, m.labels});
    if (rows.empty())
        return false;
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    const records::State state = load_imap_state(db);
    auto folder = state.names.find(role);
    if (folder == state.names.end())
        return fail(fmt::format("Nėra aplanko: {}", role));
    BRINDLET_TRY_ASSIGN(Selected selected, session.examine(folder->second));
    BRINDLET_TRY(check_generation(rows, selected.uidvalidity));
    // UID FETCH passes over UIDs that no longer exist instead of failing, so the answers hold just
    // the messages still there.
    BRINDLET_TRY_ASSIGN(auto found, session.uid_fetch(uids_of(rows), FetchItems::uids));
    session.logout();
    return !found.empty();
}

// `attachment_id` is a decimal index into the parsed attachments, "0" being the first. It stays
// valid only while parse_message lists the parts in the same order as when the id was given out.
Result<std::string> imap_fetch_message(const std::string& message_id, const ImapCredentials& creds,
                                       const std::string& attachment_id, db::Db& db,
                                       const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(Located where, locate(message_id, db));
    BRINDLET_TRY_ASSIGN(std::string body, fetch_section(where, creds, FetchItems::body, env));
    ParsedMessage parsed = parse_message(body);
    std::size_t position = 0;
    auto [end, ec] = std::from_chars(attachment_id.data(),
                                     attachment_id.data() + attachment_id.size(), position);
    // The whole string must be a number: "1x" parses as 1 but stops before the end, "-1" is
    // rejected for an unsigned type, and a value too large sets `ec`.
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
    // Header bytes can be in any charset, so sequences that are not UTF-8 are replaced before the
    // text is handed on.
    return utf8::replace_invalid(header);
}

// Fetches up to `count` messages just older than the oldest stored one. A folder without a name or
// a recorded mark gives zero, not an error.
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
    // With nothing stored, the maximum makes practically every UID on the server count as older,
    // so the fill starts from the newest message.
    const std::uint32_t oldest =
        stored.empty() ? std::numeric_limits<std::uint32_t>::max() : stored.begin()->first;
    BRINDLET_TRY_ASSIGN(auto all, session.uid_search_all());
    std::vector<std::uint32_t> older;
    for (auto uid : all)
        if (uid < oldest)
            older.push_back(uid);
    std::sort(older.begin(), older.end());
    // Takes the highest UIDs first. With 50 as the oldest stored, 10, 20, 30, 50 and 60 on the
    // server and a count of 2, `older` is 10, 20, 30 and `wanted` is 30, 20. The minimum keeps the
    // range inside `older`.
    std::vector<std::uint32_t> wanted(
        older.rbegin(),
        older.rbegin() + static_cast<std::ptrdiff_t>(std::min(older.size(), count)));
    BRINDLET_TRY_ASSIGN(auto rows, imap_fetch_bodies(session, db, role, validity, wanted));
    session.logout();
    return rows.size();
}

Status imap_delete_message(const std::string& message_id, const ImapCredentials& creds, db::Db& db,
                           const ImapEnv& env) {
    // An id without a server UID, such as a placeholder, counts as success, and nothing is sent to
    // the server.
    if (!parse_imap_message_id(message_id))
        return {};
    BRINDLET_TRY_ASSIGN(Located where, locate(message_id, db));
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    BRINDLET_TRY_ASSIGN(Selected selected, session.select(where.folder));
    // Deletion cannot be undone, so a changed generation must stop it here: the UID could now
    // belong to another message.
    if (selected.uidvalidity != where.id.validity)
        return folder_changed_error();
    // Expunging removes only messages marked \Deleted, so the flag has to be set first.
    BRINDLET_TRY(session.uid_store_flag({where.id.uid}, true, "\\Deleted"));
    BRINDLET_TRY(expunge_uids(session, {where.id.uid}));
    session.logout();
    return {};
}

Status imap_probe(const ImapCredentials& creds, const ImapEnv& env) {
    BRINDLET_TRY_ASSIGN(ImapSession session, ImapSession::connect(creds, env));
    // Opening INBOX, which IMAP reserves for every account, shows that a mailbox can be used and
    // not merely that the login worked.
    BRINDLET_TRY(session.select("INBOX"));
    session.logout();
    return {};
}

// The arguments are taken by value and the lambda refers to them, so they must outlive its run.
// They do, as run_blocking returns the action's own status.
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
