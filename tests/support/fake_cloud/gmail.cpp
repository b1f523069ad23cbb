/*
 * Answers the Gmail REST routes from a mailbox kept in memory: messages, labels, drafts,
 * attachments, identities and a history log, all in one state_ guarded by mutex_. Tests fill that
 * state through the seeding methods, and mount installs handlers that read and change the same
 * state when calls arrive. Messages change through add_message, remove_message and change_labels,
 * which log each change with record, so a client syncing from the history sees what its message
 * reads show. List routes check parameters, collect the matches, cut one page and answer. The
 * seeding methods take mutex_ themselves, so handlers let go of it before calling them.
 */
#include "fake_cloud/gmail.h"

#include "fake_cloud/eml_to_gmail.h"
#include "fake_cloud/reply.h"
#include "util/base64.h"

#include <algorithm>
#include <functional>
#include <set>

namespace brindlet::fake {
namespace {

using nlohmann::json;

// Any parameter the real route would not get is a fault of the caller.
std::optional<Reply> unexpected_params(const Call& call, std::set<std::string> allowed) {
    // Names the first key outside the allowed set in a 400 reply; nullopt means the handler may go
    // on. An empty set, as GET /profile passes, refuses any parameter.
    for (const auto& [key, value] : call.params) {
        if (allowed.count(key) == 0)
            return error_reply(400, "Invalid parameter: " + key);
    }
    return std::nullopt;
}

// Has three outcomes: the fallback when the parameter is absent, its value when it is all digits,
// and nullopt otherwise. With maxResults=20 it gives 20; "2x" and "-5" give nullopt, which the
// callers turn into a 400 along with their range check.
std::optional<int> number_param(const Call& call, const std::string& key, int fallback) {
    std::optional<std::string> value = call.one(key);
    if (!value)
        return fallback;
    // The empty string needs its own test: find_first_not_of finds nothing wrong in it, and
    // std::stoi would then throw.
    if (value->empty() || value->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(*value);
}

// Returns a copy, empty when the message has no labelIds. change_labels edits that copy and writes
// it back in one go.
std::vector<std::string> labels_of(const json& message) {
    std::vector<std::string> labels;
    for (const json& label : message.value("labelIds", json::array()))
        labels.push_back(label.get<std::string>());
    return labels;
}

// A missing or non-array labelIds counts as having no labels, and items that are not strings are
// passed over instead of throwing.
bool has_label(const json& message, const std::string& label) {
    auto it = message.find("labelIds");
    if (it == message.end() || !it->is_array())
        return false;
    for (const json& item : *it) {
        if (item.is_string() && item.get_ref<const std::string&>() == label)
            return true;
    }
    return false;
}

// internalDate is a decimal string of milliseconds, as in the Gmail API. A message without one
// counts as 0 and so sorts as the oldest.
std::int64_t date_of(const json& message) {
    return std::stoll(message.value("internalDate", std::string("0")));
}

using Filter = std::function<bool(const json&)>;

std::string ascii_lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of UTF-8 text become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The header values and decoded bodies of every part, lower-cased.
void gather_text(const json& part, std::string& out) {
    // The newline after each value keeps a search word from matching across the end of one value
    // and the start of the next.
    for (const json& header : part.value("headers", json::array()))
        out += ascii_lower(header.value("value", "")) + "\n";
    // A part without data, such as a multipart container, or with data that does not decode adds
    // no body text.
    if (auto body = part.find("body"); body != part.end() && body->contains("data"))
        if (auto text = base64::decode_url((*body)["data"].get<std::string>()))
            out += ascii_lower(*text) + "\n";
    // Multiparts nest, so the children are walked to any depth and append to the same string.
    for (const json& child : part.value("parts", json::array()))
        gather_text(child, out);
}

// Matches a substring without regard to ASCII case, so "art" finds "Party". The text is gathered
// anew on each call, so a search costs one full walk of a message per plain word tested.
bool holds_word(const json& message, const std::string& word) {
    std::string text = ascii_lower(message.value("snippet", "")) + "\n";
    gather_text(message.value("payload", json::object()), text);
    return text.find(ascii_lower(word)) != std::string::npos;
}

// The search words the client uses: in:, is:, before: and after:, and plain words matched
// anywhere in the headers and bodies, each negatable with "-".
std::optional<std::vector<Filter>> parse_query(const std::string& query, bool& mentions_hidden) {
    // Terms must equal a key exactly, case included: "in:inbox" is found here, while "IN:Inbox"
    // falls through to the last branch because of its colon and makes the whole query invalid.
    static const std::map<std::string, std::string> places = {
        {"in:inbox", "INBOX"},     {"in:sent", "SENT"},     {"in:drafts", "DRAFT"},
        {"in:draft", "DRAFT"},     {"in:trash", "TRASH"},   {"in:spam", "SPAM"},
        {"is:starred", "STARRED"}, {"is:unread", "UNREAD"}, {"in:starred", "STARRED"}};
    std::vector<Filter> filters;
    std::size_t start = 0;
    // Cuts the query at single spaces. Repeated spaces give empty words, which are skipped, and an
    // empty query gives no filters, so it matches each message the caller does not hide.
    while (start < query.size()) {
        std::size_t end = query.find(' ', start);
        // For the last word end is npos, which substr takes as "up to the end of the string".
        std::string word = query.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? query.size() : end + 1;
        if (word.empty())
            continue;
        bool negated = word.front() == '-';
        std::string term = negated ? word.substr(1) : word;
        Filter filter;
        if (auto it = places.find(term); it != places.end()) {
            std::string label = it->second;
            // Looking for messages outside the trash must not bring trashed ones into view, so
            // "-in:trash" leaves the flag alone. The flag is set to true here but not cleared, so
            // the caller has to start it at false.
            if (!negated && (label == "TRASH" || label == "SPAM"))
                mentions_hidden = true;
            filter = [label](const json& m) {
                return has_label(m, label);
            };
        } else if (term.starts_with("before:") || term.starts_with("after:")) {
            bool before = term.starts_with("before:");
            std::string digits = term.substr(before ? 7 : 6);
            // Takes seconds since the epoch and no other date form: "after:2024/01/31" contains
            // slashes and makes the query invalid.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            // Turns seconds into the milliseconds of internalDate: after:1700000000 compares
            // against 1700000000000. Both comparisons are strict, so a message at exactly that
            // millisecond is neither before nor after.
            std::int64_t ms = std::stoll(digits) * 1000;
            filter = [before, ms](const json& m) {
                return before ? date_of(m) < ms : date_of(m) > ms;
            };
        } else if (term.find(':') == std::string::npos && term.find('"') == std::string::npos) {
            // A word without a colon or quote is plain text. The lambda holds its own copy of
            // term, since the filters outlive this loop.
            filter = [term](const json& m) {
                return holds_word(m, term);
            };
        } else {
            // An operator not handled above, such as "from:ann", or a quoted phrase fails the
            // query. Ignoring it would hand the client a wider result that looks like a real
            // answer.
            return std::nullopt;
        }
        // The negating lambda keeps a copy of the inner filter, so "-is:unread" is the is:unread
        // test turned round.
        filters.push_back(negated ? Filter([filter](const json& m) { return !filter(m); })
                                  : filter);
    }
    return filters;
}

// The shape of format=minimal, also the base of format=metadata and the reply to a message modify.
// The message must have id and threadId, because operator[] on a const json does not allow a
// missing key; the other fields have defaults.
json minimal(const json& message, const std::string& history_id) {
    return {{"id", message["id"]},
            {"threadId", message["threadId"]},
            {"labelIds", message.value("labelIds", json::array())},
            {"snippet", message.value("snippet", "")},
            {"sizeEstimate", 1000},
            {"historyId", history_id},
            {"internalDate", message.value("internalDate", std::string("0"))}};
}

// The window [offset, offset + size) of a list and the token of the next page.
struct Page {
    // Both bounds are indexes into the full list of matches, and end is exclusive, so equal bounds
    // mean an empty page.
    std::size_t begin;
    std::size_t end;
    std::optional<std::string> next;
};

// The page token is the offset of the next page written as a number. With 5 items and size 2, no
// token gives [0, 2) and next "2", token "2" gives [2, 4) and next "4", and token "4" gives [4, 5)
// with no next. A token that is not all digits gives nullopt.
std::optional<Page> page_of(const Call& call, std::size_t total, int size) {
    std::size_t offset = 0;
    if (std::optional<std::string> token = call.one("pageToken")) {
        if (token->empty() || token->find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        // An offset past the end, for instance when the list shrank between two pages, is pulled
        // back to total and gives an empty last page instead of an error.
        offset = std::min<std::size_t>(std::stoul(*token), total);
    }
    std::size_t end = std::min(total, offset + static_cast<std::size_t>(size));
    Page page{offset, end, std::nullopt};
    if (end < total)
        page.next = std::to_string(end);
    return page;
}

// The messages a list route's `q` and `labelIds` select, newest first; nothing for a query the
// fake does not know. Trash and spam only when the query or a label asks for them.
std::optional<std::vector<const json*>> select(const Call& call,
                                               const std::map<std::string, json>& messages) {
    bool show_hidden = false;
    std::optional<std::vector<Filter>> filters =
        parse_query(call.one("q").value_or(""), show_hidden);
    if (!filters)
        return std::nullopt;
    std::vector<std::string> wanted = call.all("labelIds");
    // Asking for TRASH or SPAM by label uncovers hidden messages just as in:trash in the query
    // does.
    for (const std::string& label : wanted)
        show_hidden = show_hidden || label == "TRASH" || label == "SPAM";
    // The pointers lead into the caller's map, so the caller must keep mutex_ locked and leave the
    // map alone until it has finished with the result.
    std::vector<const json*> found;
    for (const auto& [id, message] : messages) {
        bool hidden = has_label(message, "TRASH") || has_label(message, "SPAM");
        bool ok = show_hidden || !hidden;
        // Labels and filters all have to hold: labelIds=INBOX with q=is:unread selects messages
        // that carry both labels.
        for (const std::string& label : wanted)
            ok = ok && has_label(message, label);
        for (const Filter& filter : *filters)
            ok = ok && filter(message);
        if (ok)
            found.push_back(&message);
    }
    // The map yields messages in id order and the stable sort keeps that order for equal dates, so
    // offset tokens point at the same items from one page request to the next while the mailbox is
    // unchanged.
    std::stable_sort(found.begin(), found.end(),
                     [](const json* a, const json* b) { return date_of(*a) > date_of(*b); });
    return found;
}

// A value that is not an array gives an empty list and items that are not strings are dropped, so
// a malformed label list changes nothing instead of throwing.
std::vector<std::string> string_list(const json& value) {
    std::vector<std::string> out;
    if (value.is_array()) {
        for (const json& item : value) {
            if (item.is_string())
                out.push_back(item.get<std::string>());
        }
    }
    return out;
}

} // namespace

// Puts the prefix between method and path: "GET /labels" becomes "GET ", then kGmailPrefix, then
// "/labels". Without a space, npos + 1 wraps to 0 and the whole text is taken as the path.
std::string gmail_route(const std::string& method_and_path) {
    std::size_t space = method_and_path.find(' ');
    return method_and_path.substr(0, space + 1) + kGmailPrefix + method_and_path.substr(space + 1);
}

// Builds a message in the full format with a single text/plain part. The text is stored as
// base64url, which gather_text decodes again when searching, while size counts the plain bytes. An
// empty thread_id makes the message the start of its own thread, named by its own id.
json gmail_message(const SeedMessage& seed) {
    json headers = json::array({{{"name", "From"}, {"value", seed.from}},
                                {{"name", "To"}, {"value", seed.to}},
                                {{"name", "Subject"}, {"value", seed.subject}},
                                {{"name", "Message-ID"}, {"value", "<" + seed.id + "@y.lt>"}}});
    return {{"id", seed.id},
            {"threadId", seed.thread_id.empty() ? seed.id : seed.thread_id},
            {"labelIds", seed.labels},
            {"snippet", seed.text.substr(0, 100)},
            {"internalDate", std::to_string(seed.internal_date)},
            {"payload",
             {{"mimeType", "text/plain"},
              {"filename", ""},
              {"headers", headers},
              {"body", {{"size", seed.text.size()}, {"data", base64::encode_url(seed.text)}}}}}};
}

namespace {
// Kept for the effect of its constructor, which hands over the factory during static
// initialisation, before main runs.
const RegisterShare registered([] { return std::make_unique<GmailModel>(); });

} // namespace

std::string FakeCloud::gmail_base() const {
    return url() + kGmailPrefix;
}

// share aborts the process when no share has this type, so this depends on the registration above.
GmailModel& FakeCloud::gmail() {
    return share<GmailModel>();
}

// System labels have an id equal to their name, so the names used by the search table and by label
// checks are also valid ids on the label routes.
GmailModel::State::State() {
    for (const char* system :
         {"INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "UNREAD", "STARRED", "IMPORTANT"})
        labels.push_back({{"id", system}, {"name", system}, {"type", "system"}});
}

// Replacing the whole State brings back the system labels through its constructor and covers
// fields added to State later without a change here.
void GmailModel::reset() {
    std::lock_guard lock(mutex_);
    state_ = State();
}

// Appends one entry to the history log. The caller must already hold mutex_, since no lock is
// taken here, and must pass the message with its labels as they are after the change, because they
// are copied into the entry.
void GmailModel::record(const std::string& kind, const json& message, const json& labels) {
    json entry = {{"message",
                   {{"id", message["id"]},
                    {"threadId", message["threadId"]},
                    {"labelIds", message.value("labelIds", json::array())}}}};
    // Added and deleted messages pass null and get no list of changed labels; label changes pass
    // just the labels that really changed.
    if (!labels.is_null())
        entry["labelIds"] = labels;
    // The counter moves first, so the entry carries the new id. If it stood at 7, the entry gets
    // 8, and a client that last synced at 7 finds it by asking for what came after 7.
    ++state_.history_id;
    // The kind is stored twice: as a plain "kind" value for GET /history to filter on, which it
    // removes before replying, and as the key that holds the entry.
    state_.history.push_back({{"id", std::to_string(state_.history_id)},
                              {"kind", kind},
                              {"messages", json::array({entry["message"]})},
                              {kind, json::array({entry})}});
}

// Needs a string id, and a message already stored under that id is replaced.
void GmailModel::add_message(json full) {
    std::lock_guard lock(mutex_);
    std::string id = full["id"];
    // Must come before the move below, which leaves full without the fields that record copies.
    record("messagesAdded", full, nullptr);
    state_.messages[id] = std::move(full);
}

// Returns false and changes nothing when the text cannot be converted. Attachments are stored
// before the message, so a client that sees the message can fetch them at once. Each step takes
// the lock for itself.
bool GmailModel::add_eml(std::string_view eml, const EmlSeed& seed) {
    std::optional<GmailEml> converted = eml_to_gmail(eml, seed);
    if (!converted)
        return false;
    for (auto& [attachment_id, data] : converted->attachments)
        set_attachment(seed.id, attachment_id, std::move(data));
    add_message(std::move(converted->message));
    return true;
}

void GmailModel::remove_message(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = state_.messages.find(id);
    // The copy is taken before the erase so that the entry can still name the thread. An unknown
    // id is logged too, with the id as its thread, which lets a test announce the deletion of a
    // message the model does not hold.
    json gone = it != state_.messages.end() ? it->second : json{{"id", id}, {"threadId", id}};
    record("messagesDeleted", gone, nullptr);
    if (it != state_.messages.end())
        state_.messages.erase(it);
}

// Applies the removals, then the additions, and logs real changes alone. For a message with INBOX
// and UNREAD, adding INBOX and removing UNREAD and STARRED gives one labelsRemoved entry with just
// UNREAD. An unknown id is ignored without an error, so callers that owe a 404 check first.
void GmailModel::change_labels(const std::string& id, const std::vector<std::string>& add,
                               const std::vector<std::string>& remove) {
    std::lock_guard lock(mutex_);
    auto it = state_.messages.find(id);
    if (it == state_.messages.end())
        return;
    std::vector<std::string> labels = labels_of(it->second);
    std::vector<std::string> added;
    std::vector<std::string> removed;
    for (const std::string& label : remove) {
        auto found = std::find(labels.begin(), labels.end(), label);
        if (found != labels.end()) {
            labels.erase(found);
            removed.push_back(label);
        }
    }
    for (const std::string& label : add) {
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
            labels.push_back(label);
            added.push_back(label);
        }
    }
    // Written back before either record call, so both history entries show the final set of
    // labels.
    it->second["labelIds"] = labels;
    if (!added.empty())
        record("labelsAdded", it->second, added);
    if (!removed.empty())
        record("labelsRemoved", it->second, removed);
}

// Stored as given, without the check for a taken name that POST /labels makes. The object needs an
// id and a name, since the label routes compare both.
void GmailModel::add_label(json label) {
    std::lock_guard lock(mutex_);
    state_.labels.push_back(std::move(label));
}

// Links the two ids without checking that the message exists; GET /drafts then leaves out its
// threadId.
void GmailModel::add_draft(const std::string& draft_id, const std::string& message_id) {
    std::lock_guard lock(mutex_);
    state_.drafts.emplace_back(draft_id, message_id);
}

void GmailModel::set_send_as(json identities) {
    std::lock_guard lock(mutex_);
    state_.send_as = std::move(identities);
}

// With nullopt the attachment is known but has no data: the route answers size 0 without a data
// field. A pair of ids that was not set gets a 404 instead.
void GmailModel::set_attachment(const std::string& message_id, const std::string& attachment_id,
                                std::optional<std::string> data) {
    std::lock_guard lock(mutex_);
    state_.attachments[message_id + "/" + attachment_id] = std::move(data);
}

void GmailModel::set_email(std::string email) {
    std::lock_guard lock(mutex_);
    state_.email = std::move(email);
}

// GET /history answers 404 to a start below the floor, which in the Gmail API tells the client
// that its history has expired and a full sync is due. A start equal to the floor is still served.
void GmailModel::set_history_floor(std::uint64_t floor) {
    std::lock_guard lock(mutex_);
    state_.floor = floor;
}

// The route is the short form without the prefix, such as "GET /messages", and must equal the
// string the handler passes to page_size.
void GmailModel::set_page_size(const std::string& route, int n) {
    std::lock_guard lock(mutex_);
    state_.page_sizes[route] = n;
}

// The set size can lower what the client asked for but not raise it: asked 100 with 2 set gives 2,
// asked 100 with 500 set gives 100. Takes no lock, because the handlers call it while holding
// mutex_.
int GmailModel::page_size(const std::string& route, int asked) const {
    auto it = state_.page_sizes.find(route);
    return it == state_.page_sizes.end() ? asked : std::min(asked, it->second);
}

std::string GmailModel::history_id() const {
    std::lock_guard lock(mutex_);
    return std::to_string(state_.history_id);
}

// Returns a copy, so the caller can use it after the lock is gone while other calls change the
// mailbox.
std::optional<json> GmailModel::message(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = state_.messages.find(id);
    if (it == state_.messages.end())
        return std::nullopt;
    return it->second;
}

std::vector<json> GmailModel::sent() const {
    std::lock_guard lock(mutex_);
    return state_.sent;
}

std::vector<std::pair<std::string, std::string>> GmailModel::drafts() const {
    std::lock_guard lock(mutex_);
    return state_.drafts;
}

void GmailModel::mount(FakeCloud& cloud) {
    // Handlers read ids by position in the whole path: segments 0 to 3 are the prefix, 4 is the
    // collection, 5 the first id and 7 the attachment id. A kGmailPrefix with another number of
    // segments would shift all of these.
    auto on = [&cloud](const std::string& route, Handler handler) {
        cloud.mount(gmail_route(route), std::move(handler));
    };

    on("GET /profile", [this](const Call& call) {
        if (auto bad = unexpected_params(call, {}))
            return *bad;
        std::lock_guard lock(mutex_);
        return json_reply({{"emailAddress", state_.email},
                           {"messagesTotal", state_.messages.size()},
                           {"historyId", std::to_string(state_.history_id)}});
    });

    on("GET /messages", [this](const Call& call) {
        if (auto bad = unexpected_params(call, {"maxResults", "q", "labelIds", "pageToken"}))
            return *bad;
        std::optional<int> max = number_param(call, "maxResults", 100);
        if (!max || *max < 1 || *max > 500)
            return error_reply(400, "Invalid maxResults");
        // Held until the reply is built, because found points into state_.messages.
        std::lock_guard lock(mutex_);
        std::optional<std::vector<const json*>> found = select(call, state_.messages);
        if (!found)
            return error_reply(400, "Invalid query");
        std::optional<Page> page = page_of(call, found->size(), page_size("GET /messages", *max));
        if (!page)
            return error_reply(400, "Invalid pageToken");
        // Counts all matches, not just those on this page.
        json out = {{"resultSizeEstimate", found->size()}};
        // The messages key comes into being with the first push_back, so an empty page has no such
        // key and a client must cope with its absence.
        for (std::size_t i = page->begin; i < page->end; ++i)
            out["messages"].push_back(
                {{"id", (*(*found)[i])["id"]}, {"threadId", (*(*found)[i])["threadId"]}});
        if (page->next)
            out["nextPageToken"] = *page->next;
        return json_reply(out);
    });

    on("GET /messages/{id}", [this](const Call& call) {
        if (auto bad = unexpected_params(call, {"format", "metadataHeaders"}))
            return *bad;
        std::string format = call.one("format").value_or("full");
        std::lock_guard lock(mutex_);
        auto it = state_.messages.find(call.segments[5]);
        if (it == state_.messages.end())
            return error_reply(404, "Requested entity was not found.");
        // Replies carry the mailbox's current history id, not the one of the message's own last
        // change.
        std::string history = std::to_string(state_.history_id);
        if (format == "minimal")
            return json_reply(minimal(it->second, history));
        if (format == "metadata") {
            json out = minimal(it->second, history);
            std::vector<std::string> names = call.all("metadataHeaders");
            json headers = json::array();
            // Keeps the headers asked for, compared with case: "subject" does not pick "Subject".
            // Without metadataHeaders the list is empty.
            for (const json& header : it->second["payload"].value("headers", json::array())) {
                if (std::find(names.begin(), names.end(), header.value("name", "")) != names.end())
                    headers.push_back(header);
            }
            out["payload"] = {{"headers", headers}};
            return json_reply(out);
        }
        if (format != "full")
            return error_reply(400, "Invalid format");
        json out = it->second;
        out["historyId"] = history;
        return json_reply(out);
    });

    // Shared by the message, batch and thread routes. change_labels locks once per id, so another
    // request may see a batch half applied, and the caller must not hold mutex_.
    auto modify = [this](const std::vector<std::string>& ids, const json& body) {
        std::vector<std::string> add = string_list(body.value("addLabelIds", json::array()));
        std::vector<std::string> remove = string_list(body.value("removeLabelIds", json::array()));
        for (const std::string& id : ids)
            change_labels(id, add, remove);
    };
    // A thread has no record of its own; it is the set of messages that name it, so an empty
    // result means there is no such thread. Takes the lock itself and returns copied ids.
    auto thread_ids = [this](const std::string& thread) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> ids;
        for (const auto& [id, message] : state_.messages) {
            if (message["threadId"] == thread)
                ids.push_back(id);
        }
        return ids;
    };

    on("POST /messages/{id}/modify", [this, modify](const Call& call) {
        // With exceptions turned off, bad JSON parses to a discarded value that is not an object,
        // so the one test below covers both broken and wrongly shaped bodies.
        json body = json::parse(call.body, nullptr, false);
        if (!body.is_object())
            return error_reply(400, "Invalid body");
        std::string id = call.segments[5];
        // Checked here because change_labels passes over unknown ids without a word.
        if (!message(id))
            return error_reply(404, "Requested entity was not found.");
        modify({id}, body);
        // Taken after modify, which locks for itself. The history id read now already includes
        // this change.
        std::lock_guard lock(mutex_);
        return json_reply(minimal(state_.messages[id], std::to_string(state_.history_id)));
    });

    on("POST /messages/batchModify", [this, modify](const Call& call) {
        json body = json::parse(call.body, nullptr, false);
        if (!body.is_object() || !body.contains("ids") || !body["ids"].is_array())
            return error_reply(400, "Invalid body");
        // The same limit as the real route: 1000 ids pass, 1001 are refused.
        if (body["ids"].size() > 1000)
            return error_reply(400, "Too many ids");
        modify(string_list(body["ids"]), body);
        return Reply{204, "", ""};
    });

    on("POST /messages/send", [this](const Call& call) {
        json body = json::parse(call.body, nullptr, false);
        if (!body.is_object() || !body.contains("raw"))
            return error_reply(400, "Invalid body");
        // The id comes from the number of sent messages, so the first is "sent1". The inner block
        // drops the lock before add_message takes it again.
        std::string id;
        {
            std::lock_guard lock(mutex_);
            // Keeps the whole request body, so a test can look at raw and threadId exactly as the
            // client sent them.
            state_.sent.push_back(body);
            id = "sent" + std::to_string(state_.sent.size());
        }
        std::string thread = body.value("threadId", id);
        // The raw text is not parsed into the message, so a word search does not find it, and its
        // date of 0 puts it at the end of newest-first lists. Without a threadId it starts its own
        // thread.
        add_message({{"id", id},
                     {"threadId", thread},
                     {"labelIds", {"SENT"}},
                     {"internalDate", "0"},
                     {"payload", json::object()}});
        return json_reply({{"id", id}, {"threadId", thread}, {"labelIds", {"SENT"}}});
    });

    on("GET /messages/{id}/attachments/{id}", [this](const Call& call) {
        if (auto bad = unexpected_params(call, {}))
            return *bad;
        std::lock_guard lock(mutex_);
        // The key has the same "message/attachment" form that set_attachment writes.
        auto it = state_.attachments.find(call.segments[5] + "/" + call.segments[7]);
        if (it == state_.attachments.end())
            return error_reply(404, "Requested entity was not found.");
        json out = {{"size", it->second ? it->second->size() : 0}};
        if (it->second)
            out["data"] = *it->second;
        return json_reply(out);
    });

    on("GET /threads", [this](const Call& call) {
        if (auto bad = unexpected_params(call, {"maxResults", "q", "labelIds", "pageToken"}))
            return *bad;
        std::optional<int> max = number_param(call, "maxResults", 100);
        if (!max || *max < 1 || *max > 500)
            return error_reply(400, "Invalid maxResults");
        std::lock_guard lock(mutex_);
        std::optional<std::vector<const json*>> found = select(call, state_.messages);
        if (!found)
            return error_reply(400, "Invalid query");
        // Threads in the order of their newest matching message.
        std::vector<std::string> threads;
        // The matches come newest first, so a thread takes its place at first sight and later
        // messages of it are skipped: messages of threads A, B, A give A, B. The set tests
        // membership while the vector keeps the order.
        std::set<std::string> seen;
        for (const json* message : *found) {
            std::string thread = (*message)["threadId"];
            if (seen.insert(thread).second)
                threads.push_back(thread);
        }
        // Pages count threads, not messages, so maxResults=2 gives two threads however many
        // messages matched.
        std::optional<Page> page = page_of(call, threads.size(), page_size("GET /threads", *max));
        if (!page)
            return error_reply(400, "Invalid pageToken");
        json out = {{"resultSizeEstimate", threads.size()}, {"threads", json::array()}};
        for (std::size_t i = page->begin; i < page->end; ++i)
            out["threads"].push_back(
                {{"id", threads[i]}, {"historyId", std::to_string(state_.history_id)}});
        if (page->next)
            out["nextPageToken"] = *page->next;
        return json_reply(out);
    });

    on("GET /threads/{id}", [this, thread_ids](const Call& call) {
        if (auto bad = unexpected_params(call, {"format"}))
            return *bad;
        // Called before the lock below is taken, because thread_ids locks for itself.
        std::vector<std::string> ids = thread_ids(call.segments[5]);
        if (ids.empty())
            return error_reply(404, "Requested entity was not found.");
        std::lock_guard lock(mutex_);
        std::vector<json> list;
        for (const std::string& id : ids)
            list.push_back(state_.messages[id]);
        // Oldest first, the reverse of the list routes; messages with equal dates stay in id
        // order.
        std::stable_sort(list.begin(), list.end(),
                         [](const json& a, const json& b) { return date_of(a) < date_of(b); });
        return json_reply({{"id", call.segments[5]}, {"messages", list}});
    });

    // Backs the three thread routes below, which differ just in the label change they pass. The
    // change reaches each message of the thread, and each one that really changes gets its own
    // history entry.
    auto thread_change = [thread_ids, modify](const Call& call, json body) {
        std::vector<std::string> ids = thread_ids(call.segments[5]);
        if (ids.empty())
            return error_reply(404, "Requested entity was not found.");
        modify(ids, body);
        return json_reply({{"id", call.segments[5]}});
    };
    on("POST /threads/{id}/modify", [thread_change](const Call& call) {
        json body = json::parse(call.body, nullptr, false);
        if (!body.is_object())
            return error_reply(400, "Invalid body");
        return thread_change(call, body);
    });
    on("POST /threads/{id}/trash", [thread_change](const Call& call) {
        // INBOX stays on the messages; list routes leave them out because of TRASH, so untrash
        // brings them back to the inbox by taking that one label off.
        return thread_change(call, {{"addLabelIds", {"TRASH"}}});
    });
    on("POST /threads/{id}/untrash", [thread_change](const Call& call) {
        return thread_change(call, {{"removeLabelIds", {"TRASH"}}});
    });

    on("GET /labels", [this](const Call& call) {
        if (auto bad = unexpected_params(call, {}))
            return *bad;
        std::lock_guard lock(mutex_);
        return json_reply({{"labels", state_.labels}});
    });
    on("GET /labels/{id}", [this](const Call& call) {
        std::lock_guard lock(mutex_);
        // Copies the label on purpose: the counts are added to the reply and do not end up in the
        // stored label.
        for (json label : state_.labels) {
            if (label["id"] != call.segments[5])
                continue;
            // Sets of thread ids, so two unread messages in one thread count as one. A thread is
            // unread as soon as one of its messages with this label is.
            std::set<std::string> threads;
            std::set<std::string> unread;
            for (const auto& [id, message] : state_.messages) {
                if (!has_label(message, label["id"]))
                    continue;
                threads.insert(message["threadId"].get<std::string>());
                if (has_label(message, "UNREAD"))
                    unread.insert(message["threadId"].get<std::string>());
            }
            label["threadsTotal"] = threads.size();
            label["threadsUnread"] = unread.size();
            return json_reply(label);
        }
        return error_reply(404, "Requested entity was not found.");
    });
    on("POST /labels", [this](const Call& call) {
        json body = json::parse(call.body, nullptr, false);
        if (!body.is_object() || !body.contains("name"))
            return error_reply(400, "Invalid body");
        std::lock_guard lock(mutex_);
        // Names must be unique; the comparison is exact, so "Work" and "work" can both exist.
        for (const json& label : state_.labels) {
            if (label["name"] == body["name"])
                return error_reply(409, "Label name exists or conflicts");
        }
        // Overwrites any id or type the client sent. The counter goes up with each new label and
        // not down on a delete, so an old id does not return for another label before a reset.
        body["id"] = "Label_" + std::to_string(state_.next_label++);
        body["type"] = "user";
        state_.labels.push_back(body);
        return json_reply(body);
    });
    on("PATCH /labels/{id}", [this](const Call& call) {
        json body = json::parse(call.body, nullptr, false);
        if (!body.is_object())
            return error_reply(400, "Invalid body");
        std::lock_guard lock(mutex_);
        for (json& label : state_.labels) {
            if (label["id"] == call.segments[5]) {
                // Replaces the keys present in the body and keeps the others, so a rename leaves
                // the label's colours or other fields as they were.
                label.update(body);
                return json_reply(label);
            }
        }
        return error_reply(404, "Requested entity was not found.");
    });
    on("DELETE /labels/{id}", [this](const Call& call) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(state_.labels.begin(), state_.labels.end(),
                               [&](const json& label) { return label["id"] == call.segments[5]; });
        if (it == state_.labels.end())
            return error_reply(404, "Requested entity was not found.");
        // Takes the label out of the list alone: messages keep its id in labelIds and no history
        // entry is written.
        state_.labels.erase(it);
        return Reply{204, ""};
    });

    on("GET /drafts", [this](const Call& call) {
        if (auto bad = unexpected_params(call, {"maxResults", "pageToken"}))
            return *bad;
        std::optional<int> max = number_param(call, "maxResults", 100);
        if (!max || *max < 1 || *max > 500)
            return error_reply(400, "Invalid maxResults");
        std::lock_guard lock(mutex_);
        std::optional<Page> page =
            page_of(call, state_.drafts.size(), page_size("GET /drafts", *max));
        if (!page)
            return error_reply(400, "Invalid pageToken");
        // Starts as an object so that a page without drafts is sent as {} and not as null.
        json out = json::object();
        for (std::size_t i = page->begin; i < page->end; ++i) {
            json message{{"id", state_.drafts[i].second}};
            if (auto it = state_.messages.find(state_.drafts[i].second);
                it != state_.messages.end())
                message["threadId"] = it->second["threadId"];
            out["drafts"].push_back({{"id", state_.drafts[i].first}, {"message", message}});
        }
        if (page->next)
            out["nextPageToken"] = *page->next;
        return json_reply(out);
    });
    // A draft save stores its message (parsed from `raw`) under a new message id every time.
    auto save_draft = [this](const Call& call, std::optional<std::string> draft_id) {
        // Without draft_id this creates a draft, with one it replaces that draft's message. The
        // lock is dropped and retaken around add_eml, which locks for itself.
        json body = json::parse(call.body, nullptr, false);
        if (!body.is_object() || !body.contains("message") || !body["message"].is_object() ||
            !body["message"].contains("raw") || !body["message"]["raw"].is_string())
            return error_reply(400, "Invalid body");
        const json& message = body["message"];
        auto eml = base64::decode_url(message["raw"].get<std::string>());
        if (!eml)
            return error_reply(400, "Invalid raw");
        std::string message_id;
        {
            std::lock_guard lock(mutex_);
            // An unknown draft is refused before its message is stored, so a failed update leaves
            // no stray message behind.
            if (draft_id) {
                auto it = std::find_if(state_.drafts.begin(), state_.drafts.end(),
                                       [&](const auto& d) { return d.first == *draft_id; });
                if (it == state_.drafts.end())
                    return error_reply(404, "Requested entity was not found.");
            } else {
                draft_id = "r" + std::to_string(++state_.next_draft);
            }
            // Draft and message ids draw on one counter. If it stands at 0, a create gives draft
            // r1 with message dm2, and the next update of r1 gives it message dm3.
            message_id = "dm" + std::to_string(++state_.next_draft);
        }
        EmlSeed seed{message_id, message.value("threadId", message_id), {"DRAFT"}, std::nullopt};
        if (!add_eml(*eml, seed))
            return error_reply(400, "Invalid raw");
        std::string old;
        {
            // The lookup is repeated because the lock was free in between. A new draft is not in
            // the list yet and is appended; so is one that another request deleted meanwhile.
            std::lock_guard lock(mutex_);
            auto it = std::find_if(state_.drafts.begin(), state_.drafts.end(),
                                   [&](const auto& d) { return d.first == *draft_id; });
            if (it == state_.drafts.end()) {
                state_.drafts.emplace_back(*draft_id, message_id);
            } else {
                old = it->second;
                it->second = message_id;
            }
        }
        // Removed last, after the draft points at its new message, so the draft list does not name
        // a message that is already gone. The history shows the new message added, then the old
        // one deleted.
        if (!old.empty())
            remove_message(old);
        return json_reply(
            {{"id", *draft_id}, {"message", {{"id", message_id}, {"threadId", seed.thread_id}}}});
    };
    on("POST /drafts", [save_draft](const Call& call) { return save_draft(call, std::nullopt); });
    on("PUT /drafts/{id}",
       [save_draft](const Call& call) { return save_draft(call, call.segments[5]); });
    on("POST /messages/{id}/trash", [this](const Call& call) {
        if (!message(call.segments[5]))
            return error_reply(404, "Requested entity was not found.");
        // On a message in the inbox this writes two history entries, labelsAdded and then
        // labelsRemoved.
        change_labels(call.segments[5], {"TRASH"}, {"INBOX"});
        return json_reply({{"id", call.segments[5]}});
    });
    on("DELETE /drafts/{id}", [this](const Call& call) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(state_.drafts.begin(), state_.drafts.end(),
                               [&](const auto& draft) { return draft.first == call.segments[5]; });
        if (it == state_.drafts.end())
            return error_reply(404, "Requested entity was not found.");
        state_.drafts.erase(it);
        return Reply{204, ""};
    });

    on("GET /settings/sendAs", [this](const Call& call) {
        if (auto bad = unexpected_params(call, {}))
            return *bad;
        std::lock_guard lock(mutex_);
        return json_reply({{"sendAs", state_.send_as}});
    });

    on("GET /history", [this](const Call& call) {
        if (auto bad = unexpected_params(
                call, {"startHistoryId", "maxResults", "historyTypes", "pageToken", "labelId"}))
            return *bad;
        std::optional<std::string> start = call.one("startHistoryId");
        // Unlike the other numbers this one is required, since there is no sensible point to start
        // from without it.
        if (!start || start->empty() || start->find_first_not_of("0123456789") != std::string::npos)
            return error_reply(400, "Invalid startHistoryId");
        std::optional<int> max = number_param(call, "maxResults", 100);
        if (!max || *max < 1 || *max > 500)
            return error_reply(400, "Invalid maxResults");
        // Maps the singular names clients send to the plural ones that record stores as kind.
        static const std::map<std::string, std::string> kinds = {
            {"messageAdded", "messagesAdded"},
            {"messageDeleted", "messagesDeleted"},
            {"labelAdded", "labelsAdded"},
            {"labelRemoved", "labelsRemoved"}};
        // Left empty when the client names no type, which below means that all kinds are wanted.
        std::set<std::string> wanted_kinds;
        for (const std::string& type : call.all("historyTypes")) {
            auto kind = kinds.find(type);
            if (kind == kinds.end())
                return error_reply(400, "Invalid historyTypes");
            wanted_kinds.insert(kind->second);
        }
        std::lock_guard lock(mutex_);
        std::uint64_t from = std::stoull(*start);
        if (from < state_.floor)
            return error_reply(404, "Requested entity was not found.");
        std::vector<json> records;
        for (const json& entry : state_.history) {
            bool wanted = wanted_kinds.empty() || wanted_kinds.count(entry["kind"]) > 0;
            // Strictly greater, because the client has already seen the state at its start id:
            // from 7, entries 8 and up are sent. Ids are compared as numbers, since as text "10"
            // would come before "9".
            if (wanted && std::stoull(entry["id"].get<std::string>()) > from) {
                json shown = entry;
                shown.erase("kind");
                records.push_back(shown);
            }
        }
        // The token is an offset into the filtered records, so the client must repeat the same
        // start id and types for each page.
        std::optional<Page> page = page_of(call, records.size(), page_size("GET /history", *max));
        if (!page)
            return error_reply(400, "Invalid pageToken");
        // Sent even when no records match, so the client can use it as the start of its next sync.
        json out = {{"historyId", std::to_string(state_.history_id)}};
        for (std::size_t i = page->begin; i < page->end; ++i)
            out["history"].push_back(records[i]);
        if (page->next)
            out["nextPageToken"] = *page->next;
        return json_reply(out);
    });
}

} // namespace brindlet::fake
