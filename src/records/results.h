// What commands answer: storage overview, update offer, AI draft, synchronisation,
// guessed servers, unsubscribe methods and the invitation card. Every key is always
// written, empty or not, because the front end reads each one by name.
#pragma once

#include "records/codec.h"
#include "records/schedule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::records {

// One account's line in the storage overview, held by value in StorageInfo::accounts.
struct AccountStorage {
    std::string email;
    std::string name;
    std::uint64_t bytes = 0;
    // Signed while `bytes` is unsigned, so arithmetic or comparison between the two needs a cast.
    std::int64_t messages = 0;
    bool operator==(const AccountStorage&) const = default;
};

// Keys are spelled out apart from the members: renaming a member leaves the key that the front end
// reads unchanged, and a new member stays unwritten until it gets an entry here.
template <> struct RecordDef<AccountStorage> {
    using A = AccountStorage;
    static constexpr std::string_view name = "AccountStorage";
    static constexpr auto fields =
        std::tuple{required("email", &A::email), required("name", &A::name),
                   required("bytes", &A::bytes), required("messages", &A::messages)};
};

struct StorageInfo {
    std::uint64_t app_bytes = 0;
    std::uint64_t data_bytes = 0;
    std::vector<AccountStorage> accounts;
    std::string secrets;
    // The account lists compare element by element in order, so the same accounts in another order
    // make two overviews unequal.
    bool operator==(const StorageInfo&) const = default;
};

template <> struct RecordDef<StorageInfo> {
    using S = StorageInfo;
    static constexpr std::string_view name = "StorageInfo";
    static constexpr auto fields =
        std::tuple{required("app_bytes", &S::app_bytes), required("data_bytes", &S::data_bytes),
                   required("accounts", &S::accounts), required("secrets", &S::secrets)};
};

// Also the payload of the "update-available" event.
struct UpdateInfo {
    std::string current;
    // Optional, so that no version can be told from an empty text, which the plain strings here
    // cannot do.
    std::optional<std::string> available;
    std::string notes;
    std::string source_dir;
    // Kept apart from `source_dir`, so a path can be reported even while this is false.
    bool source_found = false;
    bool operator==(const UpdateInfo&) const = default;
};

template <> struct RecordDef<UpdateInfo> {
    using U = UpdateInfo;
    static constexpr std::string_view name = "UpdateInfo";
    // `available` is optional as a type but required as a field: without a value it is written as
    // null, not left out.
    static constexpr auto fields =
        std::tuple{required("current", &U::current), required("available", &U::available),
                   required("notes", &U::notes), required("source_dir", &U::source_dir),
                   required("source_found", &U::source_found)};
};

struct AiText {
    std::string subject;
    std::string body;
    bool operator==(const AiText&) const = default;
};

template <> struct RecordDef<AiText> {
    static constexpr std::string_view name = "AiText";
    static constexpr auto fields =
        std::tuple{required("subject", &AiText::subject), required("body", &AiText::body)};
};

// New mail found by a synchronisation, for the notification.
struct MessageRef {
    std::string id;
    std::string thread_id;
    std::string from;
    std::string subject;
    bool operator==(const MessageRef&) const = default;
};

template <> struct RecordDef<MessageRef> {
    static constexpr std::string_view name = "MessageRef";
    static constexpr auto fields =
        std::tuple{required("id", &MessageRef::id), required("thread_id", &MessageRef::thread_id),
                   required("from", &MessageRef::from), required("subject", &MessageRef::subject)};
};

struct SyncResult {
    // Nothing in the record ties this count to the length of `new_mail`; whoever fills it sets
    // both.
    std::uint64_t changed = 0;
    std::vector<MessageRef> new_mail;
    bool full = false;
    bool operator==(const SyncResult&) const = default;
};

// The elements of `new_mail` are described by MessageRef's own definition, which therefore stands
// earlier in the header.
template <> struct RecordDef<SyncResult> {
    static constexpr std::string_view name = "SyncResult";
    static constexpr auto fields = std::tuple{required("changed", &SyncResult::changed),
                                              required("new_mail", &SyncResult::new_mail),
                                              required("full", &SyncResult::full)};
};

// Both ports have 16 bits, so 0 to 65535 fits; a wider number converted to one wraps, for example
// 65536 to 0.
struct ImapGuess {
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string smtp_host;
    std::uint16_t smtp_port = 0;
    // Starts false, so the code that fills the record has to set it explicitly.
    bool known = false;
    bool operator==(const ImapGuess&) const = default;
};

template <> struct RecordDef<ImapGuess> {
    using G = ImapGuess;
    static constexpr std::string_view name = "ImapGuess";
    static constexpr auto fields =
        std::tuple{required("imap_host", &G::imap_host), required("imap_port", &G::imap_port),
                   required("smtp_host", &G::smtp_host), required("smtp_port", &G::smtp_port),
                   required("known", &G::known)};
};

// A message with no way to unsubscribe answers an empty optional, written as null.
struct UnsubMethod {
    // `web` and `mailto` are independent: the type allows either, both or neither, so test each
    // before using it.
    std::optional<std::string> web;
    std::optional<std::string> mailto;
    bool one_click = false;
    bool operator==(const UnsubMethod&) const = default;
};

template <> struct RecordDef<UnsubMethod> {
    using U = UnsubMethod;
    static constexpr std::string_view name = "UnsubMethod";
    static constexpr auto fields =
        std::tuple{required("web", &U::web), required("mailto", &U::mailto),
                   required("one_click", &U::one_click)};
};

// The stored invitation's keys at the top level, then what only the card needs.
struct InviteView {
    // A member and not a base class, so code reaches these values through `invite` although the
    // written keys have no such level.
    InviteRow invite;
    std::string description;
    std::vector<std::string> attendees;
    bool recurring = false;
    std::string calendar_email;
    std::string error_kind; // "permission", "api" or empty
    // Compares the whole `invite`, its unwritten `ics` included, so two views that write the same
    // keys and values can still be unequal.
    bool operator==(const InviteView&) const = default;
};

// The keys of InviteRow and the ones listed here share one level, so a key added to either record
// must not repeat a name of the other; `error_kind`, for example, stays distinct from the stored
// `error`.
template <> struct RecordDef<InviteView> {
    using I = InviteView;
    static constexpr std::string_view name = "InviteView";
    static constexpr auto fields = std::tuple{flatten(&I::invite),
                                              required("description", &I::description),
                                              required("attendees", &I::attendees),
                                              required("recurring", &I::recurring),
                                              required("calendar_email", &I::calendar_email),
                                              required("error_kind", &I::error_kind)};
};

} // namespace brindlet::records
