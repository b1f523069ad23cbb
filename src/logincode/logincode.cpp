/*
 * Looks in a message for a one-time sign-in code and, failing that, for a sign-in link on the
 * sender's own domain. detect_login_code drives the search: a calendar attachment ends it, then
 * find_login_code tries the subject and the plain text, then find_login_link walks the anchors of
 * the HTML. Both finders rest on contains_keyword and the fixed word lists, while find_code_token
 * picks out the digit runs that can be codes. Meeting invitations are ruled out before either
 * result is accepted, since they carry numeric ids and passcodes. The functions share no changing
 * state.
 */
#include "logincode/logincode.h"

#include "util/domain.h"
#include "util/text.h"
#include "util/url.h"
#include "util/utf8.h"

#include <array>
#include <unicode/uchar.h>

namespace brindlet::logincode {
namespace {

using namespace std::string_view_literals;

// Entries must be lower case, because contains_keyword lower-cases only the text. Stems such as
// "patvirtin" cover their longer forms by substring match. The space in "kod " makes it four
// characters long, so the character after that space must not be a letter: "kod 1234" matches,
// "kod abc" does not.
constexpr std::array kCodeKeywords{
    "code"sv,         "kodas"sv,        "kodą"sv,           "kodo"sv,        "otp"sv,
    "verification"sv, "verify"sv,       "patvirtin"sv,      "one-time"sv,    "one time"sv,
    "passcode"sv,     "pin"sv,          "security"sv,       "sign in"sv,     "sign-in"sv,
    "signin"sv,       "login"sv,        "log in"sv,         "log-in"sv,      "prisijung"sv,
    "2fa"sv,          "two-factor"sv,   "authentication"sv, "autentifik"sv,  "vienkartin"sv,
    "slaptažod"sv,    "código"sv,       "codice"sv,         "bestätigung"sv, "anmelde"sv,
    "kod "sv,         "kods"sv,         "koodi"sv,          "kood"sv,        "код"sv,
    "confirm"sv,      "patvirtinimo"sv, "prisijunk"sv};
static_assert(kCodeKeywords.size() == 38);

// Each marker is longer than four characters, so it matches anywhere, even inside a longer word.
constexpr std::array kMeetingMarkers{"zoom.us"sv,
                                     "teams.microsoft"sv,
                                     "meet.google"sv,
                                     "webex"sv,
                                     "gotomeeting"sv,
                                     "whereby.com"sv,
                                     "meeting id"sv,
                                     "meeting-id"sv,
                                     "conference id"sv,
                                     "susitikimo id"sv,
                                     "susitikimo identifikatorius"sv,
                                     "join the meeting"sv,
                                     "join meeting"sv,
                                     "prisijungti prie susitikimo"sv,
                                     "prisijungti prie skambučio"sv,
                                     "dial-in"sv,
                                     "dial in"sv,
                                     "one tap mobile"sv,
                                     "invitation:"sv,
                                     "kvietimas:"sv,
                                     "has invited you"sv,
                                     "pakvietė jus"sv,
                                     "calendar invitation"sv,
                                     "video call"sv,
                                     "vaizdo skambut"sv,
                                     "meeting passcode"sv};
static_assert(kMeetingMarkers.size() == 26);

// "prisijung" misses the imperative "prisijunk" ("sign in"), a usual Lithuanian subject.
constexpr std::array kLinkSubjectKeywords{"sign in"sv,   "sign-in"sv,   "log in"sv,     "login"sv,
                                          "prisijung"sv, "prisijunk"sv, "magic link"sv, "verify"sv,
                                          "confirm"sv,   "patvirtin"sv};

// "open " counts five characters with its space, so it is matched as a plain substring: "Open the
// app" fits, "opened" does not.
constexpr std::array kLinkAnchorPhrases{
    "sign in"sv,     "sign-in"sv,    "log in"sv,      "login"sv,   "log-in"sv,
    "prisijungti"sv, "prisijunk"sv,  "verify"sv,      "confirm"sv, "patvirtinti"sv,
    "patvirtink"sv,  "magic link"sv, "continue to"sv, "open "sv,   "access your account"sv};

constexpr std::size_t kMeetingScanChars = 4000;
constexpr std::size_t kCodeScanChars = 3000;
// Both window sizes are distances in bytes, so text with multi-byte letters gets a window of fewer
// characters.
constexpr std::size_t kWindowBefore = 120;
constexpr std::size_t kWindowAfter = 60;

// Asks ICU rather than testing a-z, so that letters such as "ą" or Cyrillic ones also count as
// part of a word.
bool alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

// The code point before byte offset `at`, if any.
std::optional<char32_t> before(std::string_view s, std::size_t at) {
    if (at == 0)
        return std::nullopt;
    std::size_t start = at - 1;
    // UTF-8 continuation bytes have the form 10xxxxxx; stepping back over them finds the first
    // byte of the preceding character.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    std::size_t length = 0;
    return text::decode_at(s, start, length);
}

// Decodes the character at a byte offset. At or past the end the result is empty and *length is
// left untouched, so callers set it beforehand.
std::optional<char32_t> at_offset(std::string_view s, std::size_t at, std::size_t* length) {
    if (at >= s.size())
        return std::nullopt;
    std::size_t n = 0;
    char32_t c = text::decode_at(s, at, n);
    if (length)
        *length = n;
    return c;
}

// A missing character, at either edge of the text, belongs to no set.
bool is_one_of(std::optional<char32_t> c, std::u32string_view set) {
    return c && set.find(*c) != std::u32string_view::npos;
}

std::size_t floor_boundary(std::string_view s, std::size_t at) {
    at = std::min(at, s.size());
    // Moves a cut back to the start of the character it would split. The end of the text is
    // already a boundary, and the size test keeps s[at] in range there.
    while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

std::string ascii_lower(std::string_view s) {
    return text::ascii_lower(s);
}

// Only letters spoil a match. In "pin1234" the keyword "pin" counts because a digit follows, but
// in "spinning" it does not.
bool counts_at(std::string_view text, std::size_t at, std::size_t length) {
    auto b = before(text, at);
    auto a = at_offset(text, at + length, nullptr);
    return !(b && alphabetic(*b)) && !(a && alphabetic(*a));
}

} // namespace

// These are non-owning spans over the arrays above, which have static storage and so outlive each
// use.
const Keywords code_keywords{kCodeKeywords};
const Keywords meeting_markers{kMeetingMarkers};
const Keywords link_subject_keywords{kLinkSubjectKeywords};
const Keywords link_anchor_phrases{kLinkAnchorPhrases};

bool contains_keyword(std::string_view raw, Keywords keywords) {
    const std::string lowered = text::to_lower(raw);
    const std::string_view text = lowered;
    for (std::string_view keyword : keywords) {
        // Measured in characters, not bytes: "kodą" takes five bytes but has four letters, so it
        // still needs non-letters around it.
        const bool short_one = text::scalar_length(keyword) <= 4;
        // A rejected hit does not end the search. In "opinion pin" the hit at 1 lies inside a
        // word, and the one at 8 counts.
        for (std::size_t at = text.find(keyword); at != std::string_view::npos;
             at = text.find(keyword, at + 1)) {
            if (!short_one || counts_at(text, at, keyword.size()))
                return true;
        }
    }
    return false;
}

// Collects runs of ASCII digits, joins a split "123 456" into one code, then judges each run by
// its length and its neighbours. The offsets refer to s as passed in, which find_login_code relies
// on to cut its windows.
std::vector<std::pair<std::size_t, std::string>> find_code_token(std::string_view s) {
    std::vector<std::pair<std::size_t, std::string>> found;
    std::size_t i = 0;
    while (i < s.size()) {
        if (!ascii_digit(static_cast<unsigned char>(s[i]))) {
            std::size_t n = 0;
            text::decode_at(s, i, n);
            // The minimum step of one keeps the loop moving whatever length the decoder reports.
            i += std::max<std::size_t>(n, 1);
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && ascii_digit(static_cast<unsigned char>(s[i])))
            ++i;
        std::string code(s.substr(start, i - start));
        // Three digits, one space or dash and three more digits make one code, so "123-456" gives
        // "123456". The size test keeps s[i + 3] in range.
        if (code.size() == 3 && i + 4 <= s.size() && (s[i] == ' ' || s[i] == '-') &&
            ascii_digit(static_cast<unsigned char>(s[i + 1])) &&
            ascii_digit(static_cast<unsigned char>(s[i + 2])) &&
            ascii_digit(static_cast<unsigned char>(s[i + 3]))) {
            auto next = at_offset(s, i + 4, nullptr);
            // A fourth digit or a letter after the second group prevents the join. In "123 4567"
            // the first group then fails as too short and "4567" is judged alone.
            if (!(next && text::is_letter_or_digit(*next))) {
                code += s.substr(i + 1, 3);
                i += 4;
            }
        }
        const auto b = before(s, start);
        std::size_t a_length = 0;
        const auto a = at_offset(s, i, &a_length);
        const auto after_a = a ? at_offset(s, i + a_length, nullptr) : std::nullopt;
        // Neighbours that suggest an amount, a path, a time or a longer word rule a run out. A
        // point, comma or colon after it does so only when a digit follows: "1500." at the end of
        // a sentence passes, "1500.00" does not. A dash is allowed, so "X-123456" yields "123456".
        // Four digits starting with 19 or 20 are taken for a year, and codes have four to eight
        // digits.
        const bool rejected =
            (b && (text::is_letter_or_digit(*b) || is_one_of(b, U".,/:+#$€£%"))) ||
            (a && (text::is_letter_or_digit(*a) || is_one_of(a, U"/%€$£"))) ||
            (is_one_of(a, U".,:") && after_a && ascii_digit(*after_a)) ||
            (code.size() == 4 && (code.rfind("19", 0) == 0 || code.rfind("20", 0) == 0)) ||
            code.size() < 4 || code.size() > 8;
        if (!rejected)
            found.emplace_back(start, std::move(code));
    }
    return found;
}

// The subject is searched whole, the text only in its first 4,000 characters.
bool looks_like_meeting_invite(std::string_view subject, std::string_view text) {
    return contains_keyword(subject, meeting_markers) ||
           contains_keyword(text::first_chars(text, kMeetingScanChars), meeting_markers);
}

// Tries three sources from strongest to weakest: a number in a subject that has a code keyword, a
// number in the body with a keyword close by, and last a body number backed only by the subject's
// keyword.
std::optional<std::string> find_login_code(std::string_view subject, std::string_view body) {
    if (looks_like_meeting_invite(subject, body))
        return std::nullopt;
    const bool in_subject = contains_keyword(subject, code_keywords);
    if (in_subject) {
        auto candidates = find_code_token(subject);
        if (!candidates.empty())
            return candidates.front().second;
    }
    // Windows are cut from T itself; contains_keyword lower-cases each one.
    const std::string_view t = text::first_chars(body, kCodeScanChars);
    const auto candidates = find_code_token(t);
    // Text order decides: the first candidate with a keyword on either side wins, even if a later
    // one stands closer to its keyword.
    for (const auto& [p, code] : candidates) {
        // The comparison keeps the unsigned subtraction from wrapping near the start. For a
        // six-digit code at 300 in a long text, the windows run from 180 to 300 and from 300 to
        // 366, before floor_boundary adjusts them.
        const std::size_t from = floor_boundary(t, p > kWindowBefore ? p - kWindowBefore : 0);
        if (contains_keyword(t.substr(from, p - from), code_keywords))
            return code;
        const std::size_t to = floor_boundary(t, p + code.size() + kWindowAfter);
        if (contains_keyword(t.substr(p, to - p), code_keywords))
            return code;
    }
    // The subject promised a code but no number has a keyword nearby. With one or two candidates
    // the first is taken; with more, the choice would be too uncertain.
    if (in_subject && (candidates.size() == 1 || candidates.size() == 2))
        return candidates.front().second;
    return std::nullopt;
}

std::string base_domain(std::string_view host) {
    return domain::registrable_domain(host).value_or("");
}

// Replaces six entities, matched exactly as spelled here, one after another; other entities stay
// as they are. An href holding "a=1&amp;b=2" becomes "a=1&b=2".
std::string decode_html_entities(std::string_view text) {
    std::string out(text);
    const std::pair<std::string_view, std::string_view> steps[] = {{"&amp;", "&"}, {"&quot;", "\""},
                                                                   {"&#39;", "'"}, {"&lt;", "<"},
                                                                   {"&gt;", ">"},  {"&nbsp;", " "}};
    for (const auto& [from, to] : steps) {
        std::string next;
        std::size_t start = 0;
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, start)) {
            next.append(out, start, at - start);
            next += to;
            start = at + from.size();
        }
        next.append(out, start);
        out = std::move(next);
    }
    return out;
}

// Needs a sign-in word in the subject and a registrable domain in the From header before it reads
// the HTML. It then returns the first anchor whose visible text, scheme and domain all fit; an
// anchor that fails one test is passed over.
std::optional<std::string> find_login_link(std::string_view subject, std::string_view from,
                                           std::string_view html) {
    if (!contains_keyword(subject, link_subject_keywords))
        return std::nullopt;
    std::string_view address = from;
    // The last pair of angle brackets is used, since a display name before the address may contain
    // some too. Without a pair the whole header is taken as the address.
    const auto open = from.rfind('<');
    const auto close = from.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        address = from.substr(open + 1, close - open - 1);
    const auto at = address.rfind('@');
    const std::string sender =
        base_domain(at == std::string_view::npos ? address : address.substr(at + 1));
    // base_domain also gives "" for a link's host without a registrable domain, so an empty sender
    // would compare equal to it below.
    if (sender.empty())
        return std::nullopt;
    // ASCII-only lower-casing keeps every offset of H valid in html.
    const std::string h = ascii_lower(html);
    for (std::size_t start = h.find("<a "); start != std::string::npos;) {
        const std::size_t tag_end = h.find('>', start);
        // A tag without ">" or an anchor without "</a>" ends the whole search, not just this
        // anchor.
        if (tag_end == std::string::npos)
            return std::nullopt;
        const std::size_t end = h.find("</a>", tag_end);
        if (end == std::string::npos)
            return std::nullopt;
        std::string anchor;
        std::string_view inner = html.substr(tag_end + 1, end - tag_end - 1);
        // Keeps the text outside nested tags, so "<b>Sign</b> in" reads "Sign in". A nested tag
        // that is never closed ends the text at that point.
        for (std::size_t i = 0; i < inner.size();) {
            if (inner[i] == '<') {
                const std::size_t gt = inner.find('>', i);
                if (gt == std::string_view::npos)
                    break;
                i = gt + 1;
                continue;
            }
            anchor += inner[i++];
        }
        // Entities are decoded first so that "Sign&nbsp;in" can match "sign in".
        if (contains_keyword(decode_html_entities(anchor), link_anchor_phrases)) {
            const std::string_view tag = std::string_view(h).substr(start, tag_end - start);
            const std::size_t href = tag.find("href=");
            if (href != std::string_view::npos) {
                // The position of href counts from the tag's start, and 5 is the length of
                // "href=". With start 100, href 3 and tag_end 150, the value is the 42 bytes from
                // 108. It is cut from html, not from h, because the case of a path or token
                // matters.
                std::string_view value = html.substr(start + href + 5, tag_end - start - href - 5);
                if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
                    const char quote = value[0];
                    value.remove_prefix(1);
                    // Without a closing quote, find gives npos and the value runs to the end of
                    // the tag.
                    value = value.substr(0, value.find(quote));
                } else {
                    // An unquoted value ends at the first white space.
                    std::size_t stop = 0;
                    while (stop < value.size()) {
                        std::size_t n = 0;
                        if (text::is_white_space(text::decode_at(value, stop, n)))
                            break;
                        stop += std::max<std::size_t>(n, 1);
                    }
                    value = value.substr(0, stop);
                }
                const std::string link = decode_html_entities(value);
                auto parsed = url::parse(link);
                // Comparing registrable domains lets a link on another subdomain of the sender's
                // site pass.
                if (parsed && parsed->scheme == "https" && base_domain(parsed->host) == sender)
                    return link;
            }
        }
        start = h.find("<a ", end + 4);
    }
    return std::nullopt;
}

std::optional<records::CodeItem> detect_login_code(const records::MessageView& message) {
    for (const auto& attachment : message.attachments) {
        const std::string type = text::to_lower(attachment.mime_type);
        const std::string name = text::to_lower(attachment.filename);
        // The length test keeps size() - 4 from wrapping on names shorter than ".ics".
        if (type.find("calendar") != std::string::npos ||
            (name.size() >= 4 && name.compare(name.size() - 4, 4, ".ics") == 0))
            return std::nullopt;
    }
    // The two empty values are the code and the link; exactly one of them is filled before the
    // item is returned.
    records::CodeItem item{message.id,   message.thread_id, message.from_addr,    message.subject,
                           std::nullopt, std::nullopt,      message.internal_date};
    if (auto code = find_login_code(message.subject, message.body_text)) {
        item.code = std::move(code);
        return item;
    }
    // find_login_code also returns nothing for an invitation, so the test is repeated here to keep
    // invitations out of the link search.
    if (looks_like_meeting_invite(message.subject, message.body_text))
        return std::nullopt;
    if (auto link = find_login_link(message.subject, message.from_addr, message.body_html)) {
        item.link = std::move(link);
        return item;
    }
    return std::nullopt;
}

} // namespace brindlet::logincode
