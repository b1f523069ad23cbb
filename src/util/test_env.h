// The one reader of the test-only environment switches. Builds without BRINDLET_TEST_SWITCHES
// (the dev preset, every build for users) answer "absent" and never read the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindlet::test_env {

// True when this build honours the switches below.
bool enabled();

// BRINDLET_TEST_REMOTE_BASE ("http://127.0.0.1:P"): replaces the scheme, host and port of a
// published base URL and keeps its path. Without the switch the published base is returned.
std::string remote_base(std::string_view published);

// BRINDLET_TEST_UPDATE_PUBKEY: the release key (Base64 of a minisign public-key file) that
// replaces the build's, so tests sign with a key of their own.
std::optional<std::string> update_pubkey();

// BRINDLET_TEST_CONNECT_TO ("993=127.0.0.1:P1,143=127.0.0.1:P2,…"): where a connection to the
// given well-known port goes instead, as "host:port". Read at each call.
std::optional<std::string> connect_to(int port);

// BRINDLET_TEST_KILL_AT ("claimed", "on_wire", …): the process raises SIGKILL when it reaches
// the named point, so a test sees what a crash there leaves behind.
void kill_point(std::string_view point);

} // namespace brindlet::test_env
