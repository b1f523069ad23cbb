/*
 * Sends a form as one POST under a total time limit and hands the transfer back unjudged, so
 * callers check both the transport result and the HTTP status themselves.
 */
#include "auth/form_post.h"

#include "util/utf8.h"

namespace brindlet::auth {

http::Transfer post_form(const http::Client& client, const std::string& url,
                         const url::FormPairs& form, std::chrono::milliseconds limit) {
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = url::form_serialize(form);
    request.total = limit;
    return client.perform(request);
}

std::string body_text(const http::Response& response) {
    return utf8::replace_invalid(response.body);
}

} // namespace brindlet::auth
