/*
 * Builds the closing page of a sign-in by filling the named slots of one HTML template. The caller
 * gives the outcome, the title and the detail; the sub-line and the footer are chosen here in the
 * page language. Text passes through the HTML escaping before it enters the page, while the icon,
 * the state class and the mark are constants of this code and go in raw. Styles and images are
 * inline, so the page needs no further request once it has been delivered.
 */
#include "auth/result_page.h"

#include "gmail/html.h"
#include "shell/localize.h"
#include "util/text.h"

namespace brindlet::auth {
namespace {

// The body class drives the look: "fail" recolours the badge and restyles the detail, while "ok"
// has no rules of its own and keeps the defaults. The mark is drawn by moving a dash of length 30
// into view, so each stroke must stay shorter than that: the tick is about 20 long and each line
// of the cross about 14. The reduced-motion rule sets the offset to 0, because without the
// animation the mark would stay hidden. The detail element holds nothing but its slot, since even
// a single space would stop the :empty rule from hiding it.
constexpr std::string_view kTemplate = R"html(<!doctype html>
<html lang="{{LANG}}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Brindlet</title>
<style>
:root{--bg:#fafafa;--card:#fff;--text:#0a0a0a;--muted:#737373;--line:#e5e5e5;--chip:#f5f5f5;--violet:#7c3aed;--glow:rgba(124,58,237,.14);--ok:#10b981;--fail:#ef4444}
@media (prefers-color-scheme:dark){:root{--bg:#1a1a1a;--card:#202020;--text:#fafafa;--muted:#a8a8a8;--line:#333;--chip:#303030;--violet:#a78bfa;--glow:rgba(167,139,250,.22)}}
*{box-sizing:border-box}
html{min-height:100%;background:radial-gradient(700px 420px at 50% -80px,var(--glow),transparent 70%) no-repeat,var(--bg)}
body{margin:0;min-height:100vh;display:flex;flex-direction:column;align-items:center;justify-content:center;color:var(--text);font:15px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;padding:24px}
main{width:100%;max-width:420px;text-align:center;animation:rise .5s ease-out both}
.card{border-radius:20px;padding:40px 32px 34px;border:1px solid var(--line);background:var(--card);box-shadow:0 1px 2px rgba(0,0,0,.04),0 12px 32px rgba(0,0,0,.06)}
.logo{position:relative;width:72px;height:72px;margin:0 auto 22px}
.logo svg.icon{display:block;width:72px;height:72px;border-radius:17px;box-shadow:0 10px 26px rgba(79,70,229,.38)}
.badge{position:absolute;right:-9px;bottom:-9px;width:32px;height:32px;border-radius:50%;border:3px solid var(--card);background:var(--ok);display:flex;align-items:center;justify-content:center;animation:pop .45s .25s cubic-bezier(.2,1.4,.4,1) both}
body.fail .badge{background:var(--fail)}
.badge svg{width:18px;height:18px}
.badge path{fill:none;stroke:#fff;stroke-width:3;stroke-linecap:round;stroke-linejoin:round;stroke-dasharray:30;stroke-dashoffset:30;animation:draw .4s .55s ease-out forwards}
h1{margin:0;font-size:24px;font-weight:700;line-height:1.25}
.detail{display:inline-block;max-width:100%;margin-top:14px;padding:6px 14px;border-radius:999px;background:var(--chip);font-size:14px;font-weight:600;word-break:break-all}
.detail:empty{display:none}
body.fail .detail{border-radius:12px;font-weight:500;color:var(--muted);text-align:left}
p{margin:16px 0 0;color:var(--muted);font-size:14.5px}
footer{display:flex;align-items:center;justify-content:center;gap:7px;margin-top:18px;color:var(--muted);font-size:12.5px}
footer svg{flex:none;width:14px;height:14px;fill:none;stroke:var(--ok);stroke-width:2;stroke-linecap:round;stroke-linejoin:round}
@keyframes rise{from{opacity:0;transform:translateY(14px)}to{opacity:1;transform:none}}
@keyframes pop{from{transform:scale(0)}to{transform:scale(1)}}
@keyframes draw{to{stroke-dashoffset:0}}
@media (prefers-reduced-motion:reduce){main,.badge,.badge path{animation:none}.badge path{stroke-dashoffset:0}}
</style>
</head>
<body class="{{STATE}}">
<main>
<div class="card">
<div class="logo">{{ICON}}<span class="badge"><svg viewBox="0 0 24 24"><path d="{{MARK}}"/></svg></span></div>
<h1>{{TITLE}}</h1>
<div class="detail">{{DETAIL}}</div>
<p>{{SUB}}</p>
</div>
<footer><svg viewBox="0 0 24 24"><path d="M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z"/><path d="M9 12l2 2 4-4"/></svg>{{FOOT}}</footer>
</main>
</body>
</html>
)html";

// The application icon: an open envelope from which a letter card with a sparkle rises.
constexpr std::string_view kIcon =
    R"svg(<svg class="icon" viewBox="0 0 1024 1024" aria-hidden="true"><defs><linearGradient id="tile" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#8b5cf6"/><stop offset="1" stop-color="#4f46e5"/></linearGradient><radialGradient id="shine" cx=".5" cy="0" r=".8"><stop offset="0" stop-color="#fff" stop-opacity=".32"/><stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient></defs><rect width="1024" height="1024" rx="230" fill="url(#tile)"/><rect width="1024" height="1024" rx="230" fill="url(#shine)"/><path d="M212 470L512 262L812 470V772a48 48 0 0 1-48 48H260a48 48 0 0 1-48-48z" fill="#c7d2fe"/><rect x="307" y="236" width="410" height="450" rx="40" fill="#fff"/><path d="M512 318C523 375 535 387 592 398C535 409 523 421 512 478C501 421 489 409 432 398C489 387 501 375 512 318z" fill="#7c3aed"/><rect x="412" y="522" width="200" height="24" rx="12" fill="#ddd6fe"/><rect x="452" y="572" width="120" height="24" rx="12" fill="#ddd6fe"/><path d="M212 512L512 700L812 512V772a48 48 0 0 1-48 48H260a48 48 0 0 1-48-48z" fill="#fff"/><path d="M212 512L512 700L812 512" fill="none" stroke="#e0e7ff" stroke-width="10" stroke-linejoin="round"/></svg>)svg";

// The search resumes behind the inserted value, so a value that contains its own slot is not
// expanded again and the loop ends.
void replace_every(std::string& text, std::string_view slot, std::string_view value) {
    for (std::size_t at = text.find(slot); at != std::string::npos;
         at = text.find(slot, at + value.size()))
        text.replace(at, slot.size(), value);
}

} // namespace

// The match is exact: "lt" and the empty language take the Lithuanian text, while "lt-LT" would go
// to the translation table with the English text as its key.
std::string page_text(std::string_view lang, std::string_view lithuanian,
                      std::string_view english) {
    if (lang.empty() || lang == "lt")
        return std::string(lithuanian);
    return shell::notification_texts(lang, english);
}

std::string escape_html(std::string_view text) {
    return gmail::escape_html_text(text);
}

// The title and detail must already be in the page language, because only the sub-line and footer
// are translated here. The ok flag selects three things that belong together: the sub-line, the
// body class and the mark.
std::string render_sign_in_page(std::string_view lang, bool ok, std::string_view title,
                                std::string_view detail) {
    const std::string sub = ok ? page_text(lang, "Gali uždaryti šį langą ir grįžti į Brindlet.",
                                           "You can close this window and go back to Brindlet.")
                               : page_text(lang, "Grįžk į Brindlet ir pabandyk dar kartą.",
                                           "Go back to Brindlet and try again.");
    const std::string foot =
        page_text(lang, "Prisijungimo duomenys saugomi tik šiame kompiuteryje.",
                  "Your sign-in details are stored only on this computer.");
    std::string page(kTemplate);
    // An empty language becomes "lt", in step with page_text, so the declared language agrees with
    // the Lithuanian texts shown.
    replace_every(page, "{{LANG}}", escape_html(lang.empty() ? "lt" : lang));
    replace_every(page, "{{STATE}}", ok ? "ok" : "fail");
    // Raw on purpose: this is SVG markup, and escaping would show it as text.
    replace_every(page, "{{ICON}}", kIcon);
    // Path data for the badge in its 24 by 24 view box: a tick for success, a cross for failure.
    replace_every(page, "{{MARK}}", ok ? "M5 12.5l4.5 4.5L19 7.5" : "M7 7l10 10M17 7L7 17");
    replace_every(page, "{{TITLE}}", escape_html(title));
    // Trimming comes first so that a detail of blanks becomes empty and its chip disappears.
    replace_every(page, "{{DETAIL}}", escape_html(text::trim(detail)));
    replace_every(page, "{{SUB}}", escape_html(sub));
    replace_every(page, "{{FOOT}}", escape_html(foot));
    return page;
}

// Only the title is chosen by language; the detail is shown in the language it arrives in.
std::string render_failure_page(std::string_view lang, std::string_view lithuanian_title,
                                std::string_view english_title, std::string_view detail) {
    return render_sign_in_page(lang, false, page_text(lang, lithuanian_title, english_title),
                               detail);
}

} // namespace brindlet::auth
