/*
 * Turns account records into text and back through the records codec, and builds the reduced view
 * that the account list shows.
 */
#include "records/accounts.h"

namespace brindlet {

std::string_view account_kind_name(AccountKind kind) {
    return kind == AccountKind::gmail ? "gmail" : "imap";
}

Result<Store> read_store_json(std::string_view text) {
    return records::read_text<Store>(text);
}

std::string write_store_json(const Store& store) {
    return records::write(store, records::JsonWriter::Style::indented);
}

AccountView account_view(const Account& account, std::string_view main_account_email) {
    AccountView view;
    view.id = account.id;
    view.kind = account.kind;
    // A kind of imap does not guarantee imap settings, so the optional is tested before oauth is
    // read.
    view.microsoft =
        account.kind == AccountKind::imap && account.imap && account.imap->oauth == "microsoft";
    // Only the id "main" falls back; other accounts keep an empty address.
    view.email = account.id == "main" && account.email.empty() ? std::string(main_account_email)
                                                               : account.email;
    view.name = account.name;
    view.unified = account.unified;
    view.color = account.color;
    return view;
}

std::string account_list_json(const AccountList& list) {
    return records::write(list);
}

} // namespace brindlet
