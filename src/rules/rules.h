// The user's mail rules and the automatic project and category of a stored message. Nothing
// here fails: an unreadable list is empty and a failed store query counts as no answer.
#pragma once

#include "db/senders.h"
#include "records/labels.h"
#include "records/results.h"
#include "records/views.h"

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::rules {

// `mail_rules` of that database; empty when missing or unparsable, "DB klaida: {}" when the
// read fails (no rules would file mail wrongly, and a list saved after it would drop them all).
Result<std::vector<records::Rule>> load_mail_rules(db::Db& db);

// One of the four categories a thread can be filed under: people, info, newsletter, other
// (byte for byte; "reply" is not one).
bool is_category(std::string_view word);

bool rule_matches(const records::Rule& rule, const records::MessageView& message);

// The first matching "folder" rule (an invalid target stops here with none), else the one
// project the sender's, then the sender's domain's, manual history names.
std::optional<std::int64_t> project_for_message(db::Db& db, const std::vector<records::Rule>& rules,
                                                const records::MessageView& message);

// The sender lookups of category_for_message, the two history ones each a pass over the whole
// store, answered once per sender for as long as this lives, and the history passes made once
// for all senders. For a run of messages over a store that does not change meanwhile: a sync's
// new mail (mailbox_bench's Gmail sync paid about 40 ms a message at 100,000 stored without it).
class SenderHistory {
public:
    explicit SenderHistory(db::Db& db) : db_(db) {}
    // db::thread_has_sent; for the threads given to read_threads_sent, from that one read.
    bool thread_has_sent(const std::string& thread_id);
    void read_threads_sent(const std::vector<std::string>& thread_ids);
    bool has_sent_to(const std::string& sender);
    std::optional<std::string> usual_category(const std::string& sender);
    // db::get_sender_rule(db, from, "category").
    std::optional<std::string> chosen_category(const std::string& from);
    // The three sender questions for these From values answered ahead, in one statement each,
    // through the indexes that find just the rows that can hold each sender (a sender too short
    // for them is still answered from the whole-store reads when asked).
    void read_senders(std::vector<std::string> froms);

private:
    db::Db& db_;
    // Both read at the first question that needs them.
    std::optional<std::vector<std::string>> sent_texts_;
    std::optional<std::vector<db::FromCategoryCount>> category_counts_;
    std::map<std::string, bool, std::less<>> sent_to_;
    std::map<std::string, bool, std::less<>> thread_sent_;
    std::map<std::string, std::optional<std::string>, std::less<>> usual_;
    std::map<std::string, std::optional<std::string>, std::less<>> chosen_;
};

// A "category" rule's target (unchecked), the remembered sender choice, else the heuristics
// with the thread's and sender's history.
std::optional<std::string> category_for_message(db::Db& db, const std::vector<records::Rule>& rules,
                                                const records::MessageView& message);
std::optional<std::string> category_for_message(const std::vector<records::Rule>& rules,
                                                const records::MessageView& message,
                                                SenderHistory& history);

// Whether a new message passes the notification level "people", "important" or "all".
bool thread_category(db::Db& db, const std::vector<records::Rule>& rules, std::string_view level,
                     const records::MessageRef& message);

// shell::messages_to_notify categorised by category_for_message, with the store read once for
// the whole run: the rows, their threads' categories and sent flags, each sender's history.
std::vector<const records::MessageRef*>
new_mail_to_notify(db::Db& db, const std::vector<records::Rule>& rules, const nlohmann::json& prefs,
                   const std::vector<records::MessageRef>& mail);

// The cleaning before a rule list is stored: empty values and targets dropped, ids given
// ("r", the time in ms, the position), values trimmed to 200 characters.
std::vector<records::Rule> normalize_saved_rules(std::vector<records::Rule> rules,
                                                 const std::function<std::int64_t()>& now_ms);

// (thread id, category) for the answer's entries keyed by a thread that was sent.
std::vector<std::pair<std::string, std::string>>
normalize_ai_categories(const nlohmann::json& answer,
                        const std::vector<records::MessageView>& messages);

} // namespace brindlet::rules
