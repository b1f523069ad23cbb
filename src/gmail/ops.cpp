/*
 * Performs the Gmail REST calls for threads, messages, labels, drafts, sending and send-as
 * settings. Each call builds a URL through GmailApi, sends it with the caller's token, and reads
 * the JSON reply through member, string_member and array_member, which turn missing or mistyped
 * fields into null, nothing or an empty array. Failed requests therefore come back as errors,
 * while odd replies fall back to defaults. No state is kept between calls, and full messages pass
 * through message_view on their way to records.
 */
#include "gmail/ops.h"

#include "gmail/attachments.h"
#include "gmail/mapping.h"
#include "util/bounded_gather.h"
#include "util/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace brindlet::gmail {
namespace {

using nlohmann::json;

// Returns a reference into object, or to a shared null when object is no JSON object or lacks the
// key. The object must outlive the reference, so callers keep the reply in a local variable;
// lookups can be nested without checks in between.
const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::optional<std::string> string_member(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// The shared empty array lets callers loop over a missing or mistyped list without a test.
const json& array_member(const json& object, const char* key) {
    static const json empty = json::array();
    const json& value = member(object, key);
    return value.is_array() ? value : empty;
}

// Keeps the error of a failed call and drops the reply body of a successful one.
Status done(Result<json> reply) {
    BRINDLET_TRY(std::move(reply));
    return {};
}

// Both keys are sent even when a list is empty; it then goes out as an empty array.
json label_change(const std::vector<std::string>& add, const std::vector<std::string>& remove) {
    return {{"addLabelIds", add}, {"removeLabelIds", remove}};
}

// Keeps empty items and does not trim: "a,,b" gives "a", "" and "b", and an empty text gives one
// empty item.
std::vector<std::string> split_commas(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        items.emplace_back(
            text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos)
            return items;
        start = comma + 1;
    }
}

} // namespace

Result<records::MessageView> message_view(const GmailApi& api, Token token, json message) {
    // The id is copied out before the message is moved into the mapping, because the fetch
    // callback still needs it for parts given by attachment id.
    const std::string id = string_member(message, "id").value_or("");
    return message_from_gmail(std::move(message), [&](const std::string& attachment_id) {
        return attachment_data(api, token, id, attachment_id);
    });
}

Result<std::vector<records::MessageView>> get_thread_full(const GmailApi& api, Token token,
                                                          std::string_view thread_id) {
    BRINDLET_TRY_ASSIGN(
        json reply,
        api.gmail_get_json(token, api.url("/threads/" + path_segment(thread_id) + "?format=full")));
    std::vector<records::MessageView> messages;
    for (const json& message : array_member(reply, "messages")) {
        // One message that fails to load fails the whole thread, so a caller does not get a
        // partial list.
        BRINDLET_TRY_ASSIGN(records::MessageView view, message_view(api, token, message));
        messages.push_back(std::move(view));
    }
    return messages;
}

Result<std::vector<records::Label>> list_labels(const GmailApi& api, Token token) {
    BRINDLET_TRY_ASSIGN(json reply, api.gmail_get_json(token, api.url("/labels")));
    std::vector<std::pair<std::string, records::Label>> keyed;
    for (const json& entry : array_member(reply, "labels")) {
        // An entry without a type is skipped too, since an absent value is unequal to "user".
        if (string_member(entry, "type") != "user")
            continue;
        if (std::optional<records::Label> label = records::label_from_gmail(entry))
            keyed.emplace_back(text::to_lower(label->name), std::move(*label));
    }
    // Sorts by the lower-cased name; labels that differ just in case, such as "Work" and "work",
    // keep the order of the reply.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<records::Label> labels;
    for (auto& [key, label] : keyed)
        labels.push_back(std::move(label));
    return labels;
}

Result<records::Label> gmail_create_label(const GmailApi& api, Token token, std::string_view name) {
    json body = {{"name", std::string(name)},
                 {"labelListVisibility", "labelShow"},
                 {"messageListVisibility", "show"}};
    BRINDLET_TRY_ASSIGN(json reply, api.gmail_post_json(token, api.url("/labels"), body));
    // Falls back to the requested name if the reply has none; a missing id becomes an empty
    // string.
    return records::Label{string_member(reply, "id").value_or(""),
                          string_member(reply, "name").value_or(std::string(name)), std::nullopt};
}

Status patch_gmail_label(const GmailApi& api, Token token, std::string_view label_id,
                         std::string_view name) {
    return done(api.gmail_send_json("PATCH", token, api.url("/labels/" + path_segment(label_id)),
                                    json{{"name", std::string(name)}}));
}

Status delete_gmail_label(const GmailApi& api, Token token, std::string_view label_id) {
    return done(api.gmail_send_json("DELETE", token, api.url("/labels/" + path_segment(label_id))));
}

Status modify_thread(const GmailApi& api, Token token, std::string_view thread_id,
                     const std::vector<std::string>& add, const std::vector<std::string>& remove) {
    return done(api.gmail_send_json("POST", token,
                                    api.url("/threads/" + path_segment(thread_id) + "/modify"),
                                    label_change(add, remove)));
}

Status modify_message(const GmailApi& api, Token token, std::string_view message_id,
                      const std::vector<std::string>& add, const std::vector<std::string>& remove) {
    return done(api.gmail_send_json("POST", token,
                                    api.url("/messages/" + path_segment(message_id) + "/modify"),
                                    label_change(add, remove)));
}

Status trash_thread(const GmailApi& api, Token token, std::string_view thread_id, bool trash) {
    std::string path = "/threads/" + path_segment(thread_id) + (trash ? "/trash" : "/untrash");
    return done(api.gmail_send_json("POST", token, api.url(path)));
}

// Collects ids page by page until maximum is reached or no next page is named. A maximum of 250
// asks for 100, 100 and 50 if the pages come back full; a maximum of 0 sends no request.
Result<std::vector<std::string>> list_message_ids(const GmailApi& api, Token token,
                                                  std::optional<std::string_view> query,
                                                  std::optional<std::string_view> label_id,
                                                  std::uint32_t maximum) {
    std::vector<std::string> ids;
    std::optional<std::string> page_token;
    while (ids.size() < maximum) {
        Query params;
        // The loop condition keeps ids.size() below maximum, so the subtraction cannot wrap.
        params.add("maxResults", std::to_string(std::min<std::size_t>(100, maximum - ids.size())));
        if (query)
            params.add("q", *query);
        if (label_id)
            params.add("labelIds", *label_id);
        if (page_token)
            params.add("pageToken", *page_token);
        BRINDLET_TRY_ASSIGN(json reply,
                            api.gmail_get_json(token, api.url("/messages" + params.text())));
        for (const json& entry : array_member(reply, "messages")) {
            if (std::optional<std::string> id = string_member(entry, "id"))
                ids.push_back(std::move(*id));
        }
        page_token = string_member(reply, "nextPageToken");
        if (!page_token)
            break;
    }
    return ids;
}

// Finds the draft that holds the given message and returns the draft's own id, which differs from
// the message id. Not found is a success without a value, apart from a failed request.
Result<std::optional<std::string>> list_drafts(const GmailApi& api, Token token,
                                               std::string_view message_id) {
    std::optional<std::string> page_token;
    // Bounds the search to five pages of up to 100 drafts, so a draft beyond the first 500 is
    // reported as not found.
    for (int page = 0; page < 5; ++page) {
        Query params;
        params.add("maxResults", "100");
        if (page_token)
            params.add("pageToken", *page_token);
        BRINDLET_TRY_ASSIGN(json reply,
                            api.gmail_get_json(token, api.url("/drafts" + params.text())));
        for (const json& draft : array_member(reply, "drafts")) {
            if (string_member(member(draft, "message"), "id") == message_id)
                return string_member(draft, "id");
        }
        page_token = string_member(reply, "nextPageToken");
        if (!page_token)
            break;
    }
    return std::optional<std::string>();
}

// Sends the request through the HTTP client itself, because it has to judge the status code on its
// own.
Status delete_gmail_draft(const GmailApi& api, Token token, std::string_view draft_id) {
    http::Request request;
    request.method = "DELETE";
    request.url = api.url("/drafts/" + path_segment(draft_id));
    request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    BRINDLET_TRY_ASSIGN(http::Response response,
                        run_blocking(api.runtime(), [&] { return api.client().send(request); }));
    long status = response.status;
    // 404 counts as done: the draft is already gone, so deleting it twice succeeds both times.
    if ((status >= 200 && status <= 299) || status == 404)
        return {};
    return fail(fmt::format("Nepavyko ištrinti juodraščio ({})", status_text(status)));
}

// raw goes into the request unchanged, and the Gmail API expects Base64url there, so the caller
// must encode the message first. The result is the thread id from the reply, else the requested
// one, else an empty string.
Result<std::string> send_raw_message(const GmailApi& api, Token token, std::string_view raw,
                                     std::optional<std::string_view> thread_id,
                                     const std::function<bool()>& before_body) {
    json body = {{"raw", std::string(raw)}};
    if (thread_id)
        body["threadId"] = std::string(*thread_id);
    BRINDLET_TRY_ASSIGN(json reply,
                        api.gmail_post_json(token, api.url("/messages/send"), body, before_body));
    if (std::optional<std::string> sent = string_member(reply, "threadId"))
        return *sent;
    return thread_id ? std::string(*thread_id) : std::string();
}

// Chooses the identity whose address matches email, else the first one marked primary, else the
// first in the list, and returns its signature. No identities or no signature gives an empty
// string.
Result<std::string> get_send_as(const GmailApi& api, Token token, std::string_view email) {
    BRINDLET_TRY_ASSIGN(json reply, api.gmail_get_json(token, api.url("/settings/sendAs")));
    const json& identities = array_member(reply, "sendAs");
    if (identities.empty())
        return std::string();
    // Points into reply, which stays alive until the signature has been copied out.
    const json* chosen = nullptr;
    for (const json& identity : identities) {
        std::optional<std::string> address = string_member(identity, "sendAsEmail");
        if (address && text::iequals_ascii(*address, email)) {
            chosen = &identity;
            break;
        }
    }
    for (const json& identity : identities) {
        // Comparing with true accepts just the JSON boolean; a missing field, a 1 or the text
        // "true" does not match.
        if (chosen == nullptr && member(identity, "isPrimary") == true)
            chosen = &identity;
    }
    if (chosen == nullptr)
        chosen = &identities.front();
    return string_member(*chosen, "signature").value_or("");
}

Result<std::int64_t> gmail_inbox_unread(const GmailApi& api, Token token) {
    BRINDLET_TRY_ASSIGN(json reply, api.gmail_get_json(token, api.url("/labels/INBOX")));
    const json& unread = member(reply, "threadsUnread");
    // Unsigned values are tested first, because is_number_integer is true for them as well and
    // would let one above the int64 maximum through. Such a value, like 9223372036854775808, and
    // anything that is not an integer reads as 0.
    bool fits = unread.is_number_unsigned()
                    ? unread.get<std::uint64_t>() <=
                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    : unread.is_number_integer();
    if (fits)
        return unread.get<std::int64_t>();
    return std::int64_t{0};
}

// Compares whole items with exact case, so "DRAFT,INBOX" is true, "DRAFT,TRASH" is false, and a
// longer label that merely contains DRAFT does not count.
bool is_draft_not_trashed(std::string_view labels) {
    std::vector<std::string> items = split_commas(labels);
    auto has = [&](std::string_view wanted) {
        return std::find(items.begin(), items.end(), wanted) != items.end();
    };
    return has("DRAFT") && !has("TRASH");
}

} // namespace brindlet::gmail
