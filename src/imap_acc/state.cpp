/*
 * Finds which mailbox plays which role (sent, trash, archive and so on) and keeps the answer in
 * the database. Roles are taken first from the attributes in the server's folder list, then
 * guessed from common names, and a missing folder is created for some of them. Callers load the
 * state, let folder_for_role() change their copy, and then save it together with the state they
 * loaded. Saving merges only the differences into what is stored by then, so operations running
 * side by side keep each other's changes.
 */
#include "imap_acc/state.h"

#include "db/settings.h"
#include "imap_acc/mutf7.h"
#include "records/codec.h"
#include "util/text.h"

#include <array>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace brindlet::imap_acc {
namespace {

struct AttributeRole {
    std::string_view attribute; // lower-cased
    std::string_view role;
};
constexpr std::array kAttributeRoles{
    AttributeRole{"\\all", "all"},       AttributeRole{"\\sent", "sent"},
    AttributeRole{"\\junk", "junk"},     AttributeRole{"\\trash", "trash"},
    AttributeRole{"\\drafts", "drafts"}, AttributeRole{"\\archive", "archive"}};

// The order of the names is a ranking: detect_roles() takes the first one that matches a folder.
// They must be in lower case, as they are compared with lowered folder names.
struct NamedRole {
    std::string_view role;
    std::vector<std::string_view> names;
};

const std::vector<NamedRole>& named_roles() {
    static const std::vector<NamedRole> table{
        {"sent",
         {"sent", "sent items", "sent messages", "sent mail", "inbox.sent", "inbox.sent items",
          "išsiųsti", "issiusti"}},
        {"drafts", {"drafts", "draft", "inbox.drafts", "juodraščiai", "juodrasciai"}},
        {"trash",
         {"trash", "deleted items", "deleted messages", "deleted", "bin", "inbox.trash",
          "šiukšlinė", "siuksline"}},
        {"archive", {"archive", "archives", "inbox.archive", "archyvas"}},
        {"junk", {"junk", "spam", "junk e-mail", "junk email", "inbox.junk", "inbox.spam"}}};
    return table;
}

// Accepts the whole name or the last part of a path: "mail/sent" matches "sent" because a "/"
// stands before it, while "unsent" does not.
bool name_matches(std::string_view lowered, std::string_view listed) {
    if (lowered == listed)
        return true;
    if (lowered.size() <= listed.size() || !lowered.ends_with(listed))
        return false;
    char before = lowered[lowered.size() - listed.size() - 1];
    return before == '/' || before == '.';
}

// An empty result means that a folder for this role is not to be created, as with junk, and
// folder_for_role() then reports it as not found.
std::string_view create_name(std::string_view role) {
    if (role == "sent")
        return "Sent";
    if (role == "trash")
        return "Trash";
    if (role == "drafts")
        return "Drafts";
    if (role == "archive")
        return "Archive";
    return {};
}

// Gives each database object its own lock, found by address. The inner lock covers only the
// lookup. The returned reference stays valid after it, because entries are not removed from the
// map.
std::mutex& state_mutex_for(const db::Db& db) {
    static std::mutex map_lock;
    static std::map<const db::Db*, std::unique_ptr<std::mutex>> mutexes;
    std::lock_guard guard(map_lock);
    auto& slot = mutexes[&db];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

} // namespace

RoleNames detect_roles(const std::vector<ListEntry>& entries) {
    RoleNames names{{"inbox", "INBOX"}};
    std::vector<std::pair<std::string, std::string>> candidates; // lowered, as spelt
    for (const auto& entry : entries) {
        bool selectable = !entry.noselect;
        for (const auto& attribute : entry.attributes) {
            const std::string lowered = text::ascii_lower(attribute);
            if (lowered == "\\noselect") {
                selectable = false;
                continue;
            }
            for (const auto& [attr, role] : kAttributeRoles)
                if (lowered == attr)
                    names.try_emplace(std::string(role), entry.name);
        }
        // Pairs the decoded, lowered name used for matching with the name as the server spells it,
        // which is the one stored and sent back in commands.
        if (selectable)
            candidates.emplace_back(text::to_lower(mailbox_name_to_utf8(entry.name)), entry.name);
    }
    for (const auto& [role, listed_names] : named_roles()) {
        if (names.contains(std::string(role)))
            continue;
        // The ranked names form the outer loop, so rank beats the server's order: with "Sent
        // Items" listed before "Sent", the role still goes to "Sent".
        for (auto listed : listed_names) {
            auto hit = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const auto& c) { return name_matches(c.first, listed); });
            if (hit != candidates.end()) {
                names.emplace(std::string(role), hit->second);
                break;
            }
        }
    }
    // A server without an archive folder but with an all-mail one uses that for archiving.
    if (!names.contains("archive"))
        if (auto all = names.find("all"); all != names.end())
            names.emplace("archive", all->second);
    return names;
}

Result<RoleNames> detect_folder_roles(ImapSession& session) {
    BRINDLET_TRY_ASSIGN(auto entries, session.list());
    return detect_roles(entries);
}

Result<std::string> folder_for_role(ImapSession& session, records::State& state,
                                    const std::string& role) {
    // The server is asked only while no names are known. Detection yields at least the inbox, so
    // after one success the list is not fetched again for this state.
    if (state.names.empty()) {
        BRINDLET_TRY_ASSIGN(state.names, detect_folder_roles(session));
    }
    if (auto it = state.names.find(role); it != state.names.end())
        return it->second;
    const std::string_view name = create_name(role);
    if (name.empty())
        return fail(fmt::format("Nėra aplanko „{}“", role), ErrorKind::not_found);
    const std::string folder(name);
    auto created = session.create(folder);
    if (!created) {
        // Only a refusal by the server is worth a second look, since it may mean that the folder
        // exists. Other kinds of error are returned at once.
        if (created.failure().kind != ErrorKind::status)
            return std::move(created).take_error();
        // A folder made meanwhile by another operation is as good as our own.
        auto listed = session.list();
        bool shown = listed && std::any_of(listed->begin(), listed->end(),
                                           [&](const ListEntry& e) { return e.name == folder; });
        if (!shown)
            return std::move(created).take_error();
    }
    // Changes only the caller's copy. The name is lost unless the caller goes on to
    // save_imap_state().
    state.names[role] = folder;
    return folder;
}

records::State load_imap_state(db::Db& db) {
    // An unreadable state counts as empty here, so the roles are detected again. Callers that must
    // notice the error use read_imap_state().
    return read_imap_state(db).value_or(records::State{});
}

Result<records::State> read_imap_state(db::Db& db) {
    BRINDLET_TRY_ASSIGN(std::optional<std::string> text, db::read_setting(db, "imap_state"));
    return records::read_state_or_empty(text ? *text : std::string_view{});
}

// Compares the caller's state with the one it loaded and writes only what differs over a fresh
// reading. Entries missing from the caller's state are not deleted from the stored one.
Status save_imap_state(db::Db& db, const records::State& loaded, const records::State& state) {
    // Held from the reading to the writing, so that two threads saving to the same database object
    // cannot overwrite each other's merge.
    std::lock_guard guard(state_mutex_for(db));
    BRINDLET_TRY_ASSIGN(records::State merged, read_imap_state(db));
    for (const auto& [role, name] : state.names) {
        auto before = loaded.names.find(role);
        if (before == loaded.names.end() || before->second != name)
            merged.names[role] = name;
    }
    for (const auto& [role, folder] : state.folders) {
        auto before = loaded.folders.find(role);
        if (before != loaded.folders.end() && before->second == folder)
            continue;
        auto& target = merged.folders[role];
        // With the same name and validity the UIDs are comparable and the mark only moves forward:
        // 120 stored and 115 from here stays 120. If either differs, the numbers belong to another
        // numbering and the caller's entry replaces the stored one.
        if (target.name == folder.name && target.validity == folder.validity)
            target.last_uid = std::max(target.last_uid, folder.last_uid);
        else
            target = folder;
    }
    return db::db_set_setting(db, "imap_state", records::write(merged));
}

} // namespace brindlet::imap_acc
