// The configured mailboxes: the accounts file's records, the list_accounts view and the input of
// add_imap_account.
#pragma once

#include "records/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet {

// A new kind needs its name both in account_kind_name, which calls everything but gmail "imap",
// and in the Codec below, which refuses names it does not know.
enum class AccountKind { gmail, imap };

// Server settings of an imap account; there is no password field, so these records cannot carry
// one into the accounts file.
struct ImapConfig {
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string smtp_host;
    std::uint16_t smtp_port = 0;
    std::string username;
    std::string oauth; // "microsoft" selects the bearer-token login
    bool operator==(const ImapConfig&) const = default;
};

struct Account {
    std::string id;
    AccountKind kind = AccountKind::gmail;
    std::string email;
    std::string name;
    std::string db_file;
    // Nothing in the record definition ties this to kind, so an imap account can be read without
    // it and code must test it first.
    std::optional<ImapConfig> imap;
    bool unified = true;
    std::string color;
    bool operator==(const Account&) const = default;
};

struct Store {
    std::string active;
    std::vector<Account> accounts;
    bool operator==(const Store&) const = default;
};

// The outward form of an Account: it leaves out db_file and the server settings and reduces the
// login to the microsoft flag, which account_view works out.
struct AccountView {
    std::string id;
    AccountKind kind = AccountKind::gmail;
    bool microsoft = false;
    std::string email;
    std::string name;
    bool unified = true;
    std::string color;
};

struct AccountList {
    std::string active;
    std::vector<AccountView> accounts;
};

// Unlike Account this carries the password, and it has no oauth field, so the bearer-token login
// cannot be chosen through it.
struct ImapInput {
    std::string email;
    std::string name;
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string smtp_host;
    std::uint16_t smtp_port = 0;
    std::string username;
    std::string password;
};

std::string_view account_kind_name(AccountKind kind);

// The accounts file's text: exactly one Store object.
Result<Store> read_store_json(std::string_view text);
// Indented, two blanks per level.
std::string write_store_json(const Store& store);

// main with an empty address shows `main_account_email` (the main database's account_email).
AccountView account_view(const Account& account, std::string_view main_account_email);
// The compact answer of list_accounts.
std::string account_list_json(const AccountList& list);

} // namespace brindlet

namespace brindlet::records {

template <> struct Codec<AccountKind> {
    static std::string_view expected() { return "variant identifier"; }
    // Peeking first lets a value of the wrong kind be reported as a type error before the string
    // is taken. The match is exact, so "Gmail" is an unknown variant, and out keeps its old value
    // on every failure.
    template <class Src> static Status read(Src& src, AccountKind& out) {
        Kind k;
        BRINDLET_TRY(src.peek(k));
        if (k != Kind::string)
            return src.type_error(expected());
        std::string_view name = src.take_string();
        if (name == "gmail")
            out = AccountKind::gmail;
        else if (name == "imap")
            out = AccountKind::imap;
        else
            return src.value_error(json_errors::unknown_variant(name, {"gmail", "imap"}));
        return {};
    }
    // Uses the same names that read accepts, so a written kind reads back unchanged.
    static void write(JsonWriter& w, AccountKind kind) { w.string(account_kind_name(kind)); }
};

template <> struct RecordDef<ImapConfig> {
    static constexpr std::string_view name = "ImapConfig";
    static constexpr bool object_only = true;
    static constexpr auto fields =
        std::tuple{required("imap_host", &ImapConfig::imap_host),
                   required("imap_port", &ImapConfig::imap_port),
                   required("smtp_host", &ImapConfig::smtp_host),
                   required("smtp_port", &ImapConfig::smtp_port),
                   required("username", &ImapConfig::username),
                   defaulted("oauth", &ImapConfig::oauth).omit_when([](const std::string& s) {
                       return s.empty();
                   })};
};

template <> struct RecordDef<Account> {
    static constexpr std::string_view name = "Account";
    static constexpr bool object_only = true;
    // The texts are the keys in stored files, so renaming a required one makes existing files fail
    // to load. The omission tests must agree with the initial values in Account: unified is left
    // out when true and color when empty, so an account without either key reads back as true and
    // empty. Changing such a default in Account alone would change what stored files mean.
    static constexpr auto fields =
        std::tuple{required("id", &Account::id),
                   required("kind", &Account::kind),
                   required("email", &Account::email),
                   defaulted("name", &Account::name),
                   required("db_file", &Account::db_file),
                   defaulted("imap", &Account::imap),
                   defaulted("unified", &Account::unified).omit_when([](bool u) { return u; }),
                   defaulted("color", &Account::color).omit_when([](const std::string& s) {
                       return s.empty();
                   })};
};

template <> struct RecordDef<Store> {
    static constexpr std::string_view name = "Store";
    static constexpr bool object_only = true;
    // Both keys are required, so an empty object is refused; having no accounts is written as an
    // empty list.
    static constexpr auto fields =
        std::tuple{required("active", &Store::active), required("accounts", &Store::accounts)};
};

template <> struct RecordDef<AccountView> {
    static constexpr std::string_view name = "AccountView";
    // Every field is required and has no omission test, so an empty color and a true unified
    // appear in the answer, unlike in the accounts file.
    static constexpr auto fields = std::tuple{required("id", &AccountView::id),
                                              required("kind", &AccountView::kind),
                                              required("microsoft", &AccountView::microsoft),
                                              required("email", &AccountView::email),
                                              required("name", &AccountView::name),
                                              required("unified", &AccountView::unified),
                                              required("color", &AccountView::color)};
};

template <> struct RecordDef<AccountList> {
    static constexpr std::string_view name = "AccountList";
    static constexpr auto fields = std::tuple{required("active", &AccountList::active),
                                              required("accounts", &AccountList::accounts)};
};

template <> struct RecordDef<ImapInput> {
    static constexpr std::string_view name = "ImapInput";
    static constexpr std::size_t min_array = 8;
    // name and username may be missing and then stay empty; the other six must be given.
    static constexpr auto fields = std::tuple{
        required("email", &ImapInput::email),         defaulted("name", &ImapInput::name),
        required("imap_host", &ImapInput::imap_host), required("imap_port", &ImapInput::imap_port),
        required("smtp_host", &ImapInput::smtp_host), required("smtp_port", &ImapInput::smtp_port),
        defaulted("username", &ImapInput::username),  required("password", &ImapInput::password)};
};

} // namespace brindlet::records
