/*
 * Parses absolute URLs into their parts, writes them back, and reads and writes form data. parse
 * cleans the input, takes the scheme, strips fragment and query from the end, and then hands what
 * is left to parse_authority and parse_path. The authority goes through parse_host, which sends
 * the host to the IPv6, IPv4, domain or opaque branch and normalises it. The scheme has to be set
 * first, because whether it is special decides slashes, host rules and encoding. User names,
 * passwords, paths, queries and fragments are stored already encoded, so href only joins them.
 */
#include "util/url.h"

#include "util/hex.h"
#include "util/utf8.h"

#include <array>
#include <fmt/format.h>
#include <unicode/uidna.h>

namespace brindlet::url {
namespace {

using util::hex_value;

bool ascii_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool ascii_alnum(char c) {
    return ascii_alpha(c) || ascii_digit(c);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Answers two questions: which port parse_authority leaves out, and, through is_special, which
// schemes follow the special rules. The scheme must already be lower case, as parse makes it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    return default_port(scheme) || scheme == "file";
}

// The percent-encode sets of the standard, each a superset of the one before.
enum class Set { c0, fragment, query, special_query, path, userinfo };

// No set contains "%", so escapes already in the input survive: "%41" stays "%41" instead of
// becoming "%2541". The larger sets build on query: special_query adds the apostrophe, path adds
// five characters of its own, and userinfo extends path.
bool in_set(unsigned char b, Set set) {
    if (b < 0x20 || b > 0x7E)
        return true;
    switch (set) {
    case Set::c0:
        return false;
    case Set::fragment:
        return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case Set::query:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case Set::special_query:
        return in_set(b, Set::query) || b == '\'';
    case Set::path:
        return in_set(b, Set::query) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
    case Set::userinfo:
        return in_set(b, Set::path) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
               (b >= '[' && b <= ']') || b == '|';
    }
    return true;
}

void encode_into(std::string& out, std::string_view text, Set set) {
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (in_set(b, set))
            out += fmt::format("%{:02X}", b);
        else
            out += c;
    }
}

std::string encoded(std::string_view text, Set set) {
    std::string out;
    encode_into(out, text, set);
    return out;
}

// --- hosts ---

Result<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty())
        return fail("invalid IPv4 address");
    // A leading 0x means hexadecimal and another leading 0 octal, so "0x10" is 16 and "010" is 8.
    // A lone "0" stays decimal, and "0x" with nothing behind it counts as 0.
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = hex_value(c);
        if (digit < 0 || digit >= radix)
            return fail("invalid IPv4 address");
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull; // stays too large however many digits follow
    }
    return value;
}

// Returns at least one part, even for an empty host, so callers may use back(). A trailing dot
// yields a last empty part: "1.2." gives "1", "2" and "".
std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// Decides whether parse_host must read the name as IPv4. Only the last label counts, so "a.1" is
// sent to parse_ipv4 and fails there instead of passing as a domain.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    return false;
}

Result<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        BRINDLET_TRY_ASSIGN(std::uint64_t n, ipv4_number(part));
        numbers.push_back(n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return fail("invalid IPv4 address");
    // The last number fills all bytes the others leave over. For "127.1" there are two numbers, so
    // the limit is 1 << 24.
    const std::uint64_t last_limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit)
        return fail("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    // Continuing "127.1": 1 + (127 << 24) is written as 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                       (address >> 8) & 255, address & 255);
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
    // The first longest run of two or more zero pieces is written as "::".
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && pieces[static_cast<std::size_t>(j)] == 0)
            ++j;
        // best_len starts at 1, so a lone zero piece is not shortened, and the strict comparison
        // keeps the first of two equal runs.
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            // A piece before the run has already written one colon. For 1:0:0:0:0:0:0:2 the output
            // is "1:", then ":", then "2".
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[static_cast<std::size_t>(i)]);
        if (i < 7)
            out += ':';
    }
    return out + "]";
}

// Fills eight 16-bit pieces from left to right. piece is the next one to write, and compress the
// index just after the first zero piece that "::" stands for; the pieces from there on are moved
// to the right end at the close. Without "::" exactly eight pieces are required.
Result<std::string> parse_ipv6(std::string_view in) {
    const auto bad = [] {
        return fail("invalid IPv6 address");
    };
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end gives '\0', so the look-ahead below needs no bounds test of its own.
    const auto at = [&](std::size_t i) {
        return i < in.size() ? in[i] : '\0';
    };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return bad();
        p += 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8)
            return bad();
        if (in[p] == ':') {
            if (compress)
                return bad();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Four digits fill 16 bits; a fifth is left unread and refused by the branches below.
        while (length < 4 && hex_value(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0 || piece > 6)
                return bad();
            p -= length;
            int seen = 0;
            while (p < in.size()) {
                int v4 = -1;
                if (seen > 0) {
                    if (in[p] != '.' || seen >= 4)
                        return bad();
                    ++p;
                }
                if (!ascii_digit(at(p)))
                    return bad();
                while (ascii_digit(at(p))) {
                    int digit = at(p) - '0';
                    // -1 means no digit yet, and 0 followed by another digit is a leading zero,
                    // which is refused.
                    if (v4 == -1)
                        v4 = digit;
                    else if (v4 == 0)
                        return bad();
                    else
                        v4 = v4 * 10 + digit;
                    if (v4 > 255)
                        return bad();
                    ++p;
                }
                // Two numbers share a piece: 1.2 gives 1 * 0x100 + 2 = 0x0102, and piece moves on
                // after the second and the fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4)
                    ++piece;
            }
            if (seen != 4)
                return bad();
            break;
        }
        if (at(p) == ':') {
            // A single colon has to be followed by something, so "1:" fails here, whereas in "1::"
            // the second colon is left for the next round.
            ++p;
            if (p >= in.size())
                return bad();
        } else if (p < in.size()) {
            return bad();
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // For "::1" piece is 2 and compress 1, so one swap moves address[1] to address[7] and
        // leaves zeros before it.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return bad();
    }
    return serialize_ipv6(address);
}

bool forbidden_host(unsigned char b) {
    return b == 0 || b == '\t' || b == '\n' || b == '\r' || b == ' ' || b == '#' || b == '/' ||
           b == ':' || b == '<' || b == '>' || b == '?' || b == '@' || b == '[' || b == '\\' ||
           b == ']' || b == '^' || b == '|';
}

// Domains are checked after percent-decoding, so a "%" left over is refused here, while an opaque
// host may keep its escapes.
bool forbidden_domain(unsigned char b) {
    return forbidden_host(b) || b < 0x20 || b == '%' || b == 0x7F;
}

// UTS #46 ToASCII with the standard's flags; errors it tolerates (lengths, hyphens,
// empty labels) are masked.
Result<std::string> domain_to_ascii(const std::string& domain) {
    constexpr std::uint32_t kTolerated =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    const auto bad = [] {
        return fail("invalid international domain name");
    };
    UErrorCode status = U_ZERO_ERROR;
    // Opened once on first use and kept for the life of the process; if opening fails, each later
    // call fails too.
    static UIDNA* const idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (idna == nullptr)
        return bad();
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status) || (info.errors & ~kTolerated) != 0)
        return bad();
    out.resize(static_cast<std::size_t>(length));
    if (out.empty())
        return bad();
    return out;
}

struct Host {
    HostKind kind;
    std::string text;
};

// A leading "[" means IPv6 for any scheme. Otherwise a non-special scheme keeps the host as
// written apart from encoding, and a special one gets the domain treatment, where a name ending in
// a number becomes IPv4.
Result<Host> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']')
            return fail("invalid IPv6 address");
        BRINDLET_TRY_ASSIGN(std::string v6, parse_ipv6(input.substr(1, input.size() - 2)));
        return Host{HostKind::ipv6, v6};
    }
    if (!special) {
        for (char c : input)
            if (forbidden_host(static_cast<unsigned char>(c)))
                return fail("invalid domain character");
        return Host{HostKind::opaque, encoded(input, Set::c0)};
    }
    // The order matters: escapes are decoded first so that the IDNA mapping sees the real
    // characters, and the forbidden and number tests run on the mapped result, since "%2F" or a
    // full-width digit only shows its final form there.
    std::string domain = utf8::replace_invalid(percent_decode(input));
    BRINDLET_TRY_ASSIGN(std::string ascii, domain_to_ascii(domain));
    for (char c : ascii)
        if (forbidden_domain(static_cast<unsigned char>(c)))
            return fail("invalid domain character");
    if (ends_in_number(ascii)) {
        BRINDLET_TRY_ASSIGN(std::string v4, parse_ipv4(ascii));
        return Host{HostKind::ipv4, v4};
    }
    return Host{HostKind::domain, ascii};
}

// --- authority and path ---

Status parse_authority(Url& url, std::string_view authority) {
    // The last "@" ends the user info, so in "a@b@h" the host is "h" and the user name "a%40b".
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        std::size_t colon = info.find(':');
        url.username = encoded(info.substr(0, colon), Set::userinfo);
        if (colon != std::string_view::npos)
            url.password = encoded(info.substr(colon + 1), Set::userinfo);
        authority.remove_prefix(at + 1);
    }
    // The port follows the last ":" outside brackets.
    std::string_view host_text = authority;
    std::size_t close = authority.rfind(']');
    std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        host_text = authority.substr(0, colon);
        std::string_view digits = authority.substr(colon + 1);
        if (!digits.empty()) {
            std::uint32_t port = 0;
            for (char c : digits) {
                if (!ascii_digit(c))
                    return fail("invalid port number");
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                if (port > 65535)
                    return fail("invalid port number");
            }
            // A default port is not stored, so with http "h:80" and "h" give the same href; for a
            // scheme without a default, any port is stored.
            if (default_port(url.scheme) != port)
                url.port = static_cast<std::uint16_t>(port);
        }
    }
    if (host_text.empty()) {
        if (url.special() && url.scheme != "file")
            return fail("empty host");
        // An empty host is allowed for file and non-special schemes, but not together with a user
        // name, password or port.
        if (!url.username.empty() || !url.password.empty() || url.port)
            return fail("empty host");
        url.host_kind = url.special() ? HostKind::domain : HostKind::opaque;
        return {};
    }
    BRINDLET_TRY_ASSIGN(Host host, parse_host(host_text, url.special()));
    if (url.scheme == "file" && host.text == "localhost")
        host.text.clear();
    url.host_kind = host.kind;
    url.host = std::move(host.text);
    return {};
}

bool single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

// Accepts each dot plain or escaped, so "..", ".%2e", "%2e." and "%2E%2e" all climb a level in
// parse_path.
bool double_dot(std::string_view s) {
    if (s.size() == 2)
        return s == "..";
    if (s.size() == 4)
        return (single_dot(s.substr(0, 1)) && single_dot(s.substr(1))) ||
               (single_dot(s.substr(0, 3)) && single_dot(s.substr(3)));
    return s.size() == 6 && single_dot(s.substr(0, 3)) && single_dot(s.substr(3));
}

// Splits the path at slashes, resolves dot segments as it goes and joins the rest, each with a
// leading slash. "/a/b/.." gives "/a/": ".." removes "b", and being last adds an empty segment for
// the trailing slash. Above the root there is nothing to remove, so "/../x" is "/x". An empty path
// becomes "/" for special schemes and stays empty for others.
std::string parse_path(std::string_view input, bool special) {
    std::vector<std::string> segments;
    if (input.empty() && special)
        segments.emplace_back();
    std::size_t start =
        input.empty() || input.front() == '/' || (special && input[0] == '\\') ? 1 : 0;
    while (start <= input.size() && !(input.empty() && !special)) {
        std::size_t end = special ? input.find_first_of("/\\", start) : input.find('/', start);
        const bool last = end == std::string_view::npos;
        std::string_view segment = input.substr(start, last ? std::string_view::npos : end - start);
        if (double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(encoded(segment, Set::path));
        }
        if (last)
            break;
        start = end + 1;
    }
    std::string path;
    for (const std::string& segment : segments)
        path += "/" + segment;
    return path;
}

std::string_view trimmed_input(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    return input;
}

} // namespace

bool Url::special() const {
    return is_special(scheme);
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host_kind != HostKind::none) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += host;
        if (port)
            out += fmt::format(":{}", *port);
    } else if (path.size() > 1 && path[0] == '/' && path[1] == '/') {
        // Without this a path such as "//x" would be read back as an authority; "/.//x" parses to
        // the same path again.
        out += "/.";
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

Result<Url> parse(std::string_view raw) {
    std::string text;
    for (char c : trimmed_input(raw))
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    text = utf8::replace_invalid(text);
    std::string_view in = text;

    std::size_t colon = in.find(':');
    if (in.empty() || !ascii_alpha(in[0]) || colon == std::string_view::npos)
        return fail("relative URL without a base");
    Url url;
    // The first colon need not end a scheme: in "a/b:c" the slash makes this fail.
    for (char c : in.substr(0, colon)) {
        if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.')
            return fail("relative URL without a base");
        url.scheme += lower(c);
    }
    in.remove_prefix(colon + 1);

    // The fragment and the query come off the end first; neither takes part in the rest.
    if (std::size_t hash = in.find('#'); hash != std::string_view::npos) {
        // Taken before the query, so a "?" behind the "#" stays in the fragment.
        url.fragment = encoded(in.substr(hash + 1), Set::fragment);
        in = in.substr(0, hash);
    }
    if (std::size_t question = in.find('?'); question != std::string_view::npos) {
        url.query =
            encoded(in.substr(question + 1), url.special() ? Set::special_query : Set::query);
        in = in.substr(0, question);
    }

    const bool special = url.special();
    const auto slash = [&](char c) {
        return c == '/' || (special && c == '\\');
    };
    const bool two_slashes = in.size() >= 2 && slash(in[0]) && slash(in[1]);
    if (url.scheme == "file" && !two_slashes) {
        url.host_kind = HostKind::domain; // "file:/x" has the empty host
        url.path = parse_path(in, true);
    } else if ((special && url.scheme != "file") || two_slashes) {
        // Other special schemes read any run of slashes (either kind) before the authority.
        std::size_t skip = 2;
        if (special && url.scheme != "file")
            for (skip = 0; skip < in.size() && slash(in[skip]);)
                ++skip;
        in.remove_prefix(skip);
        std::size_t end = 0;
        // Stops on the slash itself, which stays in the path; a "@" behind it is no longer user
        // info.
        while (end < in.size() && !slash(in[end]))
            ++end;
        BRINDLET_TRY(parse_authority(url, in.substr(0, end)));
        url.path = parse_path(in.substr(end), special);
    } else if (!in.empty() && in[0] == '/') {
        url.path = parse_path(in, false);
    } else {
        // Without a leading slash the rest is opaque: dots are not resolved, so "x:a/../b" stays
        // as it is.
        url.path = encoded(in, Set::c0);
    }
    return url;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An incomplete or malformed escape is copied as it stands. Decoding happens once: "%2541"
        // gives "%41". The result may hold any byte, including NUL, so parse_host and form_parse
        // repair the UTF-8 afterwards.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// For example, "a b&c" becomes "a+b%26c".
std::string form_encode(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out += c;
        else if (c == ' ')
            out += '+';
        else
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return out;
}

std::string form_serialize(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // A pair writes at least "=", so out is empty only before the first pair.
        if (!out.empty())
            out += '&';
        out += form_encode(name) + "=" + form_encode(value);
    }
    return out;
}

FormPairs form_parse(std::string_view text) {
    FormPairs pairs;
    // Plus signs are turned into spaces before decoding, so that "%2B" comes out as a real plus.
    const auto decode = [](std::string_view part) {
        std::string plain(part);
        for (char& c : plain)
            if (c == '+')
                c = ' ';
        return utf8::replace_invalid(percent_decode(plain));
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t amp = text.find('&', start);
        std::string_view piece = text.substr(
            start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        // Splitting comes before decoding, so "%26" does not separate pairs. Empty pieces are
        // skipped and the first "=" divides: "a=b=c&&d" gives ("a", "b=c") and ("d", "").
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            pairs.emplace_back(decode(piece.substr(0, eq)), eq == std::string_view::npos
                                                                ? std::string()
                                                                : decode(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return pairs;
}

} // namespace brindlet::url
