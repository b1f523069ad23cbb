/*
 * Turns a request URL into a lookup path and answers it with a file's body, its MIME type and, for
 * HTML, a content security policy. request_path prepares the path, and serve_asset tries it under
 * several table keys until one can be read. The type is taken from the raw bytes before the
 * extension is considered. HTML bodies are then made valid UTF-8, and page_policy merges the
 * table's script hashes into the configured policy.
 */
#include "host/assets/serve.h"

#include "util/hex.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace brindlet::assets {
namespace {

using namespace std::string_view_literals;

using util::hex_value;

// Escapes that are not "%" plus two hex digits are copied unchanged, so "%zz" stays "%zz" while
// "%20" becomes 2 * 16 + 0 = 32, a space.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string, so a "%4" at the very end is kept as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]);
            const int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop's own increment skips the "%".
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Each invalid step is replaced by U+FFFD, the replacement character. The loop relies on step
// reporting a length of at least one, or i would not advance.
std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const utf8::Step st = utf8::step(s, i);
        if (st.valid)
            out.append(s.substr(i, st.length));
        else
            out.append("\xEF\xBF\xBD");
        i += st.length;
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    return std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

std::optional<std::string_view> sniff(std::string_view bytes) {
    // The signatures that begin with a zero byte need the sv suffix: as plain literals they would
    // end at that byte, become empty and match any input.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMagic{{
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"wOF2", "font/woff2"},
        {"wOFF", "font/woff"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"GIF8", "image/gif"},
        {"%PDF", "application/pdf"},
        {"\x00\x61\x73\x6d"sv, "application/wasm"},
        {"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    }};
    // substr shortens itself when fewer bytes are left, so a short file simply fails the
    // comparison.
    for (const auto& [magic, mime] : kMagic)
        if (bytes.substr(0, magic.size()) == magic)
            return mime;
    if (bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    // HTML has no fixed signature, so leading blanks are skipped and the first tag is compared
    // without regard to case.
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos) {
        std::string_view text = bytes.substr(start);
        for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script"})
            if (starts_with_nocase(text, tag))
                return "text/html";
    }
    return std::nullopt;
}

std::string_view mime_from_extension(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kByExtension{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".woff2", "font/woff2"},
        {".ico", "image/vnd.microsoft.icon"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    // The comparison is case-sensitive, so ".PNG" falls through to the generic type.
    for (const auto& [ext, mime] : kByExtension)
        if (ends_with(path, ext))
            return mime;
    return "application/octet-stream";
}

// One policy directive: its first word is the name, the remaining words are the sources in their
// written order.
struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Splits at ";" and then at blanks, keeping the directives in order. Pieces without words, such as
// the one between two semicolons, are dropped.
std::vector<Directive> parse_policy(std::string_view text) {
    std::vector<Directive> out;
    while (!text.empty()) {
        const std::size_t semi = text.find(';');
        std::string_view piece = text.substr(0, semi);
        // The last piece has no ";", so text must be emptied explicitly: npos + 1 wraps to 0 and
        // would leave the text whole, repeating the loop forever.
        text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
        std::vector<std::string> words;
        std::size_t i = 0;
        while (i < piece.size()) {
            const std::size_t begin = piece.find_first_not_of(" \t", i);
            if (begin == std::string_view::npos)
                break;
            // min turns npos into the end of the piece when the last word has no blank after it.
            const std::size_t end = std::min(piece.find_first_of(" \t", begin), piece.size());
            words.emplace_back(piece.substr(begin, end - begin));
            i = end;
        }
        if (words.empty())
            continue;
        Directive d{std::move(words.front()), {}};
        d.sources.assign(std::make_move_iterator(words.begin() + 1),
                         std::make_move_iterator(words.end()));
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace

// Decoding comes last so that an escaped "?", "#" or "/" in a name is not taken for a delimiter.
// Once the origin is gone, "/docs/" gives "/docs" and the root "/" gives an empty path, which
// serve_asset reads as index.html.
std::string request_path(std::string_view url, std::string_view origin) {
    url = url.substr(0, url.find_first_of("?#"));
    if (url.substr(0, origin.size()) == origin)
        url.remove_prefix(origin.size());
    if (!url.empty() && url.back() == '/')
        url.remove_suffix(1);
    return percent_decode(url);
}

// Without hashes the directives are only rewritten with uniform spacing. With a hash H,
// "default-src 'self'" becomes "default-src 'self'; script-src 'self' H".
std::string page_policy(std::string_view configured, std::span<const std::string_view> hashes) {
    std::vector<Directive> directives = parse_policy(configured);
    if (!hashes.empty()) {
        auto it = std::find_if(directives.begin(), directives.end(),
                               [](const Directive& d) { return d.name == "script-src"; });
        if (it == directives.end())
            it = directives.insert(directives.end(), Directive{"script-src", {}});
        // For scripts, script-src replaces default-src instead of adding to it, so without 'self'
        // the pages' own script files would be blocked.
        if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
            it->sources.emplace_back("'self'");
        it->sources.insert(it->sources.end(), hashes.begin(), hashes.end());
    }
    std::string out;
    for (const Directive& d : directives) {
        if (!out.empty())
            out += "; ";
        out += d.name;
        for (const std::string& source : d.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

std::string mime_type(std::string_view bytes, std::string_view path) {
    if (auto sniffed = sniff(bytes))
        return std::string(*sniffed);
    return std::string(mime_from_extension(path));
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view path,
                                std::string_view csp) {
    const std::string name = path.empty() ? std::string("index.html")
                                          : std::string(path.substr(path.front() == '/' ? 1 : 0));
    // For "/docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html". The
    // last lets the front page answer unknown paths, so the call fails only when that file cannot
    // be read either.
    const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                      "/index.html"};
    for (const std::string& key : candidates) {
        std::optional<std::string> bytes = table.read_asset(key);
        if (!bytes)
            continue;
        ServedAsset served{key, std::move(*bytes), {}, {}};
        // The extension fallback looks at the requested name, not at the key that answered.
        served.mime = mime_type(served.body, "/" + name);
        if (ends_with(key, ".html")) {
            served.body = utf8_lossy(served.body);
            if (!csp.empty()) {
                // Hashes are looked up by the answering key, since the page serving the request
                // may be a fallback. An empty csp leaves the field unset.
                const std::vector<std::string_view> hashes = table.page_csp_hashes(key);
                served.csp = page_policy(csp, hashes);
            }
        }
        return served;
    }
    return fail("asset not found: " + name);
}

} // namespace brindlet::assets
