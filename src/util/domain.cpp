/*
 * Reduces a host name to its registrable domain by passing it through the URL parser inside a
 * throwaway address and looking up the parsed host with libpsl.
 */
#include "util/domain.h"

#include "util/url.h"

#include <libpsl.h>

namespace brindlet::domain {

std::optional<std::string> registrable_domain(std::string_view host) {
    while (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    auto parsed = url::parse("http://" + std::string(host) + "/");
    if (!parsed || parsed->host_kind != url::HostKind::domain || parsed->host.empty())
        return std::nullopt;
    // The system's list, loaded once; the built-in one when the file is missing.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    if (list == nullptr)
        return std::nullopt;
    const char* found = psl_registrable_domain(list, parsed->host.c_str());
    if (found == nullptr)
        return std::nullopt;
    // libpsl returns a pointer into the host string it was given, so it is copied before `parsed`
    // goes away.
    return std::string(found);
}

} // namespace brindlet::domain
