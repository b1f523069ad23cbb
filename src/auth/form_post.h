// The POST of a URL-encoded form that every token, code and revoke request makes.
#pragma once

#include "util/http.h"
#include "util/url.h"

#include <chrono>
#include <string>

namespace brindlet::auth {

// The whole exchange is given up after `limit`.
http::Transfer post_form(const http::Client& client, const std::string& url,
                         const url::FormPairs& form, std::chrono::milliseconds limit);

// The reply body as text, invalid UTF-8 as U+FFFD.
std::string body_text(const http::Response& response);

} // namespace brindlet::auth
