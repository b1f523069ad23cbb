/*
 * Turns a parsed message and what the server said about it (folder role, UIDVALIDITY, UID, flags,
 * arrival time) into a row ready to store. prepare_row does the part that needs no database: it
 * builds the id, header texts, body, snippet, labels and attachment list. resolve_thread then
 * takes that row and a connection and looks for a stored relative, or derives a thread id by
 * hashing. The hash depends on its key alone, so messages naming the same root get the same new id
 * without knowing of each other.
 */
#include "imap_acc/fill.h"

#include "db/labels.h"
#include "gmail/html.h"
#include "gmail/mapping.h"
#include "util/address.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>
#include <sodium.h>

namespace brindlet::imap_acc {
namespace {

// The whole text must be one decimal number: "12x" fails the end check, "4294967296" overflows,
// and a sign is refused because from_chars takes none for unsigned types.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    std::uint32_t value = 0;
    if (text.empty())
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// System flags are compared without regard to case, so "\seen" counts as "\Seen".
bool has_flag(const std::vector<std::string>& flags, std::string_view flag) {
    return std::any_of(flags.begin(), flags.end(),
                       [&](const std::string& f) { return text::iequals_ascii(f, flag); });
}

// Stops at the first visible character: trimming walked every body to its end.
bool blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        if (!text::is_white_space(text::decode_at(text, i, length)))
            return false;
        i += length;
    }
    return true;
}

std::string without_object_replacement(std::string text) {
    constexpr std::string_view fffc = "\xEF\xBF\xBC";
    // After an erase the following text has moved to `at`, so the search resumes there and
    // adjacent characters are caught too.
    for (auto at = text.find(fffc); at != std::string::npos; at = text.find(fffc, at))
        text.erase(at, fffc.size());
    return text;
}

// White-space runs become one space, cut after 200 scalar values.
std::string snippet_of(std::string_view body) {
    std::string out;
    std::size_t scalars = 0;
    bool pending_space = false;
    for (std::size_t i = 0; i < body.size() && scalars < 200;) {
        std::size_t length = 1;
        char32_t cp = text::decode_at(body, i, length);
        if (text::is_white_space(cp)) {
            // A space is only noted here and written when a visible character follows, so leading
            // and trailing white space vanish: "  a \n b " gives "a b".
            pending_space = !out.empty();
        } else {
            if (pending_space) {
                out += ' ';
                pending_space = false;
                // The space counts towards the limit as well; when it is the 200th value, the next
                // character is no longer added.
                if (++scalars == 200)
                    break;
            }
            out.append(body.substr(i, length));
            ++scalars;
        }
        i += length;
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        // The test is on the text so far, not on the position: empty items at the front get no
        // separator, while an empty one in the middle still does.
        if (!out.empty())
            out += separator;
        out += item;
    }
    return out;
}

std::string strip_brackets(std::string_view id) {
    while (!id.empty() && id.front() == '<')
        id.remove_prefix(1);
    while (!id.empty() && id.back() == '>')
        id.remove_suffix(1);
    return std::string(id);
}

std::vector<std::string> split_spaces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Two spaces in a row give an empty stretch, which is skipped, so no empty id reaches the
        // thread lookup.
        if (end > start)
            out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

std::string imap_message_id(std::string_view role, std::uint32_t validity, std::uint32_t uid) {
    return fmt::format("i:{}:{}:{}", role, validity, uid);
}

std::optional<ImapId> parse_imap_message_id(std::string_view id) {
    std::array<std::string_view, 4> pieces;
    for (std::size_t i = 0; i < 4; ++i) {
        auto colon = id.find(':');
        // The first three pieces must end in a colon; the fourth may run to the end. "i:inbox:7"
        // fails at its third piece, while "i:inbox:7:42" gives role "inbox", validity 7 and UID
        // 42.
        if (i < 3 && colon == std::string_view::npos)
            return std::nullopt;
        pieces[i] = id.substr(0, colon);
        id = colon == std::string_view::npos ? std::string_view{} : id.substr(colon + 1);
    }
    if (pieces[0] != "i")
        return std::nullopt;
    auto validity = parse_u32(pieces[2]);
    auto uid = parse_u32(pieces[3]);
    if (!validity || !uid)
        return std::nullopt;
    return ImapId{std::string(pieces[1]), *validity, *uid};
}

// Roles are matched exactly; one not listed here adds no folder label, but its messages can still
// be UNREAD or STARRED.
std::vector<std::string> labels_from_flags(std::string_view role,
                                           const std::vector<std::string>& flags) {
    std::vector<std::string> labels;
    if (role == "inbox")
        labels.emplace_back("INBOX");
    else if (role == "sent")
        labels.emplace_back("SENT");
    else if (role == "drafts")
        labels.emplace_back("DRAFT");
    else if (role == "trash")
        labels.emplace_back("TRASH");
    if (!has_flag(flags, "\\Seen") && role != "sent" && role != "drafts")
        labels.emplace_back("UNREAD");
    if (has_flag(flags, "\\Flagged"))
        labels.emplace_back("STARRED");
    return labels;
}

std::string address_list_text(const std::vector<MailAddress>& addresses) {
    std::vector<std::string> parts;
    for (const auto& a : addresses) {
        if (a.address.empty())
            continue;
        parts.push_back(text::parsed_address_text(a.name, a.address));
    }
    return joined(parts, ", ");
}

std::string format_date_header(const ParsedDate& d) {
    static constexpr std::array<std::string_view, 7> days{"Mon", "Tue", "Wed", "Thu",
                                                          "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> months{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The sign is split off first, because division and remainder of a negative number would both
    // carry it: -150 minutes becomes 150 and prints as "-0230".
    const int offset = d.offset_minutes < 0 ? -d.offset_minutes : d.offset_minutes;
    // The weekday counts Monday as 1 and Sunday as 7, so (weekday + 6) % 7 maps them to 0 and 6.
    // The month is clamped so that an odd value cannot index past the table.
    return fmt::format("{}, {} {} {:04} {:02}:{:02}:{:02} {}{:02}{:02}",
                       days[static_cast<std::size_t>((d.weekday + 6) % 7)], d.day,
                       months[static_cast<std::size_t>(std::clamp(d.month, 1, 12) - 1)], d.year,
                       d.hour, d.minute, d.second, d.offset_minutes < 0 ? "-" : "+", offset / 60,
                       offset % 60);
}

std::string new_thread_id(std::string_view key) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(key.data()),
                       key.size());
    std::string out = "t";
    for (std::size_t i = 0; i < 8; ++i)
        out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::vector<records::Attachment> attachments_of(const ParsedMessage& parsed) {
    std::vector<records::Attachment> out;
    for (std::size_t position = 0; position < parsed.attachments.size(); ++position) {
        const MimeAttachment& part = parsed.attachments[position];
        records::Attachment a;
        // The id is the part's index in parsed.attachments, so whoever fetches the content later
        // must parse the same message and get the parts in the same order.
        a.attachment_id = std::to_string(position);
        a.filename = part.filename.empty() ? "priedas" : part.filename;
        // Without a Content-Type header the parsed type is only a default, so it is passed over
        // for the generic one.
        a.mime_type = !part.has_content_type
                          ? "application/octet-stream"
                          : fmt::format("{}/{}", part.type,
                                        part.subtype.empty() ? "octet-stream" : part.subtype);
        a.size = static_cast<std::int64_t>(part.content.size());
        if (part.content_id)
            a.content_id = strip_brackets(*part.content_id);
        out.push_back(std::move(a));
    }
    const bool has_calendar = std::any_of(out.begin(), out.end(), gmail::is_calendar_attachment);
    // An unnamed calendar part is kept out of the attachment list by the parser and reaches us
    // only as parsed.calendar. It has no index there, so its id is made from the data itself.
    if (!has_calendar && parsed.calendar)
        out.push_back({gmail::inline_data_id(*parsed.calendar), "invite.ics", "text/calendar",
                       static_cast<std::int64_t>(parsed.calendar->size()), std::nullopt});
    gmail::keep_one_calendar_attachment(out);
    return out;
}

PreparedRow prepare_row(const ParsedMessage& parsed, std::string_view role, std::uint32_t validity,
                        std::uint32_t uid, const std::vector<std::string>& flags,
                        std::int64_t internaldate_ms) {
    PreparedRow row;
    row.internaldate_ms = internaldate_ms;
    records::MessageView& m = row.view;
    m.id = imap_message_id(role, validity, uid);
    m.from_addr = address_list_text(parsed.from);
    m.reply_to = address_list_text(parsed.reply_to);
    m.to_addr = address_list_text(parsed.to);
    m.cc = address_list_text(parsed.cc);
    m.subject = parsed.subject;
    m.date = parsed.date ? format_date_header(*parsed.date) : std::string{};
    std::string body = parsed.text.value_or("");
    // A text part of nothing but white space counts as missing, so the HTML stands in for it.
    if (blank(body) && parsed.html)
        body = gmail::html_to_plain(*parsed.html);
    m.body_text = without_object_replacement(std::move(body));
    // Taken from the cleaned body, so this has to follow the removal of the object characters.
    m.snippet = snippet_of(m.body_text);
    m.body_html = parsed.html.value_or("");
    // The server's arrival time wins over the sender's Date, which is in seconds and is scaled to
    // milliseconds. With neither, the view keeps its initial value.
    if (internaldate_ms > 0)
        m.internal_date = internaldate_ms;
    else if (parsed.date)
        m.internal_date = parsed.date->unix_seconds * 1000;
    const auto labels = labels_from_flags(role, flags);
    m.is_unread = std::find(labels.begin(), labels.end(), "UNREAD") != labels.end();
    m.labels = joined(labels, ",");
    // The parser leaves this id bare but puts brackets round the reference ids. Adding them here
    // gives both one form, which the lookup and the hash in resolve_thread compare byte for byte.
    m.message_id_header = parsed.message_id.empty() ? std::string{} : "<" + parsed.message_id + ">";
    m.references = joined(parsed.references, " ");
    m.attachments = attachments_of(parsed);
    if (parsed.reaction)
        m.reaction = gmail::parse_reaction(*parsed.reaction).value_or("");
    m.in_reply_to = parsed.in_reply_to.empty() ? std::string{} : parsed.in_reply_to.front();
    m.bulk = gmail::bulk_kind_imap(parsed.raw_header);
    return row;
}

std::string resolve_thread(db::Connection& conn, const PreparedRow& row) {
    const records::MessageView& m = row.view;
    if (!m.in_reply_to.empty())
        if (auto thread = db::thread_id_for_message_id(conn, m.in_reply_to))
            return *thread;
    const auto references = split_spaces(m.references);
    // The list runs from the root to the direct parent, so going backwards finds the nearest
    // stored relative first.
    for (auto it = references.rbegin(); it != references.rend(); ++it)
        if (auto thread = db::thread_id_for_message_id(conn, *it))
            return *thread;
    // A reply to an unstored "<a@x>" hashes that root. When the root message itself arrives
    // without references, it hashes its own "<a@x>" and lands in the same thread.
    if (!references.empty())
        return new_thread_id(references.front());
    if (!m.in_reply_to.empty())
        return new_thread_id(m.in_reply_to);
    if (!m.message_id_header.empty())
        return new_thread_id(m.message_id_header);
    // With no ids at all, messages that agree in subject, sender and arrival time share a thread.
    return new_thread_id(fmt::format("{}|{}|{}", m.subject, m.from_addr, row.internaldate_ms));
}

} // namespace brindlet::imap_acc
