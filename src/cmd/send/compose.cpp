/*
 * Builds the MIME text of an outgoing message from the user's input and the stored messages it
 * refers to. The sender line, signature and reply headers come first, then local files, then the
 * forwarded message or else the quoted one. Pictures that cited HTML refers to by content id are
 * fetched and embedded, so the citation does not depend on separate parts. The first failed read,
 * fetch or guard check ends the build with its error, so no message goes on with a piece left out.
 */
#include "cmd/send/compose.h"

#include "accounts/settings.h"
#include "attachment_bytes/attachment_bytes.h"
#include "cmd/attachments/files.h"
#include "cmd/attachments/guard.h"
#include "db/messages.h"
#include "gmail/html.h"
#include "gmail/mime.h"
#include "records/match.h"
#include "util/base64.h"
#include "util/http.h"
#include "util/test_env.h"
#include "util/text.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <set>

namespace brindlet::cmd::send {
namespace {

using records::MessageView;
using records::SendInput;

// Both markers are searched for in the body, so a forward the user already sees there is not cited
// twice. The English one also opens the header built by forward_header.
constexpr std::string_view kMarkerLt = "---------- Persiųstas laiškas ----------";
constexpr std::string_view kMarkerEn = "---------- Forwarded message ----------";
// Opens a div that the format strings using it must close themselves, which they do with
// "<br></div>".
constexpr std::string_view kAttr = "<div dir=\"ltr\" class=\"gmail_attr\">";

bool blank(std::string_view text) {
    return text::trim(text).empty();
}

// Splits at line feeds and drops one carriage return before each, so "a\r\nb" gives "a" and "b".
// Empty text gives one empty line and "a\n" gives "a" and an empty line, so the result is never
// empty.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

// No id gives an empty value and not an error; callers then leave out the part that needed the
// message.
Result<std::optional<MessageView>> stored(const ComposeCtx& ctx,
                                          const std::optional<std::string>& id) {
    if (!id)
        return std::optional<MessageView>();
    return db::get_message(*accounts::current_db(ctx.store), *id);
}

Result<std::string> fetch(const ComposeCtx& ctx, const MessageView& message,
                          const records::Attachment& attachment) {
    attachments::ScopeTokens tokens(ctx.store);
    return attachment_bytes::attachment_bytes(ctx.store, ctx.api, tokens, message.id,
                                              attachment.attachment_id);
}

// Every "cid:" picture of the message that the HTML shows becomes a "data:" address; the ids
// of those attachments go into `inlined` when it is given.
Status inline_pictures(const ComposeCtx& ctx, const MessageView& message, std::string& html,
                       std::set<std::string>* inlined) {
    for (const records::Attachment& attachment : message.attachments) {
        // An empty id would make the reference a bare "cid:", which matches the start of every
        // picture's address.
        if (!attachment.content_id || attachment.content_id->empty())
            continue;
        const std::string reference = "cid:" + *attachment.content_id;
        // A picture the HTML does not show is not fetched here and stays out of `inlined`, so
        // add_forward still attaches it as a file.
        if (html.find(reference) == std::string::npos)
            continue;
        BRINDLET_TRY_ASSIGN(std::string bytes, fetch(ctx, message, attachment));
        // For an image/png attachment with content id "a1", "cid:a1" becomes
        // "data:image/png;base64," followed by the encoded bytes.
        html = text::replace_all(
            html, reference,
            fmt::format("data:{};base64,{}", attachment.mime_type, base64::encode(bytes)));
        if (inlined)
            inlined->insert(attachment.attachment_id);
    }
    return {};
}

// Each line is escaped before the breaks go in, so the "<br>" between lines stays markup: "a" and
// "b" give "a<br>b".
std::string joined_escaped(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += "<br>";
        out += gmail::escape_html_text(lines[i]);
    }
    return out;
}

Status add_local_files(const ComposeCtx& ctx, const SendInput& input,
                       std::vector<gmail::MimeAttachment>& out) {
    for (const std::string& path : input.attachments) {
        // Each path passes the guard before it is read, and the read uses the guard's result
        // instead of the raw path.
        BRINDLET_TRY_ASSIGN(attachments::GuardedPath file,
                            attachments::attach_path_guard(ctx.store.state, path));
        BRINDLET_TRY_ASSIGN(std::string bytes, attachments::read_guarded(file));
        // File names may hold bytes that are not UTF-8; these are replaced before the name goes
        // into the message.
        std::string name = utf8::replace_invalid(file.path.filename().string());
        if (name.empty())
            name = "priedas";
        // The type is worked out before the name is moved into the list, since it depends on the
        // name's extension.
        std::string type = gmail::mime_type_for_extension(name);
        out.push_back({std::move(name), std::move(type), std::move(bytes)});
    }
    return {};
}

// The cited block unless the body already holds the header, then the attachments that were
// not inlined.
Status add_forward(const ComposeCtx& ctx, const SendInput& input, const MessageView& message,
                   gmail::MimeInput& mime) {
    // A header given by the caller wins over the built one unless it is blank.
    std::string head = non_blank(input.forward_head).value_or(forward_header(message));
    std::vector<std::string> head_lines = lines_of(head);
    std::vector<std::string> patterns{std::string(kMarkerLt), std::string(kMarkerEn)};
    // An empty first line would be found in every body and drop the forwarded text.
    if (!head_lines.empty() && !head_lines.front().empty())
        patterns.push_back(head_lines.front());
    std::set<std::string> inlined;
    // When the body already holds the citation no quote is added and `inlined` stays empty, so the
    // loop below attaches every file of the message, pictures included.
    if (!records::any_pattern_matches(input.body, patterns)) {
        std::string html;
        if (!blank(message.body_html)) {
            html = gmail::html_body_fragment(message.body_html);
        } else {
            html = gmail::text_to_html(message.body_text);
            // Line feeds do not show as breaks in HTML, so a plain text body needs them turned
            // into "<br>".
            html = text::replace_all(html, "\n", "<br>");
        }
        BRINDLET_TRY(inline_pictures(ctx, message, html, &inlined));
        mime.quote_html =
            fmt::format("{}{}<br></div><br>{}", kAttr, joined_escaped(head_lines), html);
        // The plain text part takes the stored text body even when the HTML part came from
        // body_html.
        mime.quote_text = head + "\n\n" + std::string(text::trim_end(message.body_text));
    }
    for (const records::Attachment& attachment : message.attachments) {
        if (inlined.count(attachment.attachment_id))
            continue;
        BRINDLET_TRY_ASSIGN(std::string bytes, fetch(ctx, message, attachment));
        mime.attachments.push_back({attachment.filename, attachment.mime_type, std::move(bytes)});
    }
    return {};
}

Status add_quote(const ComposeCtx& ctx, const SendInput& input, gmail::MimeInput& mime) {
    if (!input.quote_html || blank(*input.quote_html))
        return {};
    std::string html = gmail::html_body_fragment(*input.quote_html);
    // The quoted message is needed only for its pictures; when it is not found, the quote goes in
    // with its "cid:" references unchanged.
    BRINDLET_TRY_ASSIGN(auto quoted, stored(ctx, input.quote_from));
    if (quoted)
        BRINDLET_TRY(inline_pictures(ctx, *quoted, html, nullptr));
    // The quote head is plain text and is escaped here, while the quoted HTML goes in as markup.
    mime.quote_html = fmt::format(
        "{}{}<br></div><blockquote class=\"gmail_quote\" style=\"margin:0 0 0 .8ex;border-left:1px "
        "#ccc solid;padding-left:1ex\">{}</blockquote>",
        kAttr, gmail::escape_html_text(input.quote_head.value_or("")), html);
    mime.quote_text = input.quote_text.value_or("");
    return {};
}

} // namespace

ComposeCtx compose_ctx(accounts::StoreCtx store, Runtime& runtime) {
    return ComposeCtx{std::move(store), gmail::GmailApi(test_env::remote_base(gmail::kGmailApiBase),
                                                        http::shared_client(), runtime)};
}

// Returns the text untrimmed: "  hi " comes back with its spaces, and only text that trims to
// nothing is dropped.
std::optional<std::string> non_blank(std::optional<std::string> text) {
    if (text && !blank(*text))
        return text;
    return std::nullopt;
}

// The first line must stay a marker that add_forward searches for, or a body already holding this
// header would not be recognised by it.
std::string forward_header(const MessageView& message) {
    std::string out =
        fmt::format("{}\nFrom: {}\nDate: {}\nSubject: {}\nTo: {}", kMarkerEn, message.from_addr,
                    message.date, message.subject, message.to_addr);
    if (!message.cc.empty())
        out += "\nCc: " + message.cc;
    return out;
}

Result<std::string> build_outgoing_message(const ComposeCtx& ctx, const SendInput& input,
                                           const std::vector<std::string>& lead_lines) {
    std::vector<std::string> lines = lead_lines;
    const std::string name = accounts::current_user_name(ctx.store);
    const std::string email = accounts::get_setting(ctx.store, "account_email");
    // A "From:" at the start of a lead line means the caller chose the sender, and a second such
    // header must not be added.
    const bool has_from = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("From:", 0) == 0;
    });
    if (!blank(name) && !email.empty() && !has_from)
        lines.insert(lines.begin(), "From: " + gmail::format_address(name, email));

    gmail::MimeInput mime;
    mime.to = input.to;
    mime.cc = input.cc;
    mime.subject = input.subject;
    mime.text = input.body;
    mime.html = input.body_html.value_or("");
    // An empty signature given by the caller is kept as a choice of no signature; only a missing
    // one falls back to the account's default.
    mime.signature_html =
        input.signature_html ? *input.signature_html : accounts::default_signature_html(ctx.store);
    mime.inline_images = input.inline_images;

    BRINDLET_TRY_ASSIGN(auto answered, stored(ctx, input.reply_to_message_id));
    if (answered) {
        // These headers let mail programs place the reply in its thread.
        mime.in_reply_to = answered->message_id_header;
        mime.references = answered->references;
    }
    BRINDLET_TRY(add_local_files(ctx, input, mime.attachments));
    BRINDLET_TRY_ASSIGN(auto forwarded, stored(ctx, input.forward_from));
    if (forwarded)
        BRINDLET_TRY(add_forward(ctx, input, *forwarded, mime));
    // A forward's citation takes precedence: the quote is considered only when quote_html is still
    // empty, which also covers a forward already cited in the body.
    if (mime.quote_html.empty())
        BRINDLET_TRY(add_quote(ctx, input, mime));
    // Gmail reads the recipients from the message itself, so Bcc has to be in it. For other
    // accounts it is left out of the text, where recipients could see it.
    if (accounts::current_account_kind(ctx.store) == AccountKind::gmail)
        mime.bcc = input.bcc;
    return gmail::build_mime(mime, lines);
}

} // namespace brindlet::cmd::send
