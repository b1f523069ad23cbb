/*
 * Holds the fixed word and domain lists that the mail heuristics match against, and hands them out
 * as read-only spans. The arrays stay private to this file, so callers depend on the accessors and
 * not on a list's length. How an entry is compared differs from list to list, which decides what
 * form a new entry must take: a stem, a whole name or a whole domain. Text is compared byte for
 * byte, so entries are kept in lower case.
 */
#include "rules/tables.h"

#include <array>

namespace brindlet::rules {

namespace {

// Stems rather than whole words, so one entry covers several endings: "confirm" is found in
// "confirmation". "verify" is not part of "verification", so both are listed, as are spellings
// with and without Lithuanian letters. The length must equal the number of entries: a larger one
// compiles but leaves empty views at the end, and an empty substring is found in any subject.
constexpr std::array<std::string_view, 36> kTransactional = {
    "sąskait",   "saskait",    "kvit",      "užsakym",      "uzsakym",   "mokėjim",
    "mokejim",   "patvirtin",  "slaptažod", "slaptazod",    "prisijung", "kodas",
    "pristatym", "siunt",      "invoice",   "receipt",      "order",     "payment",
    "paid",      "confirm",    "password",  "verification", "verify",    "security",
    "sign-in",   "sign in",    "login",     "code",         "shipped",   "delivery",
    "rechnung",  "bestellung", "zahlung",   "faktura",      "rēķin",     "arve"};

// A longer word is not covered by its beginning: "invoice" accepts "invoice-eu" but not
// "invoices", which therefore has its own entry.
constexpr std::array<std::string_view, 23> kAutomated = {
    "noreply",      "no-reply",      "no_reply",  "donotreply", "do-not-reply", "do_not_reply",
    "notification", "notifications", "notify",    "alerts",     "alert",        "mailer-daemon",
    "postmaster",   "billing",       "invoice",   "invoices",   "receipts",     "accounts",
    "security",     "verify",        "automated", "system",     "bounce"};

// With whole comparison, "news" does not take in "newsletter" or "news-eu".
constexpr std::array<std::string_view, 9> kBulk = {
    "news", "promo", "deals", "hello", "offers", "digest", "marketing", "newsletter", "promotions"};

constexpr std::array<std::string_view, 17> kUnsubscribe = {"unsubscribe",
                                                           "atsisakyti prenumeratos",
                                                           "atsisakyti naujienlaiškio",
                                                           "atsisakyti naujienų",
                                                           "nebenorite gauti",
                                                           "abmelden",
                                                           "se désabonner",
                                                           "désinscrire",
                                                           "darse de baja",
                                                           "wypisz",
                                                           "atteikties",
                                                           "loobu",
                                                           "disiscriviti",
                                                           "afmelden",
                                                           "avregistrera",
                                                           "afmeld",
                                                           "відписатися"};

// A subdomain or another country's domain needs its own entry, as "gmx.de" and "gmx.net" have.
constexpr std::array<std::string_view, 27> kPublicDomains = {
    "gmail.com",  "googlemail.com", "yahoo.com", "outlook.com",    "hotmail.com", "live.com",
    "icloud.com", "aol.com",        "proton.me", "protonmail.com", "gmx.de",      "gmx.net",
    "web.de",     "t-online.de",    "mail.ru",   "yandex.ru",      "rambler.ru",  "inbox.lt",
    "one.lt",     "takas.lt",       "inbox.lv",  "mail.ee",        "hot.ee",      "wp.pl",
    "o2.pl",      "onet.pl",        "interia.pl"};

} // namespace

// The array has static storage, so the span stays valid for the whole run; the same holds for the
// accessors below.
std::span<const std::string_view> transactional_words() {
    return kTransactional;
}
std::span<const std::string_view> automated_local_parts() {
    return kAutomated;
}
std::span<const std::string_view> bulk_local_parts() {
    return kBulk;
}
std::span<const std::string_view> unsubscribe_phrases() {
    return kUnsubscribe;
}
std::span<const std::string_view> public_mail_domains() {
    return kPublicDomains;
}

} // namespace brindlet::rules
