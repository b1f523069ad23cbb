// The one-click unsubscribe request: a POST of "List-Unsubscribe=One-Click" that reaches only
// vetted public addresses, on every redirect too.
#pragma once

#include "state/mailbox_state.h"
#include "util/http.h"
#include "util/result.h"

#include <string_view>

namespace brindlet::unsub {

// getaddrinfo over both families, is_public_address, the program's trust setting, 20 s.
state::OneClickNet production_net();

// Success only for a 2xx reply. Each hop's target is checked, resolved once, refused when any
// of its addresses is not allowed, and connected to only at those addresses; 301, 302, 307 and
// 308 repeat the POST, 303 follows with a GET, and at most four redirects are followed. The
// net's time-out covers all hops together.
Status one_click_post(const http::Client& client, const state::OneClickNet& net,
                      std::string_view web);

} // namespace brindlet::unsub
