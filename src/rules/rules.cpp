/*
 * Decides which project and which category a message belongs to, and prepares saved rules and AI
 * answers for use. For a category the saved rules come first, then the choice stored for the
 * sender, then the history of sent mail and of the sender's earlier messages, with a heuristic
 * over labels, address and wording as the last resort. SenderHistory remembers what it read, so an
 * announcement of many messages fills it in batches first and the per-message decisions then run
 * mostly from memory. Its lookups also work unfilled, at the price of single reads.
 */
#include "rules/rules.h"

#include "db/lookups.h"
#include "db/senders.h"
#include "db/settings.h"
#include "records/codec.h"
#include "rules/phrases.h"
#include "rules/tables.h"
#include "shell/notify_rules.h"
#include "util/address.h"
#include "util/lower_tail.h"
#include "util/text.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brindlet::rules {

namespace {

constexpr std::size_t kBodyTail = 1500;
// A longer rule value is cut to this on saving, not refused.
constexpr std::size_t kValueLimit = 200;

bool listed(std::string_view text, std::span<const std::string_view> words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// The pieces are views, so the text must outlive them. Empty pieces are kept: "a,,b" gives "a", ""
// and "b", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        auto at = text.find(separator, start);
        out.push_back(text.substr(start, at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

// The no-reply spellings count anywhere in the local part, the listed names only as a whole or
// before a separator. If "alerts" were listed, "alerts+eu" would match and "alertsmith" would not.
bool is_automated(std::string_view local) {
    if (local.find("noreply") != std::string_view::npos ||
        local.find("no-reply") != std::string_view::npos)
        return true;
    for (std::string_view entry : automated_local_parts()) {
        if (local == entry)
            return true;
        // The strict size comparison is what makes the index of the next character valid.
        if (local.size() > entry.size() && local.substr(0, entry.size()) == entry) {
            char next = local[entry.size()];
            if (next == '-' || next == '+' || next == '.')
                return true;
        }
    }
    return false;
}

// How far category_for_message may overrule the guess. A decided one is not turned into "people"
// by sent mail, though the sender's usual category still goes before it. The other two give way to
// both, and undecided ends as no category when nothing else answers.
enum class Heuristic { decided, tentative_people, undecided };

struct Guess {
    Heuristic kind = Heuristic::undecided;
    std::string category;
};

Guess heuristic_category(const records::MessageView& message, std::string_view local) {
    const std::string subject = text::to_lower(message.subject);
    const bool transactional = contains_any(subject, transactional_words());
    const bool automated = is_automated(local);
    // Bulk mail is a newsletter unless its subject has a transactional word, which makes it
    // "info".
    const std::string mass = transactional ? "info" : "newsletter";
    const auto labels = split(message.labels, ',');
    auto has_label = [&labels](std::string_view label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    auto decided = [](std::string category) {
        return Guess{Heuristic::decided, std::move(category)};
    };

    // The first test that holds wins, so the order matters: a message labelled both promotions and
    // updates, with no transactional word in its subject, is a newsletter and not "info".
    if (has_label("CATEGORY_PROMOTIONS"))
        return decided(mass);
    if (has_label("CATEGORY_UPDATES") || has_label("CATEGORY_SOCIAL"))
        return decided("info");
    if (has_label("CATEGORY_FORUMS"))
        return decided("newsletter");
    // Differs from mass in one case: an automated sender on a list gives "info" even without a
    // transactional word.
    if (message.bulk == "list")
        return decided(automated || transactional ? "info" : "newsletter");
    if (message.bulk == "auto" || automated)
        return decided("info");
    if (listed(local, bulk_local_parts()))
        return decided(mass);
    // Built once, by the first message that gets this far. It holds views, so the phrase texts
    // must live as long as the program.
    static const PhraseSearch unsubscribe(unsubscribe_phrases());
    if (unsubscribe.found_in(text::to_lower_tail(message.body_text, kBodyTail)))
        return decided(mass);
    // Has to stand before the next test, which would otherwise give up on this label too.
    if (message.bulk == "none" && has_label("CATEGORY_PERSONAL"))
        return {Heuristic::tentative_people, "people"};
    // A category label not handled so far, or the personal one on mail whose bulk is not "none",
    // gives no guess. The last test therefore sees only messages without a category label.
    if (std::any_of(labels.begin(), labels.end(),
                    [](std::string_view label) { return label.starts_with("CATEGORY_"); }))
        return {};
    if (message.bulk == "none" && !transactional)
        return {Heuristic::tentative_people, "people"};
    return {};
}

} // namespace

// The comparison is case-sensitive, so lower the word first.
bool is_category(std::string_view word) {
    return word == "people" || word == "info" || word == "newsletter" || word == "other";
}

Result<std::vector<records::Rule>> load_mail_rules(db::Db& db) {
    BRINDLET_TRY_ASSIGN(const std::optional<std::string> text, db::read_setting(db, "mail_rules"));
    // A setting never saved means no rules and is not an error.
    if (!text)
        return std::vector<records::Rule>{};
    return records::read_list_or_empty<records::Rule>(*text);
}

// The value is a comma-separated list of which one piece has to occur in the field, regardless of
// case. "Anna, ,news" is searched as "anna" and "news".
bool rule_matches(const records::Rule& rule, const records::MessageView& message) {
    const std::string value = text::to_lower(text::trim(rule.value));
    if (value.empty())
        return false;
    // Recipients and copies are joined with a space so that the end of one does not run into the
    // start of the other. An unknown field matches nothing.
    std::string examined;
    if (rule.field == "from")
        examined = message.from_addr;
    else if (rule.field == "subject")
        examined = message.subject;
    else if (rule.field == "to")
        examined = message.to_addr + " " + message.cc;
    else
        return false;
    examined = text::to_lower(examined);
    for (std::string_view piece : split(value, ',')) {
        piece = text::trim(piece);
        // An empty piece, as a trailing comma leaves, is skipped because find would report it in
        // every text.
        if (!piece.empty() && examined.find(piece) != std::string::npos)
            return true;
    }
    return false;
}

std::optional<std::int64_t> project_for_message(db::Db& db, const std::vector<records::Rule>& rules,
                                                const records::MessageView& message) {
    for (const auto& rule : rules) {
        // The first matching folder rule ends the search with whatever strict_i64 makes of its
        // target. Neither later rules nor the sender's history are asked after that.
        if (rule.action == "folder" && rule_matches(rule, message))
            return text::strict_i64(rule.target);
    }
    const std::string sender = text::sender_address(message.from_addr);
    if (sender.empty())
        return std::nullopt;
    if (auto project = db::sender_project_counts(db, sender, 1))
        return project;
    auto at = sender.rfind('@');
    const std::string domain = at == std::string::npos ? std::string() : sender.substr(at + 1);
    // Addresses at a public mail domain belong to unrelated people, so the project of one says
    // nothing about the others.
    if (domain.empty() || listed(domain, public_mail_domains()))
        return std::nullopt;
    return db::sender_project_counts(db, "@" + domain, 2);
}

// A thread that read_threads_sent did not cover is asked for singly, and that answer is not kept.
bool SenderHistory::thread_has_sent(const std::string& thread_id) {
    auto found = thread_sent_.find(thread_id);
    return found != thread_sent_.end() ? found->second : db::thread_has_sent(db_, thread_id);
}

// Each thread is entered as false first and those found are then set to true. Without the false
// entries, a thread with no sent mail would look unread and cost a query of its own.
void SenderHistory::read_threads_sent(const std::vector<std::string>& thread_ids) {
    for (const auto& thread : thread_ids)
        thread_sent_.emplace(thread, false);
    for (const auto& thread : db::threads_having_sent(db_, thread_ids))
        thread_sent_[thread] = true;
}

// The sent texts are read on the first miss and kept for the life of this object. An empty sender
// would be found in any text, so callers must rule it out.
bool SenderHistory::has_sent_to(const std::string& sender) {
    auto found = sent_to_.find(sender);
    if (found != sent_to_.end())
        return found->second;
    // db::has_sent_to's test, over one read of the sent mail for all senders.
    if (!sent_texts_)
        sent_texts_ = db::sent_recipient_texts(db_);
    const bool sent = std::any_of(sent_texts_->begin(), sent_texts_->end(), [&](const auto& text) {
        return text.find(sender) != std::string::npos;
    });
    sent_to_.emplace(sender, sent);
    return sent;
}

namespace {

// db::sender_usual_category's answer from the grouped counts: the most frequent category of the
// messages whose lower-cased From holds the sender. A tie is left to the statement itself,
// which breaks it its own way.
std::optional<std::string> usual_from_counts(db::Db& db,
                                             const std::vector<db::FromCategoryCount>& counts,
                                             const std::string& sender) {
    // The keys are views into counts, which is why the winner is copied into a string on return.
    std::map<std::string_view, std::int64_t> totals;
    for (const auto& group : counts)
        if (group.from.find(sender) != std::string::npos)
            totals[group.category] += group.count;
    const std::pair<const std::string_view, std::int64_t>* best = nullptr;
    // Only a tie for first place counts. Totals 3, 3, 5 set the flag at the second and clear it at
    // the third, while 5, 3, 3 never set it.
    bool tied = false;
    for (const auto& total : totals) {
        if (best && total.second == best->second)
            tied = true;
        if (!best || total.second > best->second) {
            best = &total;
            tied = false;
        }
    }
    if (!best)
        return std::nullopt;
    if (tied)
        return db::sender_usual_category(db, sender);
    return std::string(best->first);
}

} // namespace

// A sender without a usual category is remembered as well, so it is not worked out again.
std::optional<std::string> SenderHistory::usual_category(const std::string& sender) {
    auto found = usual_.find(sender);
    if (found != usual_.end())
        return found->second;
    if (!category_counts_) {
        auto counts = db::from_category_counts(db_);
        // Only this sender's answer is kept. The counts stay unset, so the next new sender tries
        // the grouped read again.
        if (!counts) // as the statement answers on a failed read
            return usual_.emplace(sender, db::sender_usual_category(db_, sender)).first->second;
        category_counts_ = std::move(counts).value();
    }
    return usual_.emplace(sender, usual_from_counts(db_, *category_counts_, sender)).first->second;
}

// Fills three memories with batch reads. chosen_ is keyed by the From text as it stands, sent_to_
// and usual_ by the bare address, matching how each is looked up later. A batch that fails leaves
// its memory as it was, and the lookups then read for themselves.
void SenderHistory::read_senders(std::vector<std::string> froms) {
    std::sort(froms.begin(), froms.end());
    froms.erase(std::unique(froms.begin(), froms.end()), froms.end());
    if (auto rules = db::get_sender_rules(db_, froms, "category")) {
        const std::map<std::string, std::string, std::less<>> by_key(rules->begin(), rules->end());
        for (const auto& from : froms) {
            auto found = by_key.find(text::sender_address(from));
            chosen_.emplace(from,
                            found == by_key.end() ? std::nullopt : std::optional(found->second));
        }
    }
    std::vector<std::string> senders;
    // An address that has_indexed_length turns down stays out of the batches and is answered later
    // by has_sent_to and usual_category.
    for (const auto& from : froms)
        if (auto sender = text::sender_address(from); db::has_indexed_length(sender))
            senders.push_back(std::move(sender));
    std::sort(senders.begin(), senders.end());
    senders.erase(std::unique(senders.begin(), senders.end()), senders.end());
    if (senders.empty())
        return;
    if (auto sent = db::sent_to_any(db_, senders)) {
        for (const auto& sender : senders)
            sent_to_.emplace(sender, false);
        for (const auto& sender : *sent)
            sent_to_[sender] = true;
    }
    if (auto counts = db::address_category_counts(db_, senders)) {
        std::map<std::string, std::vector<db::FromCategoryCount>, std::less<>> by_sender;
        for (auto& group : *counts)
            by_sender[group.from].push_back(std::move(group));
        // A sender without any group gets the empty list, which yields no category, and is stored
        // too so that it is not asked for again.
        for (const auto& sender : senders) {
            static const std::vector<db::FromCategoryCount> none;
            auto found = by_sender.find(sender);
            usual_.emplace(
                sender,
                usual_from_counts(db_, found == by_sender.end() ? none : found->second, sender));
        }
    }
}

// The absence of a choice is stored like a choice, so each From text is looked up once.
std::optional<std::string> SenderHistory::chosen_category(const std::string& from) {
    auto found = chosen_.find(from);
    if (found == chosen_.end())
        found = chosen_.emplace(from, db::get_sender_rule(db_, from, "category")).first;
    return found->second;
}

std::optional<std::string> category_for_message(db::Db& db, const std::vector<records::Rule>& rules,
                                                const records::MessageView& message) {
    // Lives for this one message, so nothing read earlier can be out of date here.
    SenderHistory history(db);
    return category_for_message(rules, message, history);
}

std::optional<std::string> category_for_message(const std::vector<records::Rule>& rules,
                                                const records::MessageView& message,
                                                SenderHistory& history) {
    for (const auto& rule : rules) {
        if (rule.action == "category" && rule_matches(rule, message))
            return rule.target;
    }
    if (auto chosen = history.chosen_category(message.from_addr))
        return chosen;

    const std::string sender = text::sender_address(message.from_addr);
    // Without an @ the find gives npos and the whole text is taken as the local part.
    const std::string local = sender.substr(0, sender.find('@'));
    Guess guess = heuristic_category(message, local);
    // A decided guess skips both reads. The thread is asked first, and mail sent to the sender
    // only if the thread holds none.
    if (guess.kind != Heuristic::decided && (history.thread_has_sent(message.thread_id) ||
                                             (!sender.empty() && history.has_sent_to(sender))))
        return "people";
    if (!sender.empty()) {
        // Goes before even a decided guess: a message guessed as a newsletter becomes "info" if
        // that is what this sender's mail usually is.
        if (auto usual = history.usual_category(sender))
            return usual;
    }
    // An undecided guess has an empty category, which must not pass for a real one.
    if (guess.kind == Heuristic::undecided)
        return std::nullopt;
    return guess.category;
}

// Answers whether the message passes the notify level, not which category it has. The category is
// worked out by the callback, with a fresh history at each call.
bool thread_category(db::Db& db, const std::vector<records::Rule>& rules, std::string_view level,
                     const records::MessageRef& message) {
    return shell::passes_notify_level(db, level, message,
                                      [&db, &rules](const records::MessageView& row) {
                                          return category_for_message(db, rules, row);
                                      });
}

std::vector<const records::MessageRef*>
new_mail_to_notify(db::Db& db, const std::vector<records::Rule>& rules, const nlohmann::json& prefs,
                   const std::vector<records::MessageRef>& mail) {
    // A write meanwhile counts from the next announcement.
    SenderHistory history(db);
    const auto reads = shell::read_for_notify(db, mail);
    // What the rows that are categorised ask of the store.
    std::vector<std::string> uncategorised;
    std::vector<std::string> froms;
    for (const auto& [id, row] : reads.rows) {
        auto stored = reads.categories.find(row.thread_id);
        // A row whose thread already has a non-empty category is left out of the batch reads.
        if (stored == reads.categories.end() || stored->second.empty()) {
            uncategorised.push_back(row.thread_id);
            froms.push_back(row.from_addr);
        }
    }
    // A thread with many new messages is looked up once.
    std::sort(uncategorised.begin(), uncategorised.end());
    uncategorised.erase(std::unique(uncategorised.begin(), uncategorised.end()),
                        uncategorised.end());
    // Both reads have to come before messages_to_notify, whose callback draws on them. Without
    // them the answers would still come, but message by message.
    history.read_threads_sent(uncategorised);
    history.read_senders(std::move(froms));
    return shell::messages_to_notify(reads, prefs, mail, [&](const records::MessageView& row) {
        return category_for_message(rules, row, history);
    });
}

std::vector<records::Rule> normalize_saved_rules(std::vector<records::Rule> rules,
                                                 const std::function<std::int64_t()>& now_ms) {
    std::vector<records::Rule> kept;
    for (auto& rule : rules) {
        // Dropped rules do not count in kept.size(), which numbers the new ids below.
        if (text::trim(rule.value).empty() || rule.target.empty())
            continue;
        if (rule.id.empty())
            rule.id = "r" + std::to_string(now_ms()) + std::to_string(kept.size());
        rule.value = text::first_chars(text::trim(rule.value), kValueLimit);
        kept.push_back(std::move(rule));
    }
    return kept;
}

// Gives at most one pair for each thread. A thread the answer does not mention is absent from the
// result, and an answer that is not an object gives an empty list.
std::vector<std::pair<std::string, std::string>>
normalize_ai_categories(const nlohmann::json& answer,
                        const std::vector<records::MessageView>& messages) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!answer.is_object())
        return out;
    for (const auto& item : answer.items()) {
        const std::string& key = item.key();
        const auto& value = item.value();
        const bool sent = std::any_of(messages.begin(), messages.end(),
                                      [&key](const auto& m) { return m.thread_id == key; });
        // A thread id that was not among the messages is ignored.
        if (!sent)
            continue;
        // A value that is not a string becomes "" and so ends as "other".
        std::string word = value.is_string()
                               ? text::to_lower(text::trim(value.get_ref<const std::string&>()))
                               : "";
        // Tested before is_category, which does not know the word and would turn it into "other":
        // " Reply " becomes "reply" and then "people".
        if (word == "reply")
            word = "people";
        else if (!is_category(word))
            word = "other";
        out.emplace_back(key, std::move(word));
    }
    return out;
}

} // namespace brindlet::rules
