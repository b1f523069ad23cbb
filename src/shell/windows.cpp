/*
 * Opens the separate windows for threads, messages and drafts, and decides where links lead. Each
 * window gets a label built from its kind and id, which makes a repeated request focus the
 * existing window instead of opening another. Its configuration carries a link guard that lets the
 * app's own pages load and passes other addresses to the system opener, limited to a few schemes.
 * Both decisions rest on the same small URL parser.
 */
#include "shell/windows.h"

#include "platform/config.h"
#include "util/text.h"
#include "util/url.h"

#include <array>
#include <fmt/format.h>

namespace brindlet::shell {
namespace {

constexpr std::size_t kLabelIdChars = 60;

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct ParsedUrl {
    std::string scheme; // lower case
    std::string host;   // lower case; empty without an authority
};

// Just enough of a URL parser for the scheme and host decisions of the guard.
std::optional<ParsedUrl> parse_url(std::string_view url) {
    // A scheme needs a leading letter and a colon after it, so a relative address such as
    // "page.html" yields nothing.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z')))
        return std::nullopt;
    ParsedUrl parsed;
    for (char c : url.substr(0, colon)) {
        if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        parsed.scheme += ascii_lower(c);
    }
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        // The backslash ends the authority too, because browsers read it as a slash in web
        // addresses.
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view host = authority;
        // An IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:80" gives
        // "[::1]". With no closing bracket, npos + 1 wraps to 0 and the host is empty.
        if (!host.empty() && host.front() == '[')
            host = host.substr(0, host.find(']') + 1);
        else
            host = host.substr(0, host.find(':'));
        for (char c : host)
            parsed.host += ascii_lower(c);
    }
    return parsed;
}

struct Size {
    int width;
    int height;
};

} // namespace

// Keeps ASCII letters, digits, "-" and "_" of the id: "thread" with "AB/c+1" gives
// "pop-thread-ABc1". The limit counts kept characters, not those read.
std::string pop_window_label(std::string_view kind, std::string_view id) {
    std::string kept;
    for (char c : id) {
        if (kept.size() == kLabelIdChars)
            break;
        if (ascii_alnum(c) || c == '-' || c == '_')
            kept += c;
    }
    return fmt::format("pop-{}-{}", kind, kept);
}

Result<platform::WindowConfig> pop_window_config(platform::AppHandle& app, std::string_view kind,
                                                 std::string_view id, std::string_view title) {
    // The kind goes into the label and the URL unescaped, so only these three fixed words are let
    // through.
    if (kind != "thread" && kind != "compose" && kind != "message")
        return fail("Nežinomas lango tipas");
    const Size size = kind == "compose" ? Size{820, 720} : Size{900, 820};
    platform::WindowConfig config;
    config.label = pop_window_label(kind, id);
    // The page gets the full id, encoded, since the label may have lost characters.
    config.url = fmt::format("index.html?w={}&id={}", kind, url::form_encode(id));
    config.title = text::trim(title).empty() ? std::string("Brindlet") : std::string(title);
    config.width = size.width;
    config.height = size.height;
    config.min_width = 560;
    config.min_height = 420;
    config.guard = link_guard(app);
    return config;
}

// Succeeds when the window exists at the end, whether it was created here or before. Failures to
// unminimize or focus are ignored.
Status open_window(platform::AppHandle& app, std::string_view kind, std::string_view id,
                   std::string_view title) {
    BRINDLET_TRY_ASSIGN(auto config, pop_window_config(app, kind, id, title));
    auto& windows = *app.windows;
    auto bring_forward = [&] {
        (void)windows.unminimize(config.label);
        (void)windows.focus(config.label);
    };
    if (windows.has_window(config.label)) {
        bring_forward();
        return {};
    }
    Status created = windows.create_window(config);
    // A concurrent call may have created the same label in between.
    if (!created && windows.has_window(config.label)) {
        bring_forward();
        return {};
    }
    return created;
}

// The web schemes count as internal only for the exact host made of the page scheme and
// ".localhost"; a port does not matter, as the parser drops it. An address that cannot be parsed
// is not internal.
bool is_internal_url(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed)
        return false;
    const std::string& scheme = parsed->scheme;
    if (scheme == "data" || scheme == "blob" || scheme == "about" ||
        scheme == platform::kPageScheme)
        return true;
    if (scheme == "http" || scheme == "https")
        return parsed->host == fmt::format("{}.localhost", platform::kPageScheme);
    return false;
}

void open_external_link(platform::Opener& opener, std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed)
        return;
    // Any other scheme, "file" for example, is dropped without an error. The parser has lowered
    // the case, so "HTTPS:" matches as well.
    static constexpr std::array<std::string_view, 4> kSchemes{"tel", "http", "https", "mailto"};
    for (auto scheme : kSchemes) {
        if (parsed->scheme == scheme) {
            (void)opener.open_url(url);
            return;
        }
    }
}

platform::LinkGuard link_guard(platform::AppHandle& app) {
    // Weak: the guard lives in a window, which the handle's host owns.
    std::weak_ptr<platform::Opener> weak = app.opener;
    auto open = [weak](const std::string& url) {
        if (auto opener = weak.lock())
            open_external_link(*opener, url);
    };
    platform::LinkGuard guard;
    // Returning false stops the window from navigating, so an outside link opens in the system's
    // program while the app's page stays in place.
    guard.allow_navigation = [open](const std::string& url) {
        if (is_internal_url(url))
            return true;
        open(url);
        return false;
    };
    // Requests for a new window skip the internal check and go straight to the opener's scheme
    // list.
    guard.on_new_window = open;
    return guard;
}

} // namespace brindlet::shell
