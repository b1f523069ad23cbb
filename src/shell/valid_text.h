// UTF-8 checks for texts that come from the environment or the file system.
#pragma once

#include "util/utf8.h"

#include <string>
#include <string_view>

namespace brindlet::shell {

inline bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto step = utf8::step(s, i);
        if (!step.valid)
            return false;
        i += step.length;
    }
    return true;
}

// Each invalid run becomes U+FFFD.
inline std::string lossy_utf8(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto step = utf8::step(s, i);
        out += step.valid ? s.substr(i, step.length) : std::string_view("\xEF\xBF\xBD");
        i += step.length;
    }
    return out;
}

} // namespace brindlet::shell
