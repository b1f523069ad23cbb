/*
 * Builds addresses on the page origin and tests whether an address belongs to it, by plain
 * case-sensitive prefix comparison.
 */
#include "host/page_scheme.h"

namespace brindlet::host {

std::string page_url(std::string_view page) {
    std::string url(platform::kPageOrigin);
    url += '/';
    url += page.substr(!page.empty() && page.front() == '/' ? 1 : 0);
    return url;
}

bool is_page_url(std::string_view url) {
    if (url.substr(0, platform::kPageOrigin.size()) != platform::kPageOrigin)
        return false;
    const std::string_view rest = url.substr(platform::kPageOrigin.size());
    // The origin must end here: without this check a longer host name that merely starts with the
    // origin's text would pass too.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_default_internal_url(std::string_view url) {
    for (std::string_view scheme : {"data:", "blob:", "about:"})
        if (url.substr(0, scheme.size()) == scheme)
            return true;
    return is_page_url(url);
}

} // namespace brindlet::host
