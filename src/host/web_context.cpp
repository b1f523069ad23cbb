/*
 * Creates the WebKit context and answers its page-scheme requests from the asset table. WebKit
 * calls serve_page_request with the table registered in create_web_context; the request's address
 * becomes a path, the path an asset, and finish wraps the result in a WebKit response. A failed
 * lookup is logged and answered with status 500 and the error text. The context keeps a plain
 * pointer to the table, so the table must outlive it.
 */
#include "host/web_context.h"

#include "host/assets/serve.h"
#include "host/page_scheme.h"
#include "log/log.h"

namespace brindlet::host {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const std::string& mime,
            const std::string* csp, std::string body) {
    // g_bytes_new copies the body, so the response does not depend on the string, which ends with
    // this function.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(platform::kPageOrigin).c_str());
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    if (csp)
        soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    // The response takes ownership of the headers, which is why they are not released below with
    // the other objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& table = *static_cast<const assets::AssetTable*>(data);
    const std::string path =
        assets::request_path(webkit_uri_scheme_request_get_uri(request), platform::kPageOrigin);
    Result<assets::ServedAsset> served = assets::serve_asset(table, path);
    if (!served) {
        applog::log_line("ERROR", served.error());
        finish(request, 500, "text/plain", nullptr, served.error());
        return;
    }
    // Points into `served`, which outlives the call to finish; moving the body out leaves the
    // policy untouched. Null means no policy header is sent.
    const std::string* csp = served->csp ? &*served->csp : nullptr;
    finish(request, 200, served->mime, csp, std::move(served->body));
}

} // namespace

WebKitWebContext* create_web_context(const std::filesystem::path& local_data_dir,
                                     const assets::AssetTable& table) {
    const std::string data_dir = (local_data_dir / "webview").string();
    const std::string cache_dir = (local_data_dir / "webview-cache").string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so the local one can go.
    g_object_unref(data);

    const std::string scheme(platform::kPageScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // The cast only fits the table into a gpointer; serve_page_request reads it as const again. No
    // destroy function is passed, because the context does not own the table.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_request,
                                           const_cast<assets::AssetTable*>(&table), nullptr);
    return context;
}

} // namespace brindlet::host
