// Requests that reach only vetted public addresses, on every redirect too: the one-click
// unsubscribe (a POST of "List-Unsubscribe=One-Click") and the signature pictures.
#pragma once

#include "state/mailbox_state.h"
#include "util/http.h"
#include "util/result.h"

#include <string_view>

namespace brindlet::unsub {

// getaddrinfo over both families, is_public_address, the program's trust setting, 20 s.
state::OneClickNet production_net();

// The request sent only to vetted public addresses, and the last reply: each hop's target is
// checked (https only with the request's `https_only`), resolved once, refused when any of its
// addresses is not allowed, and connected to only at those addresses; 301, 302, 307 and 308
// repeat the request, 303 follows with a GET, and at most four redirects are followed. The
// request's `total` (else the net's time-out) covers all hops together. A body past the
// request's `body_limit` fails the request.
Result<http::Response> public_request(const http::Client& client, const state::OneClickNet& net,
                                      http::Request request);

// public_request with the one-click form, https only; success only for a 2xx reply.
Status one_click_post(const http::Client& client, const state::OneClickNet& net,
                      std::string_view web);

} // namespace brindlet::unsub
