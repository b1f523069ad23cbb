/*
 * Reads the switches that redirect or stop the program under test. Every switch goes through read,
 * which is compiled to answer nothing unless BRINDLET_TEST_SWITCHES is defined, so its callers
 * then take their no-override path. The environment is looked up again on each call and nothing is
 * cached.
 */
#include "util/test_env.h"

#include <csignal>
#include <cstdlib>

namespace brindlet::test_env {

namespace {

#ifdef BRINDLET_TEST_SWITCHES
std::optional<std::string> read(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}
#else
std::optional<std::string> read(const char*) {
    return std::nullopt;
}
#endif

// The length of "scheme://authority" at the start of a URL, or 0 when it has none.
std::size_t origin_length(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return 0;
    const auto path = url.find('/', scheme_end + 3);
    return path == std::string_view::npos ? url.size() : path;
}

} // namespace

bool enabled() {
#ifdef BRINDLET_TEST_SWITCHES
    return true;
#else
    return false;
#endif
}

std::string remote_base(std::string_view published) {
    const auto override_base = read("BRINDLET_TEST_REMOTE_BASE");
    if (!override_base)
        return std::string(published);
    std::string_view origin = *override_base;
    origin = origin.substr(0, origin_length(origin));
    while (!origin.empty() && origin.back() == '/')
        origin.remove_suffix(1);
    return std::string(origin).append(published.substr(origin_length(published)));
}

std::optional<std::string> update_pubkey() {
    return read("BRINDLET_TEST_UPDATE_PUBKEY");
}

std::optional<std::string> connect_to(int port) {
    const auto table = read("BRINDLET_TEST_CONNECT_TO");
    if (!table)
        return std::nullopt;
    const std::string key = std::to_string(port) + "=";
    std::string_view rest = *table;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        // The key holds the "=", so port 143 does not match an entry for 1430; an entry with
        // nothing after the "=" is passed over.
        if (entry.substr(0, key.size()) == key && entry.size() > key.size())
            return std::string(entry.substr(key.size()));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

void kill_point(std::string_view point) {
    // An absent switch is nullopt and equals no point. SIGKILL cannot be caught, so no destructor
    // or exit handler runs.
    if (read("BRINDLET_TEST_KILL_AT") == std::optional<std::string>(point))
        std::raise(SIGKILL);
}

} // namespace brindlet::test_env
