#include "cmd/ai_cmd/signatures.h"

#include "accounts/settings.h"
#include "cmd/attachments/files.h"
#include "cmd/dispatch.h"
#include "gmail/html.h"
#include "gmail/ops.h"
#include "log/log.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "unsub/one_click.h"
#include "util/base64.h"
#include "util/bounded_gather.h"
#include "util/test_env.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fmt/format.h>

namespace brindlet::cmd::signatures {
namespace {

constexpr std::size_t kLargestPicture = 1'500'000;

// A media subtype is a token: nothing that could leave the attribute the type is written into.
bool media_token(std::string_view value) {
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
    });
}

std::optional<std::string> picture_type(const http::Response& response) {
    if (std::optional<std::string> header = response.header("Content-Type")) {
        std::string_view value = *header;
        if (std::size_t semicolon = value.find(';'); semicolon != std::string_view::npos)
            value = value.substr(0, semicolon);
        std::string type(text::trim(value));
        if (type.starts_with("image/") && media_token(std::string_view(type).substr(6)))
            return type;
    }
    const std::string& body = response.body;
    if (body.size() >= 4 && body.compare(0, 4, "\x89PNG") == 0)
        return "image/png";
    if (body.size() >= 2 && body.compare(0, 2, "\xFF\xD8") == 0)
        return "image/jpeg";
    if (body.size() >= 4 && body.compare(0, 4, "GIF8") == 0)
        return "image/gif";
    return std::nullopt;
}

std::optional<std::string> fetched_picture(const http::Client& client,
                                           const state::OneClickNet& net, const std::string& url) {
    http::Request request;
    request.url = url;
    request.total = std::chrono::seconds(15);
    request.body_limit = kLargestPicture;
    auto response = unsub::public_request(client, net, std::move(request));
    if (!response || response->status < 200 || response->status > 299)
        return std::nullopt;
    std::optional<std::string> type = picture_type(*response);
    if (!type)
        return std::nullopt;
    return fmt::format("data:{};base64,{}", *type, base64::encode(response->body));
}

} // namespace

Result<std::string> import_gmail_signature(const accounts::StoreCtx& ctx,
                                           const gmail::GmailApi& api) {
    if (accounts::current_account_kind(ctx) == AccountKind::imap)
        return fail("Importuoti galima tik iš Gmail dėžutės – IMAP dėžutei įklijuok parašo HTML");
    const std::string email = accounts::get_setting(ctx, "account_email");
    BRINDLET_TRY_ASSIGN(std::string token, attachments::gmail_token(ctx));
    auto signature = gmail::get_send_as(api, token, email);
    if (!signature && signature.failure().kind == ErrorKind::auth) {
        applog::log_line("ERROR", fmt::format("Gmail: {}", signature.error()));
        state::mailbox_forget_google_token(ctx.state.mailbox,
                                           secrets::secret_key_for(accounts::current_account(ctx)));
        BRINDLET_TRY_ASSIGN(token, attachments::gmail_token(ctx));
        signature = gmail::get_send_as(api, token, email);
    }
    if (!signature)
        return std::move(signature).take_error();
    if (text::trim(*signature).empty())
        return fail("Gmail'e parašas nenustatytas");
    return std::move(*signature);
}

std::string inline_signature_images(const http::Client& client, const state::OneClickNet& net,
                                    const std::string& html) {
    std::string out = html;
    std::vector<gmail::ImgSource> sources = gmail::find_img_sources(html);
    for (auto source = sources.rbegin(); source != sources.rend(); ++source) {
        const std::string url = text::replace_all(source->value, "&amp;", "&");
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
            continue;
        if (std::optional<std::string> data = fetched_picture(client, net, url))
            out.replace(source->start, source->end - source->start, *data);
    }
    return out;
}

void register_signature_commands() {
    register_handler("import_gmail_signature", [](const Call& call) -> Result<std::string> {
        gmail::GmailApi api(test_env::remote_base(gmail::kGmailApiBase), http::shared_client(),
                            call.runtime());
        BRINDLET_TRY_ASSIGN(auto signature,
                            import_gmail_signature(accounts::unscoped(call.state()), api));
        return json_string(signature);
    });
    register_handler("inline_signature_images", [](const Call& call) -> Result<std::string> {
        const std::string html = call.str("html");
        const state::OneClickNet& net = call.state().mailbox.one_click;
        return json_string(run_blocking(call.runtime(), [&] {
            return inline_signature_images(http::shared_client(), net, html);
        }));
    });
}

} // namespace brindlet::cmd::signatures
